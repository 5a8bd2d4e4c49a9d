#pragma once
#include "tools/render/AudioContainer.h"
#include "tools/render/AudioMetadata.h"
#include <cstdint>
#include <memory>
#include <string>

struct mpg123_handle_struct;

// MPEG audio (MP3, MP2) decoded by libmpg123 directly. libsndfile's own reader ends at the
// length it settles on when it opens the file: an estimate from the first frame's bit rate when
// the file has no Info frame, and the first part's count when parts are joined one after another;
// and its decoder prints its warnings. Here the stream is decoded to its real end, quietly, the
// encoder's delay and padding trimmed as far as the Info frame states them.
class Mp3Decoder
{
public:
    // Reads through `readAt` a file of `fileSize` bytes. Null, with `error` set to the decoder's
    // reason, when it holds no MPEG audio.
    static std::unique_ptr<Mp3Decoder> open (const ReadAt& readAt, uint64_t fileSize, std::string& error);
    ~Mp3Decoder();

    int channels() const { return channelCount; }
    long sampleRate() const { return rate; }
    // The length an Info (Xing, LAME) or VBRI frame states, which the stream must meet, else an
    // estimate from the file's size.
    int64_t frames() const { return length; }
    bool lengthIsStated() const { return stated; }
    // The title and artist of its ID3 tags (version 2 before version 1).
    void readTags (AudioMetadata& metadata) const;

    // Up to `count` interleaved frames; 0 at the end. A decoding error sets `error`.
    int64_t read (float* interleaved, int64_t count, std::string& error);

    // The file as the decoder's reading and seeking callbacks see it.
    struct Source
    {
        ReadAt readAt;
        uint64_t size = 0, position = 0;
    };

private:
    Mp3Decoder() = default;

    Source source;
    mpg123_handle_struct* handle = nullptr;
    int channelCount = 0;
    long rate = 0;
    int64_t length = 0;
    bool stated = false;
};

// Whether the file starts, after any ID3v2 tags, with an MPEG audio frame header.
bool looksLikeMpegAudio (const ReadAt& readAt, uint64_t fileSize);
// Whether that first frame is an Info, Xing or VBRI frame with a frame count.
bool hasStatedFrameCount (const ReadAt& readAt, uint64_t fileSize);
