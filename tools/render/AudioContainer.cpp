#include "tools/render/AudioContainer.h"
#include <algorithm>
#include <cstring>
#include <iterator>

namespace
{
uint64_t littleEndian (const unsigned char* bytes, int count)
{
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

uint64_t bigEndian (const unsigned char* bytes, int count)
{
    uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

bool is (const unsigned char* bytes, const char* id) { return std::memcmp (bytes, id, 4) == 0; }

// More channels than any reader takes; a larger count in a 32-bit field is reported as this.
constexpr uint64_t kMaxChannels = 65535;

// The next chunk's offset, or empty when it would pass the end of the file (or 64 bits).
std::optional<uint64_t> advance (uint64_t body, uint64_t size, uint64_t alignment, uint64_t fileSize)
{
    if (size > fileSize || body > fileSize - size)
        return std::nullopt;
    const auto end = body + size;
    return end + (alignment - end % alignment) % alignment;
}

// WAV format tags whose frames are a fixed number of bytes: PCM, IEEE float, A-law, mu-law.
bool fixedFrameTag (uint64_t tag) { return tag == 1 || tag == 3 || tag == 6 || tag == 7; }

// The fields of a WAV or Wave64 "fmt " body both containers share.
void readWaveFormat (const unsigned char* body, size_t size, bool bigEndianSizes, ContainerLayout& layout)
{
    if (size < 16)
        return;
    const auto read = [&] (size_t at, int count) { return bigEndianSizes ? bigEndian (body + at, count) : littleEndian (body + at, count); };
    layout.channels = (int) read (2, 2);
    auto tag = read (0, 2);
    if (tag == 0xfffe && size >= 26)
        tag = read (24, 2); // WAVE_FORMAT_EXTENSIBLE: the sub-format GUID starts with the tag
    const auto blockAlign = (uint32_t) read (12, 2);
    layout.bytesPerFrame = fixedFrameTag (tag) ? blockAlign : 0;
}

// RIFF, RIFX, RF64 and BW64 WAVE: 32-bit chunk sizes (RF64's data size in its ds64 chunk).
ContainerLayout walkRiff (const ReadAt& readAt, uint64_t fileSize, bool bigEndianSizes, bool sixtyFour)
{
    ContainerLayout layout;
    std::optional<uint64_t> ds64DataSize;
    uint64_t at = 12;
    for (int chunk = 0; chunk < kMaxChunks && at <= fileSize && fileSize - at >= 8; ++chunk)
    {
        unsigned char header[8];
        if (! readAt (at, header, 8))
            break;
        const auto size = bigEndianSizes ? bigEndian (header + 4, 4) : littleEndian (header + 4, 4);
        const auto body = at + 8;
        if (is (header, "ds64") && sixtyFour)
        {
            unsigned char sizes[16];
            if (size >= 16 && readAt (body, sizes, 16))
                ds64DataSize = littleEndian (sizes + 8, 8);
        }
        else if (is (header, "fmt "))
        {
            unsigned char format[40] {};
            const auto wanted = (size_t) std::min<uint64_t> (size, sizeof format);
            if (fileSize - body >= wanted && readAt (body, format, wanted))
                readWaveFormat (format, wanted, bigEndianSizes, layout);
        }
        else if (is (header, "data"))
        {
            layout.dataFound = true;
            layout.dataOffset = body;
            if (sixtyFour && size == 0xffffffffu && ds64DataSize)
                layout.declaredDataBytes = *ds64DataSize;
            else
                layout.declaredDataBytes = size;
            layout.unfinishedSize = ! sixtyFour && size == 0xffffffffu;
            return layout;
        }
        const auto next = advance (body, size, 2, fileSize);
        if (! next)
            break;
        at = *next;
    }
    return layout;
}

// Wave64: 16-byte GUID chunk names (the first four bytes spell the name), 64-bit sizes that count
// the 24-byte chunk header, chunks aligned to 8 bytes.
ContainerLayout walkWave64 (const ReadAt& readAt, uint64_t fileSize)
{
    static const unsigned char tail[12] = { 0xf3, 0xac, 0xd3, 0x11, 0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a };
    ContainerLayout layout;
    uint64_t at = 40;
    for (int chunk = 0; chunk < kMaxChunks && at <= fileSize && fileSize - at >= 24; ++chunk)
    {
        unsigned char header[24];
        if (! readAt (at, header, 24))
            break;
        const auto size = littleEndian (header + 16, 8);
        if (size < 24)
            break;
        const bool named = std::memcmp (header + 4, tail, sizeof tail) == 0;
        const auto body = at + 24;
        if (named && is (header, "fmt "))
        {
            unsigned char format[40] {};
            const auto wanted = (size_t) std::min<uint64_t> (size - 24, sizeof format);
            if (fileSize - body >= wanted && readAt (body, format, wanted))
                readWaveFormat (format, wanted, false, layout);
        }
        else if (named && is (header, "data"))
        {
            layout.dataFound = true;
            layout.dataOffset = body;
            layout.declaredDataBytes = size - 24;
            return layout;
        }
        const auto next = advance (body, size - 24, 8, fileSize);
        if (! next)
            break;
        at = *next;
    }
    return layout;
}

// AIFF-C compression types whose frames are a fixed number of bytes, and the bytes per sample
// (0: from the sample size).
std::optional<int> aifcSampleBytes (const unsigned char* type)
{
    for (const char* id : { "NONE", "twos", "sowt", "raw ", "in24", "in32", "fl32", "FL32", "fl64", "FL64" })
        if (is (type, id))
            return 0;
    if (is (type, "ulaw") || is (type, "alaw") || is (type, "ULAW") || is (type, "ALAW"))
        return 1;
    return std::nullopt;
}

// AIFF and AIFF-C: big-endian 32-bit sizes; the audio in SSND after its offset field; the frame
// count in COMM.
ContainerLayout walkAiff (const ReadAt& readAt, uint64_t fileSize, bool compressed)
{
    ContainerLayout layout;
    bool commonFound = false;
    uint64_t at = 12;
    for (int chunk = 0; chunk < kMaxChunks && at <= fileSize && fileSize - at >= 8 && ! (commonFound && layout.dataFound); ++chunk)
    {
        unsigned char header[8];
        if (! readAt (at, header, 8))
            break;
        const auto size = bigEndian (header + 4, 4);
        const auto body = at + 8;
        if (is (header, "COMM") && size >= 18)
        {
            unsigned char common[22] {};
            const auto wanted = (size_t) std::min<uint64_t> (size, sizeof common);
            if (fileSize - body >= wanted && readAt (body, common, wanted))
            {
                commonFound = true;
                layout.channels = (int) bigEndian (common, 2);
                layout.declaredFrames = bigEndian (common + 2, 4);
                const auto bits = (uint32_t) bigEndian (common + 6, 2);
                const auto sampleBytes = compressed ? (wanted >= 22 ? aifcSampleBytes (common + 18) : std::nullopt) : std::optional<int> (0);
                if (sampleBytes)
                    layout.bytesPerFrame = (uint32_t) layout.channels * (*sampleBytes > 0 ? (uint32_t) *sampleBytes : (bits + 7) / 8);
            }
        }
        else if (is (header, "SSND") && size >= 8)
        {
            unsigned char offsets[8];
            if (fileSize - body >= 8 && readAt (body, offsets, 8))
            {
                const auto offset = bigEndian (offsets, 4);
                layout.dataFound = true;
                layout.dataOffset = body + 8 + offset;
                layout.declaredDataBytes = size >= 8 + offset ? size - 8 - offset : 0;
            }
        }
        const auto next = advance (body, size, 2, fileSize);
        if (! next)
            break;
        at = *next;
    }
    return layout;
}

// CAF: big-endian 64-bit sizes; the data chunk starts with a 4-byte edit count and may say -1
// (the audio runs to the end); a packet table states the frame count of compressed audio.
ContainerLayout walkCaf (const ReadAt& readAt, uint64_t fileSize)
{
    ContainerLayout layout;
    uint64_t at = 8;
    for (int chunk = 0; chunk < kMaxChunks && at <= fileSize && fileSize - at >= 12; ++chunk)
    {
        unsigned char header[12];
        if (! readAt (at, header, 12))
            break;
        const auto size = bigEndian (header + 4, 8);
        const auto body = at + 12;
        if (is (header, "desc") && size >= 32)
        {
            unsigned char description[32];
            if (fileSize - body >= 32 && readAt (body, description, 32))
            {
                layout.channels = (int) std::min<uint64_t> (bigEndian (description + 24, 4), kMaxChannels);
                const bool fixed = is (description + 8, "lpcm") || is (description + 8, "ulaw") || is (description + 8, "alaw");
                layout.bytesPerFrame = fixed && bigEndian (description + 20, 4) == 1 ? (uint32_t) bigEndian (description + 16, 4) : 0;
            }
        }
        else if (is (header, "pakt") && size >= 16)
        {
            unsigned char table[16];
            if (fileSize - body >= 16 && readAt (body, table, 16))
                layout.declaredFrames = bigEndian (table + 8, 8);
        }
        else if (is (header, "data"))
        {
            layout.dataFound = true;
            layout.dataOffset = body + 4;
            if (size == ~uint64_t { 0 })
                return layout; // to the end of the file, and so the last chunk
            layout.declaredDataBytes = size >= 4 ? size - 4 : 0;
        }
        const auto next = advance (body, size, 1, fileSize);
        if (! next)
            break;
        at = *next;
    }
    return layout;
}

// AU (Sun/NeXT), either byte order: a fixed header with the data offset and size.
ContainerLayout readAu (const unsigned char* head, bool bigEndianSizes)
{
    const auto read = [&] (size_t at) { return bigEndianSizes ? bigEndian (head + at, 4) : littleEndian (head + at, 4); };
    ContainerLayout layout;
    layout.channels = (int) std::min<uint64_t> (read (20), kMaxChannels);
    layout.dataFound = true;
    layout.dataOffset = read (4);
    if (const auto size = read (8); size != 0xffffffffu)
        layout.declaredDataBytes = size;
    static const uint32_t sampleBytes[] = { 0, 1, 1, 2, 3, 4, 4, 8 };
    const auto encoding = read (12);
    const uint32_t bytes = encoding < std::size (sampleBytes) ? sampleBytes[encoding] : encoding == 27 ? 1
                                                                                                       : 0;
    layout.bytesPerFrame = (uint32_t) layout.channels * bytes;
    return layout;
}
} // namespace

std::optional<ContainerLayout> readContainerLayout (const ReadAt& readAt, uint64_t fileSize)
{
    unsigned char head[40] {};
    if (fileSize < 12 || ! readAt (0, head, (size_t) std::min<uint64_t> (fileSize, sizeof head)))
        return std::nullopt;

    if (is (head + 8, "WAVE"))
    {
        if (is (head, "RIFF"))
            return walkRiff (readAt, fileSize, false, false);
        if (is (head, "RIFX"))
            return walkRiff (readAt, fileSize, true, false);
        if (is (head, "RF64") || is (head, "BW64"))
            return walkRiff (readAt, fileSize, false, true);
    }
    if (is (head, "FORM") && (is (head + 8, "AIFF") || is (head + 8, "AIFC")))
        return walkAiff (readAt, fileSize, is (head + 8, "AIFC"));
    if (is (head, "riff") && fileSize >= 40 && is (head + 24, "wave"))
        return walkWave64 (readAt, fileSize);
    if (is (head, "caff"))
        return walkCaf (readAt, fileSize);
    if ((is (head, ".snd") || is (head, "dns.")) && fileSize >= 24)
        return readAu (head, is (head, ".snd"));
    return std::nullopt;
}
