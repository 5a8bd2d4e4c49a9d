/*
 * Opens an audio file for rendering and reads it as interleaved float frames, choosing between an
 * MP3 decoder and libsndfile from the file's content. AudioInput::open gets a descriptor from
 * openInput and reads the container layout through a pread-based reader. It then either hands the
 * file to Mp3Decoder or opens libsndfile over one byte range of the descriptor through the virtual
 * I/O callbacks here. For chained Ogg files each link becomes its own range, and read() moves to
 * the next range with openPart when one ends. The exact and mustReach flags, set at open, decide
 * when a short read is reported as truncation.
 */
#include "tools/render/AudioFileReading.h"
#include "tools/render/AudioContainer.h"
#include "tools/render/InputSpool.h"
#include "tools/render/Mp3Decoding.h"
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
std::string quoted (const std::filesystem::path& path) { return path.string(); }

// Drops trailing periods and newlines so a library's message can be followed by ": path" on one
// line; for example "Unsupported format.\n" becomes "Unsupported format".
std::string trimmed (std::string reason)
{
    while (! reason.empty() && (reason.back() == '.' || reason.back() == '\n'))
        reason.pop_back();
    return reason;
}

// Reads exactly `size` bytes at `offset` without moving the descriptor's own file position. It
// loops over short reads and retries when a signal interrupts. Any other error, or the end of the
// file before every byte arrives, returns false, so a partly filled buffer is never reported as
// read.
bool readAt (int descriptor, uint64_t offset, void* buffer, size_t size)
{
    auto* bytes = static_cast<char*> (buffer);
    while (size > 0)
    {
        const auto n = ::pread (descriptor, bytes, size, (off_t) offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        offset += (uint64_t) n;
        size -= (size_t) n;
    }
    return true;
}

// libsndfile's virtual I/O over one byte range of a descriptor.
sf_count_t rangeLength (void* user)
{
    // `user` is the AudioInput::Range handed to sf_open_virtual in openPart, so the length
    // libsndfile sees is the range's size, not the file's.
    auto& r = *static_cast<AudioInput::Range*> (user);
    return (sf_count_t) (r.end - r.begin);
}

sf_count_t rangeSeek (sf_count_t offset, int whence, void* user)
{
    auto& r = *static_cast<AudioInput::Range*> (user);
    // Positions are relative to the range's begin: SEEK_SET counts from 0, SEEK_CUR from the
    // position, SEEK_END from the range's length. An unknown whence, or a target before the start,
    // returns -1 and leaves the position as it was; a target past the end is kept, and later reads
    // there return 0.
    const auto base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? (sf_count_t) r.position
                                                                  : (sf_count_t) (r.end - r.begin);
    if ((whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) || base + offset < 0)
        return -1;
    r.position = (uint64_t) (base + offset);
    return (sf_count_t) r.position;
}

sf_count_t rangeRead (void* buffer, sf_count_t count, void* user)
{
    auto& r = *static_cast<AudioInput::Range*> (user);
    const auto length = r.end - r.begin;
    // Clamps the request to what is left of the range: a negative count reads nothing, and a
    // position past the end leaves 0. For a 1000-byte range at position 900, a request for 4096
    // bytes reads 100.
    const auto n = (size_t) std::min<uint64_t> ((uint64_t) std::max<sf_count_t> (count, 0), length - std::min (r.position, length));
    if (n == 0)
        return 0;
    // Reads at begin + position, so a chained stream sees only its own bytes. An error or end of
    // file returns 0, which libsndfile takes as the end of the data, and the position stays where
    // it was.
    const auto got = ::pread (r.descriptor, buffer, n, (off_t) (r.begin + r.position));
    if (got <= 0)
        return 0;
    r.position += (uint64_t) got;
    return (sf_count_t) got;
}

// Every write is refused with 0; parts are opened with SFM_READ only.
sf_count_t rangeWrite (const void*, sf_count_t, void*) { return 0; }
sf_count_t rangeTell (void* user) { return (sf_count_t) static_cast<AudioInput::Range*> (user)->position; }

// The order follows SF_VIRTUAL_IO's fields: file length, seek, read, write, tell.
SF_VIRTUAL_IO rangeIo { rangeLength, rangeSeek, rangeRead, rangeWrite, rangeTell };

// Rounds to the nearest whole frame for the message; for example 1234.6 prints as 1235.
std::string framesText (long double frames) { return std::to_string ((long long) std::llround ((double) frames)); }

// Why the container's sizes say the audio is cut short, or empty: the data size against the
// bytes after the data's start (a truncated file), and a frame count the header states against
// the frames libsndfile found. `decodable` is the frame count libsndfile will decode, empty when
// it refused the file.
std::string truncationOf (const ContainerLayout& layout, uint64_t fileSize, std::optional<int64_t> decodable, bool fromPipe)
{
    // Without a data chunk there are no sizes to compare, so no reason is given.
    if (! layout.dataFound)
        return {};
    // The bytes from the data's start to the end of the file; 0 when the data offset lies at or
    // past the end.
    const auto present = fileSize > layout.dataOffset ? fileSize - layout.dataOffset : 0;
    // When libsndfile refused the file, the decodable frames are estimated from the bytes present;
    // for example 10000 bytes at 4 bytes per frame gives 2500.
    if (! decodable && layout.bytesPerFrame > 0)
        decodable = (int64_t) (present / layout.bytesPerFrame);
    // A writer streaming into a pipe cannot go back to fill in the data size.
    const bool sizeUnknown = ! layout.declaredDataBytes || (layout.unfinishedSize && fromPipe);
    // The message prefers frames: the header's frame count, else the declared bytes over bytes per
    // frame, else the decoded frames scaled by declared over present bytes. For example, 1000
    // frames decoded from 4000 bytes with 8000 declared gives 2000.
    if (! sizeUnknown && *layout.declaredDataBytes > present)
    {
        const auto declared = *layout.declaredDataBytes;
        long double frames = -1;
        if (layout.declaredFrames)
            frames = (long double) *layout.declaredFrames;
        else if (layout.bytesPerFrame > 0)
            frames = (long double) (declared / layout.bytesPerFrame);
        else if (present > 0 && decodable && *decodable > 0)
            frames = (long double) *decodable * (long double) declared / (long double) present;
        // `frames` stays -1 when none of the three ways applies, and then the message gives bytes
        // instead.
        if (frames >= 0 && decodable)
            return "the header declares " + framesText (frames) + " frames, the file holds " + std::to_string (*decodable);
        return "the header declares " + std::to_string (declared) + " bytes of audio, the file holds " + std::to_string (present);
    }
    // Even when the byte sizes agree, a stated frame count above the decodable one is reported.
    if (layout.declaredFrames && decodable && *layout.declaredFrames > (uint64_t) *decodable)
        return "the header declares " + std::to_string (*layout.declaredFrames) + " frames, the file holds " + std::to_string (*decodable);
    return {};
}
} // namespace

