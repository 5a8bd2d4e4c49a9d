/*
 * Moves the state chunk through host streams, looping over partial transfers. The read side checks
 * the 8-byte header's magic and text length before reading the text, then reads the optional
 * trailing zero byte.
 */
#include "clap/ClapStateStream.h"
#include "state/StateChunk.h"
#include "state/StateXml.h"

namespace kelvane::clap
{
namespace
{
// Reads exactly `size` bytes into `dest`; false on an error or an early end of the stream.
bool readFully (const clap_istream_t& stream, char* dest, uint64_t size)
{
    uint64_t done = 0;
    while (done < size)
    {
        const int64_t got = stream.read (&stream, dest + done, size - done);
        // A zero or negative count, or more bytes than were asked for, counts as failure, so
        // `done` never passes `size`.
        if (got <= 0 || (uint64_t) got > size - done)
            return false;
        done += (uint64_t) got;
    }
    return true;
}
} // namespace

bool writeWholeChunk (const clap_ostream_t& stream, const juce::MemoryBlock& data)
{
    if (stream.write == nullptr)
        return false;
    const auto* bytes = static_cast<const char*> (data.getData());
    const uint64_t size = data.getSize();
    uint64_t done = 0;
    while (done < size)
    {
        const int64_t wrote = stream.write (&stream, bytes + done, size - done);
        if (wrote <= 0 || (uint64_t) wrote > size - done)
            return false;
        done += (uint64_t) wrote;
    }
    return true;
}

std::optional<juce::MemoryBlock> readOneChunk (const clap_istream_t& stream)
{
    if (stream.read == nullptr)
        return std::nullopt;

    char header[8];
    if (! readFully (stream, header, sizeof (header)) || juce::ByteOrder::littleEndianInt (header) != kStateChunkMagic)
        return std::nullopt;

    // The second four header bytes hold the text length, little-endian.
    const auto textLength = (uint64_t) juce::ByteOrder::littleEndianInt (header + 4);
    if (textLength == 0 || textLength > (uint64_t) kMaxStateXmlBytes)
        return std::nullopt;

    // One spare byte is kept for the trailing zero. For a length of 100 this is 109 bytes, trimmed
    // to 108 if the stream ends before that byte.
    juce::MemoryBlock chunk (sizeof (header) + textLength + 1, false);
    auto* bytes = static_cast<char*> (chunk.getData());
    std::memcpy (bytes, header, sizeof (header));
    if (! readFully (stream, bytes + sizeof (header), textLength))
        return std::nullopt;

    // The envelope ends with a zero byte; a chunk without it is still whole.
    const int64_t got = stream.read (&stream, bytes + sizeof (header) + textLength, 1);
    // A negative count is a stream error, while zero only means the stream ended after the text.
    if (got < 0)
        return std::nullopt;
    if (got == 0)
        chunk.setSize (sizeof (header) + textLength);
    return chunk;
}
} // namespace kelvane::clap
