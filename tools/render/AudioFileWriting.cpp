/*
 * Writes rendered audio through libsndfile into a temporary file beside the target, and gives it
 * the target's name only after it passes checks. AudioOutput::open refuses an unsupported format,
 * rate or size, a folder, or an existing target. It then creates the temporary file through
 * partial_files::Listing and opens libsndfile over DescriptorIo, so every byte passes through the
 * tool's own descriptor. write() guards each sample, dithers integer depths and counts frames;
 * finish() must come last. It closes, syncs, reopens the file to check its header and length, then
 * commits. The destructor removes the temporary file unless finish committed it.
 */
#include "tools/render/AudioFileWriting.h"
#include "tools/render/AudioFileReading.h"
#include "tools/render/MetadataFitting.h"
#include "tools/render/PartialFiles.h"
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Drops trailing periods and newlines from a library message so it can end a one-line error.
std::string trimmed (std::string reason)
{
    while (! reason.empty() && (reason.back() == '.' || reason.back() == '\n'))
        reason.pop_back();
    return reason;
}

// A short hidden name beside the target: it never pushes a name that fits over the length limit,
// and it does not depend on the target's bytes.
std::filesystem::path temporaryBeside (const std::filesystem::path& target)
{
    // One random_device serves every call. The create call in open uses O_EXCL, so a name that
    // already exists fails there instead of being reused.
    static std::random_device device;
    char name[40];
    // The name is 32 characters, which fits the 40-byte buffer with its terminator.
    std::snprintf (name, sizeof name, ".kelvane-render-%08x.partial", (unsigned) device());
    return target.parent_path() / name;
}

// Gives the finished temporary file the target's name in one step.
std::string commit (const std::filesystem::path& temporary, const std::filesystem::path& target, bool replaceExisting)
{
    // After a successful link, the temporary name is removed and the target is the file's only
    // name.
    if (! replaceExisting)
    {
        // A hard link fails when the name is taken, so a file that appeared meanwhile is kept.
        if (::link (temporary.c_str(), target.c_str()) == 0)
        {
            ::unlink (temporary.c_str());
            return {};
        }
        if (errno == EEXIST)
            return target.string() + " exists (--overwrite replaces it)";
        // Any error other than these four fails outright. These four fall through to a check and
        // then a rename.
        if (errno != EPERM && errno != EXDEV && errno != ENOTSUP && errno != EMLINK)
            return "cannot write " + target.string() + ": " + systemReason (errno);
        // Folders without hard links: check, then rename.
        struct stat status
        {
        };
        // lstat counts a dangling symbolic link at the target as a taken name too.
        if (::lstat (target.c_str(), &status) == 0)
            return target.string() + " exists (--overwrite replaces it)";
    }
    // With replaceExisting, rename puts the file in place of an existing target in one step.
    if (std::rename (temporary.c_str(), target.c_str()) != 0)
        return "cannot write " + target.string() + ": " + systemReason (errno);
    return {};
}

// Frame counts an encoder cannot be held to exactly: MP3 stores whole frames and its readers
// may count the padding.
bool lengthIsExact (AudioFileKind kind) { return kind != AudioFileKind::mp3; }
} // namespace

// `lossy` is fixed by the format kind. The quantiser is seeded from the format's dither seed with
// the depth's bit count, so the same seed gives the same dither.
AudioOutput::AudioOutput (const Setup& s)
    : setup (s), lossy (isLossy (s.format.kind)), quantiser (s.format.ditherSeed, bitsOf (s.format.depth))
{
}