// Fixed wording for the file system errors met most often, and the C library's strerror text for
// any other number.
std::string systemReason (int errorNumber)
{
    switch (errorNumber)
    {
        case ENOENT:
            return "no such file or folder";
        case EACCES:
        case EPERM:
            return "permission denied";
        case ENOSPC:
            return "no space left on the device";
        case EDQUOT:
            return "disk quota exceeded";
        case ENAMETOOLONG:
            return "the name is too long";
        case EROFS:
            return "read-only file system";
        case EISDIR:
            return "is a folder";
        case ENOTDIR:
            return "a part of the path is not a folder";
        default:
            return std::strerror (errorNumber);
    }
}

std::unique_ptr<AudioInput> AudioInput::open (const std::filesystem::path& path, std::string& error)
{
    // A negative descriptor ends the open here, with `error` left as openInput leaves it.
    const auto opened = openInput (path, error);
    if (opened.descriptor < 0)
        return nullptr;

    // The constructor is private, so make_unique cannot reach it. From here on the unique_ptr owns
    // the descriptor, and the destructor closes it on each early return below.
    std::unique_ptr<AudioInput> input (new AudioInput());
    input->filePath = path;
    input->descriptor = opened.descriptor;
    struct stat status
    {
    };
    // A failed fstat gives a size of 0, which the layout, MPEG and Ogg checks then see as an empty
    // file.
    input->fileSize = ::fstat (opened.descriptor, &status) == 0 ? (uint64_t) status.st_size : 0;
    const int descriptor = opened.descriptor;
    // Captures the descriptor number by value, not the AudioInput. The Mp3Decoder below is handed
    // this reader, and rewind() builds an equal one.
    const ReadAt reader = [descriptor] (uint64_t offset, void* buffer, size_t size) { return readAt (descriptor, offset, buffer, size); };
    // `layout` may be empty. It serves only the error messages and the truncation checks below.
    const auto layout = readContainerLayout (reader, input->fileSize);

    // MPEG audio goes to libmpg123 alone (see Mp3Decoding.h).
    if (looksLikeMpegAudio (reader, input->fileSize))
    {
        std::string reason;
        // The decoder reads through the same reader, and its channels, rate and length take the
        // place of libsndfile's.
        input->mp3 = Mp3Decoder::open (reader, input->fileSize, reason);
        if (input->mp3 == nullptr)
        {
            error = "cannot read the audio of " + quoted (path) + ": " + trimmed (reason);
            return nullptr;
        }
        input->channelCount = input->mp3->channels();
        input->rate = (double) input->mp3->sampleRate();
        // A stated length is one the audio must reach, but parts joined after it go on.
        input->length = input->mp3->frames();
        // MP3 lengths are never exact; the stated length is a minimum only when the decoder found
        // one.
        input->exact = false;
        input->mustReach = input->mp3->lengthIsStated();
        input->mp3->readTags (input->meta);
        // Checked only after the decoder opens, since only the decoder knows the channels and
        // rate.
        if (auto refusal = input->checkChannelsAndRate(); ! refusal.empty())
        {
            error = refusal;
            return nullptr;
        }
        return input;
    }

    // One part covers the whole file until Ogg links may split it below.
    input->parts = { { 0, input->fileSize } };
    // When libsndfile refuses the file, `error` already holds openPart's message. A layout with
    // more than two channels, or sizes that show truncation, replace it with a more telling one.
    if (! input->openPart (0, error))
    {
        // libsndfile refuses some files cut short (CAF): say so.
        if (layout && layout->channels > 2)
            error = "only mono and stereo input is supported (" + std::to_string (layout->channels) + " channels): " + quoted (path);
        else if (const auto cut = layout ? truncationOf (*layout, input->fileSize, std::nullopt, opened.fromPipe) : std::string(); ! cut.empty())
            error = "truncated or corrupt: " + cut + ": " + quoted (path);
        return nullptr;
    }

    SF_INFO info {};
    // Fills `info` for the open part, since openPart's own SF_INFO is not kept.
    sf_command (input->file, SFC_GET_CURRENT_SF_INFO, &info, sizeof info);
    input->channelCount = info.channels;
    input->rate = (double) info.samplerate;
    if (error = input->checkChannelsAndRate(); ! error.empty())
        return nullptr;
    // Part 0 is open here, so the tags come from the first stream.
    input->meta = readMetadata (input->file);

    const int container = info.format & SF_FORMAT_TYPEMASK;
    // libsndfile gives SF_COUNT_MAX frames when the length is unknown; the length is then 0 until
    // the guess below.
    const bool unknownLength = info.frames == SF_COUNT_MAX;
    input->length = unknownLength ? 0 : info.frames;
    // Ogg and MPEG lengths from libsndfile are estimates, so they are neither exact nor a minimum.
    input->exact = input->mustReach = ! unknownLength && container != SF_FORMAT_OGG && container != SF_FORMAT_MPEG;

    if (container == SF_FORMAT_OGG)
    {
        // Each chained stream read as a file of its own, and nothing after the last page (a tag
        // appended to the file), so each one's length is known and the audio goes on to the last.
        auto links = findOggLinks (reader, input->fileSize);
        // The file is split only when there is more than one link, or a single link stops before
        // the end of the file. A single link that covers the whole file stays as part 0.
        if (! links.empty() && (links.size() > 1 || links.front().end != input->fileSize))
        {
            input->parts = links;
            int64_t total = 0;
            bool known = true;
            // Opens the links from last to first, so that part 0 is the one left open when the
            // loop ends. Each link must match the channels and rate of the whole-file open. One
            // unknown length makes the total unknown, and the length then falls to the size-based
            // guess.
            for (size_t i = links.size(); i-- > 0;)
            {
                if (! input->openPart (i, error))
                    return nullptr;
                sf_command (input->file, SFC_GET_CURRENT_SF_INFO, &info, sizeof info);
                if (info.channels != input->channelCount || info.samplerate != (int) input->rate)
                {
                    error = "the chained stream at byte " + std::to_string (links[i].begin) + " has another sample rate or channel count than the first: "
                            + quoted (path);
                    return nullptr;
                }
                known = known && info.frames != SF_COUNT_MAX;
                total += known ? info.frames : 0;
            }
            input->length = known ? total : 0;
        }
    }
    else if (layout)
    {
        // libsndfile's frame count is compared with the header here, so a cut file is refused at
        // open rather than at the end of reading.
        if (const auto cut = truncationOf (*layout, input->fileSize, (int64_t) info.frames, opened.fromPipe); ! cut.empty())
        {
            error = "truncated or corrupt: " + cut + ": " + quoted (path);
            return nullptr;
        }
        // A pipe's unfinished data size is no length.
        if (layout->unfinishedSize && opened.fromPipe)
            input->exact = input->mustReach = false;
    }

    // A length that must be reached but is 0 means the file holds no audio at all.
    if (input->mustReach && input->length <= 0)
    {
        error = "no audio found in " + quoted (path);
        return nullptr;
    }
    // Counts bytes over channels as frames; for example 1,000,000 bytes of stereo give 500,000.
    if (input->length <= 0)
        input->length = (int64_t) (input->fileSize / (uint64_t) input->channelCount); // a guess, for progress only
    return input;
}

