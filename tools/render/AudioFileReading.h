#pragma once
#include "tools/render/AudioMetadata.h"
#include "tools/render/OggLinks.h"
#include <sndfile.h>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Mp3Decoder;

// Every format libsndfile reads (WAV, RF64, W64, AIFF/AIFF-C, CAF, FLAC, Ogg Vorbis, Opus, MP3
// and more), recognised by its content, mono or stereo, read as float samples a block at a time;
// a pipe or FIFO too (read once, see InputSpool.h). Errors are one line naming the file and the
// reason.
//
// The length: a container's data size and FLAC's sample count are exact, and audio that falls
// short of them is refused as truncated (the data size against the bytes the file holds when it
// opens, decoded against declared frames at the end). MP3 and Ogg lengths are estimates, and a
// FLAC stream may say it does not know: such audio is decoded to its real end, through every
// chained Ogg stream and every joined MP3 part.

// The sample rates the engine is measured finite and correct at.
constexpr double kLowestSampleRate = 8000.0;
constexpr double kHighestSampleRate = 1000000.0;

class AudioInput
{
public:
    // Opens and checks the header: channels, rate, the declared length against what the file
    // holds. Returns null and sets `error` when the file cannot be rendered.
    static std::unique_ptr<AudioInput> open (const std::filesystem::path& path, std::string& error);
    ~AudioInput();

    int channels() const { return channelCount; }
    double sampleRate() const { return rate; }
    // The length in frames: the audio's own when lengthIsExact(), else an estimate of it (from the
    // file's size when nothing in it tells). An MP3's Info frame states a length the audio must
    // reach, but MP3s joined after it go on: that length is not exact.
    int64_t frames() const { return length; }
    bool lengthIsExact() const { return exact; }
    const AudioMetadata& metadata() const { return meta; }
    const std::filesystem::path& path() const { return filePath; }

    // Reads up to `count` frames, interleaved, from the current position; 0 at the end of the
    // audio. A read error, or an end before an exact length, sets `error`.
    int64_t read (float* interleaved, int64_t count, std::string& error);
    // Back to the first frame, for looping.
    bool rewind();

    // The file as libsndfile's virtual I/O reads it: one byte range of the descriptor.
    struct Range
    {
        int descriptor = -1;
        uint64_t begin = 0, end = 0, position = 0;
    };

private:
    AudioInput() = default;
    bool openPart (size_t index, std::string& error);
    std::string checkChannelsAndRate() const;
    std::string reasonOf (const std::string& decoderReason) const;

    int descriptor = -1;
    uint64_t fileSize = 0;
    std::vector<ByteRange> parts; // the chained Ogg streams, else the whole file
    size_t part = 0;
    Range range;
    SNDFILE* file = nullptr;
    std::unique_ptr<Mp3Decoder> mp3;

    int channelCount = 0;
    double rate = 0.0;
    int64_t length = 0;
    bool exact = true;     // the audio is `length` long
    bool mustReach = true; // the audio must be at least `length` long, else it is truncated
    AudioMetadata meta;
    std::filesystem::path filePath;
    int64_t position = 0; // frames read since the start
};

// The header only: what a batch needs to plan before rendering.
struct AudioFileInfo
{
    int channels = 0;
    double sampleRate = 0.0;
    int64_t length = 0; // sample frames, an estimate when lengthIsExact is false
    bool lengthIsExact = true;
    std::string error; // empty when the file can be read
};
AudioFileInfo probeAudioFile (const std::filesystem::path& path);

// Why a file system call on `path` failed, from errno: "permission denied", ...
std::string systemReason (int errorNumber);
