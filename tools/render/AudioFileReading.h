#pragma once
#include "tools/render/AudioMetadata.h"
#include <sndfile.h>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

// Every format libsndfile reads (WAV, RF64, W64, AIFF/AIFF-C, CAF, FLAC, Ogg Vorbis, Opus, MP3
// and more), recognised by its content, mono or stereo, read as float samples a block at a time.
// Errors are one line naming the file and the reason.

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

    int channels() const { return info.channels; }
    double sampleRate() const { return (double) info.samplerate; }
    int64_t frames() const { return info.frames; }
    const AudioMetadata& metadata() const { return meta; }
    const std::filesystem::path& path() const { return filePath; }

    // Reads up to `count` frames, interleaved, from the current position. At the file's end it
    // returns fewer; a read error, or an end before the declared length, sets `error`.
    int64_t read (float* interleaved, int64_t count, std::string& error);
    // Back to the first frame, for looping.
    bool rewind();

private:
    AudioInput() = default;

    SNDFILE* file = nullptr;
    SF_INFO info {};
    AudioMetadata meta;
    std::filesystem::path filePath;
    int64_t position = 0;
};

// The header only: what a batch needs to plan before rendering.
struct AudioFileInfo
{
    int channels = 0;
    double sampleRate = 0.0;
    int64_t length = 0; // sample frames
    std::string error;  // empty when the file can be read
};
AudioFileInfo probeAudioFile (const std::filesystem::path& path);

// Why a file system call on `path` failed, from errno: "permission denied", ...
std::string systemReason (int errorNumber);