std::string AudioInput::checkChannelsAndRate() const
{
    // Empty when there are 1 or 2 channels and the rate lies in the supported range. The negated
    // comparison also refuses a NaN rate.
    if (channelCount < 1 || channelCount > 2)
        return "only mono and stereo input is supported (" + std::to_string (channelCount) + " channels): " + quoted (filePath);
    if (! (rate >= kLowestSampleRate && rate <= kHighestSampleRate))
        return "sample rate " + std::to_string ((long long) rate) + " Hz is outside the supported 8000...1000000 Hz: " + quoted (filePath);
    return {};
}

bool AudioInput::openPart (size_t index, std::string& error)
{
    // Only one SNDFILE is open at a time, and `range` is reused in place. The old handle must
    // therefore be closed before the range changes under it.
    if (file != nullptr)
        sf_close (file);
    part = index;
    // `range` is a member, so its address stays valid for libsndfile for as long as `file` is
    // open, and each part starts at its first byte.
    range = { descriptor, parts[index].begin, parts[index].end, 0 };
    SF_INFO info {};
    file = sf_open_virtual (&rangeIo, SFM_READ, &info, &range);
    if (file != nullptr)
        return true;
    // sf_strerror with null gives the reason the last open failed.
    const auto reason = trimmed (sf_strerror (nullptr));
    error = parts.size() > 1 ? "cannot read the chained stream at byte " + std::to_string (parts[index].begin) + " of " + quoted (filePath) + ": " + reason
                             : "cannot read the audio of " + quoted (filePath) + ": " + reason;
    return false;
}

