#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

// What the header of an uncompressed-audio container declares about its audio: RIFF/RIFX WAVE,
// RF64/BW64, Wave64, AIFF/AIFF-C, CAF and AU. The chunks are walked by their headers only, at most
// kMaxChunks of them, and no declared size is trusted: every offset is checked against the file's
// size before it is read, so a hostile header costs a few small reads and nothing else.

// Reads `size` bytes at `offset` into `buffer`; false when they are not all there.
using ReadAt = std::function<bool (uint64_t offset, void* buffer, size_t size)>;

constexpr int kMaxChunks = 65536; // more than any real header holds before its audio

struct ContainerLayout
{
    int channels = 0;       // from the format chunk; 0 when none was found
    bool dataFound = false; // the chunk holding the audio was found; the fields below describe it
    uint64_t dataOffset = 0;
    // The audio bytes the header declares; empty when the format's own rule says the audio runs
    // to the end of the file (CAF's size -1, AU's ~0).
    std::optional<uint64_t> declaredDataBytes;
    // A RIFF data size of 0xFFFFFFFF: what a writer leaves when it cannot go back to fill the size
    // in (writing to a pipe).
    bool unfinishedSize = false;
    uint32_t bytesPerFrame = 0;             // 0 when frames are not a fixed number of bytes (compressed)
    std::optional<uint64_t> declaredFrames; // a frame count the header states outright (AIFF COMM, CAF pakt)
};

// The layout of the container at the start of the file, or empty when it is none of the above.
std::optional<ContainerLayout> readContainerLayout (const ReadAt& readAt, uint64_t fileSize);
