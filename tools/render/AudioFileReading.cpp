#include "tools/render/AudioFileReading.h"
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
std::string quoted (const std::filesystem::path& path) { return path.string(); }

// libsndfile trims a data chunk that claims more than the file holds and notes it in its log as
// "data : DECLARED (should be HELD)" (or SSND for AIFF). Finds that note: the declared and the
// held byte counts.
bool findTrimmedDataChunk (SNDFILE* file, long double& declaredBytes, long double& heldBytes)
{
    std::string log (16384, '\0');
    sf_command (file, SFC_GET_LOG_INFO, log.data(), (int) log.size());
    std::istringstream lines (log.c_str());
    for (std::string line; std::getline (lines, line);)
    {
        const auto colon = line.find (':');
        if (colon == std::string::npos)
            continue;
        const auto name = line.substr (0, line.find_last_not_of (' ', colon - 1) + 1);
        if (name != "data" && name != "SSND")
            continue;
        const auto should = line.find ("(should be ", colon);
        if (should == std::string::npos)
            continue;
        declaredBytes = std::strtold (line.c_str() + colon + 1, nullptr);
        heldBytes = std::strtold (line.c_str() + should + 11, nullptr);
        return declaredBytes > heldBytes;
    }
    return false;
}

// The channel count a RIFF/RF64 WAVE or AIFF header declares, read from its first bytes, for
// naming it when libsndfile refuses the file (it takes at most 1024 channels).
std::optional<int> declaredChannels (const std::filesystem::path& path)
{
    unsigned char head[65536];
    FILE* file = std::fopen (path.c_str(), "rb");
    if (file == nullptr)
        return std::nullopt;
    const size_t size = std::fread (head, 1, sizeof head, file);
    std::fclose (file);
    const auto le = [&] (size_t at, int bytes) { uint32_t v = 0; for (int b = bytes - 1; b >= 0; --b) v = (v << 8) | head[at + (size_t) b]; return v; };
    const auto be = [&] (size_t at, int bytes) { uint32_t v = 0; for (int b = 0; b < bytes; ++b) v = (v << 8) | head[at + (size_t) b]; return v; };
    const auto is = [&] (size_t at, const char* id) { return at + 4 <= size && std::memcmp (head + at, id, 4) == 0; };

    const bool riff = (is (0, "RIFF") || is (0, "RF64")) && is (8, "WAVE");
    const bool aiff = is (0, "FORM") && (is (8, "AIFF") || is (8, "AIFC"));
    for (size_t at = 12; (riff || aiff) && at + 8 <= size;)
    {
        const auto chunkSize = (uint64_t) (riff ? le (at + 4, 4) : be (at + 4, 4));
        if (riff && is (at, "fmt ") && at + 12 <= size)
            return (int) le (at + 10, 2);
        if (aiff && is (at, "COMM") && at + 10 <= size)
            return (int) be (at + 8, 2);
        at += 8 + chunkSize + (chunkSize & 1);
    }
    return std::nullopt;
}

std::string framesText (long double frames) { return std::to_string ((long long) std::llround ((double) frames)); }
} // namespace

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
    struct stat status
    {
    };
    if (::stat (path.c_str(), &status) != 0)
    {
        error = errno == ENOENT ? "input file not found: " + quoted (path) : "cannot read " + quoted (path) + ": " + systemReason (errno);
        return nullptr;
    }
    if (S_ISDIR (status.st_mode))
    {
        error = "input is a folder, not a file: " + quoted (path);
        return nullptr;
    }
    const int descriptor = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
    {
        error = "cannot read " + quoted (path) + ": " + systemReason (errno);
        return nullptr;
    }

    std::unique_ptr<AudioInput> input (new AudioInput());
    input->filePath = path;
    input->file = sf_open_fd (descriptor, SFM_READ, &input->info, SF_TRUE); // closes the descriptor
    if (input->file == nullptr)
    {
        std::string reason = sf_strerror (nullptr);
        while (! reason.empty() && (reason.back() == '.' || reason.back() == '\n'))
            reason.pop_back();
        if (const auto channels = declaredChannels (path); channels && *channels > 2)
            error = "only mono and stereo input is supported (" + std::to_string (*channels) + " channels): " + quoted (path);
        else
            error = "cannot read the audio of " + quoted (path) + ": " + reason;
        return nullptr;
    }

    const auto& info = input->info;
    if (info.channels < 1 || info.channels > 2)
        error = "only mono and stereo input is supported (" + std::to_string (info.channels) + " channels): " + quoted (path);
    else if (! (info.samplerate >= kLowestSampleRate && info.samplerate <= kHighestSampleRate))
        error = "sample rate " + std::to_string (info.samplerate) + " Hz is outside the supported 8000...1000000 Hz: " + quoted (path);
    else if (long double declared = 0, held = 0; findTrimmedDataChunk (input->file, declared, held))
        error = "truncated or corrupt: the header declares " + framesText (info.frames * declared / held) + " frames, the file holds "
                + std::to_string (info.frames) + ": " + quoted (path);
    else if (info.frames <= 0)
        error = "no audio found in " + quoted (path);
    if (! error.empty())
        return nullptr;

    input->meta = readMetadata (input->file);
    return input;
}

AudioInput::~AudioInput()
{
    if (file != nullptr)
        sf_close (file);
}

int64_t AudioInput::read (float* interleaved, int64_t count, std::string& error)
{
    const auto wanted = std::min (count, info.frames - position);
    const auto got = wanted > 0 ? sf_readf_float (file, interleaved, wanted) : 0;
    position += got;
    if (sf_error (file) != SF_ERR_NO_ERROR || got < wanted)
    {
        // Read on to count what the file does hold.
        std::vector<float> scratch (4096 * (size_t) info.channels);
        auto readable = position;
        if (sf_error (file) == SF_ERR_NO_ERROR)
            for (sf_count_t n; (n = sf_readf_float (file, scratch.data(), 4096)) > 0;)
                readable += n;
        std::string reason = sf_error (file) != SF_ERR_NO_ERROR ? sf_strerror (file) : "";
        while (! reason.empty() && (reason.back() == '.' || reason.back() == '\n'))
            reason.pop_back();
        error = "truncated or corrupt: the header declares " + std::to_string (info.frames) + " frames, "
                + (reason.empty() ? "the file holds " + std::to_string (readable) : std::to_string (position) + " read before an error (" + reason + ")")
                + ": " + quoted (filePath);
    }
    return got;
}

bool AudioInput::rewind()
{
    position = 0;
    return sf_seek (file, 0, SEEK_SET) == 0;
}

AudioFileInfo probeAudioFile (const std::filesystem::path& path)
{
    AudioFileInfo result;
    if (auto input = AudioInput::open (path, result.error))
    {
        result.channels = input->channels();
        result.sampleRate = input->sampleRate();
        result.length = input->frames();
    }
    return result;
}