AudioInput::~AudioInput()
{
    // The decoder goes first, since its reader reads the descriptor closed below.
    mp3.reset();
    if (file != nullptr)
        sf_close (file);
    if (descriptor >= 0)
        ::close (descriptor);
}

std::string AudioInput::reasonOf (const std::string& decoderReason) const
{
    // With a length that must be reached, the error is worded as truncation against that length;
    // otherwise it is worded as corruption, with the frames read so far.
    if (mustReach)
        return "truncated or corrupt: the header declares " + std::to_string (length) + " frames, " + std::to_string (position)
               + " read before an error (" + decoderReason + "): " + quoted (filePath);
    return "corrupt: " + std::to_string (position) + " frames read before an error (" + decoderReason + "): " + quoted (filePath);
}

int64_t AudioInput::read (float* interleaved, int64_t count, std::string& error)
{
    // Loops only to go past the end of a chained part; each pass reads from the MP3 decoder or the
    // current libsndfile part.
    for (;;)
    {
        std::string reason;
        int64_t got = 0;
        if (mp3 != nullptr)
            got = mp3->read (interleaved, count, reason);
        else
        {
            got = sf_readf_float (file, interleaved, count);
            if (sf_error (file) != SF_ERR_NO_ERROR)
                reason = trimmed (sf_strerror (file));
        }
        // `position` counts every frame handed back, including those returned along with an error.
        position += std::max<int64_t> (0, got);
        if (! reason.empty())
        {
            error = reasonOf (reason);
            // Frames read before the error are still returned, with `error` set.
            return std::max<int64_t> (0, got);
        }
        if (got > 0)
            return got;

        // The end of this part: the next chained stream, else the end of the audio.
        if (part + 1 < parts.size())
        {
            // Opens the next chained stream and reads again. A failure leaves openPart's message
            // in `error` and ends the audio.
            if (! openPart (part + 1, error))
                return 0;
            continue;
        }
        // Only reports; 0 is returned either way. For example, with a length of 48000 and a
        // position of 47000 the file is called truncated.
        if (mustReach && position < length)
            error = "truncated or corrupt: the header declares " + std::to_string (length) + " frames, the file holds " + std::to_string (position)
                    + ": " + quoted (filePath);
        return 0;
    }
}