std::unique_ptr<AudioOutput> AudioOutput::open (const Setup& setup, std::string& error)
{
    const auto& target = setup.target;
    const auto& format = setup.format;
    // Depth, then rate, then size are checked; the first refusal wins and gets the target
    // appended.
    error = isLossy (format.kind) ? std::string() : depthRefusal (format.kind, format.depth);
    if (error.empty())
        error = rateRefusal (format.kind, setup.sampleRate);
    if (error.empty())
        error = sizeRefusal (format.kind, format.depth, setup.channels, setup.frames);
    if (! error.empty())
    {
        error += ": " + target.string();
        return nullptr;
    }

    struct stat status
    {
    };
    // A folder at the target is refused even with replaceExisting. A stat that fails, for example
    // because nothing is there, lets the open go on.
    if (::stat (target.c_str(), &status) == 0)
    {
        if (S_ISDIR (status.st_mode))
            error = "output path is a folder: " + target.string();
        else if (! setup.replaceExisting)
            error = target.string() + " exists (--overwrite replaces it)";
    }
    // The name's length is checked before any rendering, so a name that is too long fails now
    // rather than at the rename. A bare file name is checked against "."; a result of 0 or less
    // skips the check.
    const auto nameMax = ::pathconf (target.parent_path().empty() ? "." : target.parent_path().c_str(), _PC_NAME_MAX);
    if (error.empty() && nameMax > 0 && (long) target.filename().string().size() > nameMax)
        error = "cannot write " + target.string() + ": " + systemReason (ENAMETOOLONG);
    if (! error.empty())
        return nullptr;

    std::unique_ptr<AudioOutput> output (new AudioOutput (setup));
    output->temporary = temporaryBeside (target);
    output->listing = std::make_unique<partial_files::Listing> (output->temporary); // before it exists: no window
    // When creation fails, `temporary` is cleared so the destructor does not unlink a file this
    // object did not create.
    output->descriptor = output->listing->create (O_RDWR | O_EXCL | O_CLOEXEC, 0644);
    if (output->descriptor < 0)
    {
        error = "cannot write " + target.string() + ": " + systemReason (errno);
        output->temporary.clear();
        return nullptr;
    }

    // The libsndfile format code depends on the channels and frame count too, and fitMetadata uses
    // the same code to decide which metadata the format keeps.
    output->sndfileFormat = sndfileFormatFor (format, setup.channels, setup.frames);
    const auto fitted = fitMetadata (output->sndfileFormat, setup.channels, (int) setup.sampleRate, setup.metadata, setup.frames);
    if (! fitted.cuts.empty())
    {
        output->metadataCuts = target.string() + " keeps what " + kindName (format.kind) + " holds of the input's metadata: ";
        for (size_t i = 0; i < fitted.cuts.size(); ++i)
            output->metadataCuts += (i > 0 ? ", " : "") + fitted.cuts[i];
    }

    SF_INFO info {};
    info.samplerate = (int) setup.sampleRate;
    info.channels = setup.channels;
    info.format = output->sndfileFormat;
    output->io = std::make_unique<DescriptorIo> (output->descriptor);
    auto callbacks = DescriptorIo::callbacks();
    // libsndfile writes the header through DescriptorIo's callbacks. On failure the descriptor's
    // own error is reported before libsndfile's message, and the destructor closes and removes the
    // temporary file.
    output->file = sf_open_virtual (&callbacks, SFM_WRITE, &info, output->io.get());
    if (output->file == nullptr)
    {
        error = "cannot write " + target.string() + ": "
                + (output->io->error != 0 ? systemReason (output->io->error) : trimmed (sf_strerror (nullptr)));
        return nullptr;
    }

    // The bytes depend on the samples and the options only: no peak chunk with a time stamp.
    sf_command (output->file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    if (isLossy (format.kind))
    {
        double level = compressionLevelFor (format.quality);
        sf_command (output->file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    }
    writeMetadata (output->file, output->sndfileFormat, fitted.metadata);
    return output;
}

AudioOutput::~AudioOutput()
{
    if (file != nullptr)
        sf_close (file);
    if (descriptor >= 0)
        ::close (descriptor);
    if (! committed && ! temporary.empty())
        ::unlink (temporary.c_str());
}

// A NaN or infinite sample is counted and written as 0. For lossy kinds, a sample beyond the limit
// is counted and clamped with its sign kept; for example -100 becomes -64. Lossless samples pass
// unchanged.
float AudioOutput::guarded (float sample)
{
    if (! std::isfinite (sample))
    {
        ++nonFiniteSamples;
        return 0.0f;
    }
    if (lossy && std::abs (sample) > kLossySampleLimit)
    {
        ++limitedSamples;
        return std::copysign (kLossySampleLimit, sample);
    }
    return sample;
}

// At most two lines: one for non-finite samples and one for limited samples.
std::vector<std::string> AudioOutput::sampleNotes() const
{
    std::vector<std::string> notes;
    if (nonFiniteSamples > 0)
        notes.push_back (std::to_string (nonFiniteSamples) + " non-finite output samples were written as silence to " + setup.target.string());
    if (limitedSamples > 0)
        notes.push_back (std::to_string (limitedSamples) + " output samples beyond +-" + std::to_string ((int) kLossySampleLimit)
                         + " were limited to it for the " + kindName (setup.format.kind) + " encoder: " + setup.target.string());
    return notes;
}

bool AudioOutput::write (const float* const* channelData, int count, std::string& error)
{
    const int channels = setup.channels;
    sf_count_t done = 0;
    // Float depth and the lossy kinds take floats, interleaved frame by frame into a reused
    // buffer.
    if (setup.format.depth == SampleDepth::float32 || lossy)
    {
        floats.resize ((size_t) count * (size_t) channels);
        for (int i = 0; i < count; ++i)
            for (int ch = 0; ch < channels; ++ch)
                floats[(size_t) (i * channels + ch)] = guarded (channelData[ch][i]);
        done = sf_writef_float (file, floats.data(), count);
    }
    else
    {
        // Quantised frame by frame so the dither sequence does not depend on the block size;
        // libsndfile takes integers left-justified in 32 bits and only drops the low zero bits.
        const int shift = 32 - bitsOf (setup.format.depth);
        integers.resize ((size_t) count * (size_t) channels);
        for (int i = 0; i < count; ++i)
            for (int ch = 0; ch < channels; ++ch)
                integers[(size_t) (i * channels + ch)] = (int) ((uint32_t) quantiser.quantise (guarded (channelData[ch][i])) << shift);
        done = sf_writef_int (file, integers.data(), count);
    }
    // Counts the frames libsndfile accepted, even when the write then fails.
    written += done;
    // The descriptor's error is checked before the count, since an encoder may report a full count
    // for a write the descriptor refused.
    if (io->error != 0)
    {
        error = "cannot write " + setup.target.string() + ": " + systemReason (io->error);
        return false;
    }
    if (done != count)
    {
        error = "cannot write " + setup.target.string() + ": " + trimmed (sf_strerror (file));
        return false;
    }
    return true;
}

std::string AudioOutput::finish()
{
    const auto& target = setup.target;
    const auto failed = [&target] (const std::string& reason) { return "cannot write " + target.string() + ": " + reason; };
    const int closeResult = sf_close (file);
    // Cleared so the destructor does not close the handle a second time.
    file = nullptr;
    // Every write must have reached the file: the encoders buffer, and some drop a failed
    // write's result, so the I/O's own record decides.
    if (io->error != 0)
        return failed (systemReason (io->error));
    if (closeResult != 0)
        return failed (trimmed (sf_error_number (closeResult)));
    struct stat status
    {
    };
    // fsync puts the data on disk before the rename. The size from fstat is then compared with the
    // furthest byte the I/O reached.
    if (::fsync (descriptor) != 0 || ::fstat (descriptor, &status) != 0)
        return failed (systemReason (errno));
    const int closing = ::close (descriptor);
    // Cleared so the destructor does not close the descriptor again.
    descriptor = -1;
    if (closing != 0)
        return failed (systemReason (errno));
    // A file smaller than what was written, or a render of known length that wrote a different
    // frame count, is incomplete.
    if ((sf_count_t) status.st_size < io->bytesEnd || (! setup.lengthIsEstimate && written != setup.frames))
        return "write failed (incomplete file): " + target.string();

    // The written file must open with the header asked for and hold every frame before it takes
    // the target's name.
    {
        // Reopens the file by name through a new descriptor. sf_open_fd is told to close it with
        // sf_close; when the open fails, it is closed by hand.
        const int check = ::open (temporary.c_str(), O_RDONLY | O_CLOEXEC);
        if (check < 0)
            return failed (systemReason (errno));
        SF_INFO info {};
        SNDFILE* reading = sf_open_fd (check, SFM_READ, &info, SF_TRUE);
        const bool whole = reading != nullptr && info.channels == setup.channels && info.samplerate == (int) setup.sampleRate
                           && (lengthIsExact (setup.format.kind) ? info.frames == written : info.frames >= written);
        if (reading != nullptr)
            sf_close (reading);
        else
            ::close (check);
        if (! whole || (! setup.lengthIsEstimate && written != setup.frames))
            return "write failed (incomplete file): " + target.string();
    }

    // `committed` is set only after the commit succeeds; otherwise the destructor deletes the
    // temporary file.
    if (auto error = commit (temporary, target, setup.replaceExisting); ! error.empty())
        return error;
    committed = true;
    return {};
}

std::string writeAudioFile (const std::filesystem::path& target, const std::vector<const float*>& channelData, int64_t frames,
                            double sampleRate, const OutputFormat& format, bool replaceExisting)
{
    AudioOutput::Setup setup;
    setup.target = target;
    setup.format = format;
    // One channel per array, with no metadata; lengthIsEstimate stays false, so finish requires
    // exactly `frames` frames.
    setup.channels = (int) channelData.size();
    setup.sampleRate = sampleRate;
    setup.frames = frames;
    setup.replaceExisting = replaceExisting;
    std::string error;
    auto output = AudioOutput::open (setup, error);
    if (output == nullptr)
        return error;
    // Blocks of 4096 frames, with a shorter last one; for example 10000 frames go as 4096, 4096
    // and 1808.
    constexpr int chunk = 4096;
    std::vector<const float*> pointers (channelData.size());
    for (int64_t start = 0; start < frames; start += chunk)
    {
        for (size_t ch = 0; ch < channelData.size(); ++ch)
            pointers[ch] = channelData[ch] + start;
        if (! output->write (pointers.data(), (int) std::min<int64_t> (chunk, frames - start), error))
            return error;
    }
    return output->finish();
}
