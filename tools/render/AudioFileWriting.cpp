#include "tools/render/AudioFileWriting.h"
#include "tools/render/AudioFileReading.h"
#include "tools/render/PartialFiles.h"
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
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
    static std::random_device device;
    char name[40];
    std::snprintf (name, sizeof name, ".kelvane-render-%08x.partial", (unsigned) device());
    return target.parent_path() / name;
}

// Gives the finished temporary file the target's name in one step.
std::string commit (const std::filesystem::path& temporary, const std::filesystem::path& target, bool replaceExisting)
{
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
        if (errno != EPERM && errno != EXDEV && errno != ENOTSUP && errno != EMLINK)
            return "cannot write " + target.string() + ": " + systemReason (errno);
        // Folders without hard links: check, then rename.
        struct stat status
        {
        };
        if (::lstat (target.c_str(), &status) == 0)
            return target.string() + " exists (--overwrite replaces it)";
    }
    if (std::rename (temporary.c_str(), target.c_str()) != 0)
        return "cannot write " + target.string() + ": " + systemReason (errno);
    return {};
}

// Frame counts an encoder cannot be held to exactly: MP3 stores whole frames and its readers
// may count the padding.
bool lengthIsExact (AudioFileKind kind) { return kind != AudioFileKind::mp3; }
} // namespace

AudioOutput::AudioOutput (const Setup& s)
    : setup (s), quantiser (s.format.ditherSeed, bitsOf (s.format.depth))
{
}

std::unique_ptr<AudioOutput> AudioOutput::open (const Setup& setup, std::string& error)
{
    const auto& target = setup.target;
    const auto& format = setup.format;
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
    if (::stat (target.c_str(), &status) == 0)
    {
        if (S_ISDIR (status.st_mode))
            error = "output path is a folder: " + target.string();
        else if (! setup.replaceExisting)
            error = target.string() + " exists (--overwrite replaces it)";
    }
    const auto nameMax = ::pathconf (target.parent_path().empty() ? "." : target.parent_path().c_str(), _PC_NAME_MAX);
    if (error.empty() && nameMax > 0 && (long) target.filename().string().size() > nameMax)
        error = "cannot write " + target.string() + ": " + systemReason (ENAMETOOLONG);
    if (! error.empty())
        return nullptr;

    std::unique_ptr<AudioOutput> output (new AudioOutput (setup));
    output->temporary = temporaryBeside (target);
    output->listing = std::make_unique<partial_files::Listing> (output->temporary); // before it exists: no window
    const int descriptor = ::open (output->temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (descriptor < 0)
    {
        error = "cannot write " + target.string() + ": " + systemReason (errno);
        output->temporary.clear();
        return nullptr;
    }

    output->sndfileFormat = sndfileFormatFor (format, setup.channels, setup.frames);
    SF_INFO info {};
    info.samplerate = (int) setup.sampleRate;
    info.channels = setup.channels;
    info.format = output->sndfileFormat;
    output->file = sf_open_fd (descriptor, SFM_WRITE, &info, SF_TRUE);
    if (output->file == nullptr)
    {
        ::close (descriptor);
        error = "cannot write " + target.string() + ": " + trimmed (sf_strerror (nullptr));
        return nullptr;
    }

    // The bytes depend on the samples and the options only: no peak chunk with a time stamp.
    sf_command (output->file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    if (isLossy (format.kind))
    {
        double level = compressionLevelFor (format.quality);
        sf_command (output->file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    }
    writeMetadata (output->file, output->sndfileFormat, setup.metadata, setup.frames);
    return output;
}

AudioOutput::~AudioOutput()
{
    if (file != nullptr)
        sf_close (file);
    if (! committed && ! temporary.empty())
        ::unlink (temporary.c_str());
}

bool AudioOutput::write (const float* const* channelData, int count, std::string& error)
{
    const int channels = setup.channels;
    sf_count_t done = 0;
    if (setup.format.depth == SampleDepth::float32 || isLossy (setup.format.kind))
    {
        floats.resize ((size_t) count * (size_t) channels);
        for (int i = 0; i < count; ++i)
            for (int ch = 0; ch < channels; ++ch)
                floats[(size_t) (i * channels + ch)] = channelData[ch][i];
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
                integers[(size_t) (i * channels + ch)] = (int) ((uint32_t) quantiser.quantise (channelData[ch][i]) << shift);
        done = sf_writef_int (file, integers.data(), count);
    }
    written += done;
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
    sf_write_sync (file);
    const int closeResult = sf_close (file);
    file = nullptr;
    if (closeResult != 0)
        return "cannot write " + target.string() + ": " + trimmed (sf_error_number (closeResult));

    // The written file must open with the header asked for and hold every frame before it takes
    // the target's name.
    {
        const int descriptor = ::open (temporary.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0)
            return "cannot write " + target.string() + ": " + systemReason (errno);
        ::fsync (descriptor);
        SF_INFO info {};
        SNDFILE* check = sf_open_fd (descriptor, SFM_READ, &info, SF_TRUE);
        const bool whole = check != nullptr && info.channels == setup.channels && info.samplerate == (int) setup.sampleRate
                           && (lengthIsExact (setup.format.kind) ? info.frames == written : info.frames >= written);
        if (check != nullptr)
            sf_close (check);
        else
            ::close (descriptor);
        if (! whole || (! setup.lengthIsEstimate && written != setup.frames))
            return "write failed (incomplete file): " + target.string();
    }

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
    setup.channels = (int) channelData.size();
    setup.sampleRate = sampleRate;
    setup.frames = frames;
    setup.replaceExisting = replaceExisting;
    std::string error;
    auto output = AudioOutput::open (setup, error);
    if (output == nullptr)
        return error;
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