bool AudioInput::rewind()
{
    // Sample data that is stored as it is (and FLAC) is sought; everything else is opened
    // afresh, so that every decoder gives the same samples each time round.
    position = 0;
    // Only a single-part libsndfile input of exact length is sought; a failed seek falls through
    // to reopening.
    if (file != nullptr && parts.size() == 1 && exact && sf_seek (file, 0, SEEK_SET) == 0)
        return true;
    std::string ignored;
    if (mp3 != nullptr)
    {
        mp3.reset();
        // The new decoder reads through a reader equal to the one open built, over the same
        // descriptor.
        mp3 = Mp3Decoder::open ([this] (uint64_t offset, void* buffer, size_t size) { return readAt (descriptor, offset, buffer, size); }, fileSize,
                                ignored);
        return mp3 != nullptr;
    }
    // Reopening part 0 also sets its range position back to 0.
    return openPart (0, ignored);
}

// Runs the full open with every check a render makes. The input is closed on return; on failure
// only `error` is set, and the other fields keep their defaults.
AudioFileInfo probeAudioFile (const std::filesystem::path& path)
{
    AudioFileInfo result;
    if (auto input = AudioInput::open (path, result.error))
    {
        result.channels = input->channels();
        result.sampleRate = input->sampleRate();
        result.length = input->frames();
        result.lengthIsExact = input->lengthIsExact();
    }
    return result;
}
