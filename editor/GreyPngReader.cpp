/*
 * Decodes one narrow kind of PNG straight into a single-channel image and refuses everything else,
 * so the caller can fall back. readGreyPng walks the chunk list, checking each type and checksum,
 * and gathers the IDAT bodies. It inflates them as one zlib stream into a buffer of filtered rows.
 * unfilterRow then restores the rows top to bottom, since each filter may read the restored row
 * above. The rows, without their filter bytes, are finally copied into the image.
 */
#include "editor/GreyPngReader.h"
#include "editor/HugePages.h"
#include <array>
#include <cstring>

namespace
{
constexpr unsigned char kSignature[8] = { 137, 'P', 'N', 'G', 13, 10, 26, 10 };

// Largest picture taken here (the strips are 6.4 megapixels); bigger ones go to JUCE.
constexpr juce::uint64 kMaxPixels = 1u << 26;

juce::uint32 bigEndian32 (const unsigned char* p) noexcept
{
    // PNG stores lengths, sizes and checksums most significant byte first, so bytes 0, 0, 1, 0
    // read as 256.
    return (juce::uint32) p[0] << 24 | (juce::uint32) p[1] << 16 | (juce::uint32) p[2] << 8 | (juce::uint32) p[3];
}

// The CRC-32 that PNG chunks carry (over the chunk type and data).
juce::uint32 chunkCrc (const unsigned char* p, size_t n) noexcept
{
    // The table is built once, on the first call. Static initialisation is thread-safe, so the two
    // decoding threads can share it.
    static const auto table = [] {
        std::array<juce::uint32, 256> t {};
        for (juce::uint32 i = 0; i < 256; ++i)
        {
            auto c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    // Start from all ones, fold each byte through the table, and invert at the end.
    juce::uint32 c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i)
        c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// A clear bit 5, an uppercase first letter, marks a critical chunk such as IHDR or PLTE.
bool isCritical (const unsigned char* type) noexcept { return (type[0] & 0x20) == 0; }

// Chunk types are four ASCII letters.
bool isChunkType (const unsigned char* type) noexcept
{
    for (int i = 0; i < 4; ++i)
        if (! ((type[i] >= 'A' && type[i] <= 'Z') || (type[i] >= 'a' && type[i] <= 'z')))
            return false;
    return true;
}

unsigned char paeth (int a, int b, int c) noexcept
{
    // The predictor uses left a, above b and upper-left c, with ties going to a and then b. For a
    // = 10, b = 20 and c = 15, p is 15, the distances are 5, 5 and 0, and c wins.
    const int p = a + b - c;
    const int pa = std::abs (p - a), pb = std::abs (p - b), pc = std::abs (p - c);
    if (pa <= pb && pa <= pc)
        return (unsigned char) a;
    return (unsigned char) (pb <= pc ? b : c);
}

// Undoes the row's filter in place; `prior` is the previous unfiltered row (zeros for the first).
bool unfilterRow (int filter, unsigned char* row, const unsigned char* prior, int width) noexcept
{
    switch (filter)
    {
        case 0:
            return true;
        case 1:
            // With one byte per pixel, the left neighbour is the previous byte, and row[0] stays
            // as is. All sums wrap modulo 256.
            for (int x = 1; x < width; ++x)
                row[x] = (unsigned char) (row[x] + row[x - 1]);
            return true;
        case 2:
            for (int x = 0; x < width; ++x)
                row[x] = (unsigned char) (row[x] + prior[x]);
            return true;
        case 3:
            // Missing left neighbours count as zero, so at x 0 Average adds half the byte above
            // and Paeth adds the byte above.
            row[0] = (unsigned char) (row[0] + (prior[0] >> 1));
            for (int x = 1; x < width; ++x)
                row[x] = (unsigned char) (row[x] + ((row[x - 1] + prior[x]) >> 1));
            return true;
        case 4:
            row[0] = (unsigned char) (row[0] + prior[0]);
            for (int x = 1; x < width; ++x)
                row[x] = (unsigned char) (row[x] + paeth (row[x - 1], prior[x], prior[x - 1]));
            return true;
        // A filter type above 4 rejects the file.
        default:
            return false;
    }
}
} // namespace

std::optional<juce::Image> readGreyPng (const void* data, size_t size)
{
    const auto* bytes = static_cast<const unsigned char*> (data);
    // Eight signature bytes plus a 25-byte IHDR chunk (length, type, 13 data bytes, checksum) is
    // the least a valid file holds.
    if (bytes == nullptr || size < 8 + 25 || std::memcmp (bytes, kSignature, 8) != 0)
        return std::nullopt;

    // Walk the chunks: IHDR first, the IDAT data gathered, IEND last, every checksum right.
    juce::MemoryBlock compressed;
    int width = 0, height = 0;
    bool ended = false;
    for (size_t at = 8; ! ended;)
    {
        // Each chunk needs 12 bytes for length, type and checksum. at never passes size, so this
        // subtraction cannot wrap.
        if (size - at < 12)
            return std::nullopt;
        const auto length = bigEndian32 (bytes + at);
        // The length is compared with the room left rather than added to at, so a huge length
        // cannot overflow.
        if (length > size - at - 12)
            return std::nullopt;
        const auto* type = bytes + at + 4;
        const auto* body = type + 4;
        // The checksum covers the type and body, length + 4 bytes, and follows the body.
        if (! isChunkType (type) || chunkCrc (type, length + 4) != bigEndian32 (body + length))
            return std::nullopt;

        const bool first = at == 8;
        if (std::memcmp (type, "IHDR", 4) == 0)
        {
            // 8-bit greyscale (colour type 0), deflate, standard filters, not interlaced.
            if (! first || length != 13 || body[8] != 8 || body[9] != 0 || body[10] != 0 || body[11] != 0 || body[12] != 0)
                return std::nullopt;
            const auto w = bigEndian32 (body), h = bigEndian32 (body + 4);
            // Sizes above 2^31 - 1 would not fit the int fields, and the pixel limit bounds the
            // buffers below.
            if (w == 0 || h == 0 || w > 0x7FFFFFFFu || h > 0x7FFFFFFFu || (juce::uint64) w * h > kMaxPixels)
                return std::nullopt;
            width = (int) w;
            height = (int) h;
        }
        else if (first)
        {
            return std::nullopt;
        }
        else if (std::memcmp (type, "IDAT", 4) == 0)
        {
            // IDAT bodies are joined in order, because together they form one zlib stream split at
            // arbitrary points.
            compressed.append (body, length);
        }
        else if (std::memcmp (type, "IEND", 4) == 0)
        {
            ended = true;
            // Any bytes after IEND count as surplus data.
            if (at + 12 + length != size)
                return std::nullopt;
        }
        else if (isCritical (type) || std::memcmp (type, "tRNS", 4) == 0)
        {
            // A palette or transparency changes what JUCE gives; those are JUCE's to read.
            return std::nullopt;
        }
        // Moves past the length, type, body and checksum.
        at += 12 + length;
    }
    if (compressed.isEmpty())
        return std::nullopt;

    // Each row is one filter byte and `width` grey levels; the stream must hold exactly those.
    const size_t rowBytes = (size_t) width + 1;
    // The extra byte lets a stream longer than expected show up as got == wanted + 1.
    juce::HeapBlock<unsigned char> raw (rowBytes * (size_t) height + 1);
    adviseHugePages (raw.get(), rowBytes * (size_t) height + 1);
    {
        juce::MemoryInputStream source (compressed, false);
        juce::GZIPDecompressorInputStream inflater (&source, false, juce::GZIPDecompressorInputStream::zlibFormat);
        size_t got = 0;
        const size_t wanted = rowBytes * (size_t) height;
        while (got < wanted + 1)
        {
            // Reads in pieces of at most 16 MiB, keeping the count within int for read.
            const auto n = inflater.read (raw + got, (int) std::min<size_t> (wanted + 1 - got, 1 << 24));
            if (n <= 0)
                break;
            got += (size_t) n;
        }
        // A stream that is short or one byte long both fail here.
        if (got != wanted)
            return std::nullopt;
    }

    juce::HeapBlock<unsigned char> zeros (rowBytes, true);
    for (int y = 0; y < height; ++y)
    {
        auto* row = raw + (size_t) y * rowBytes;
        // prior skips the previous row's filter byte, and that row is already restored; the first
        // row uses zeros.
        const auto* prior = y > 0 ? row - rowBytes + 1 : zeros.get();
        if (! unfilterRow (row[0], row + 1, prior, width))
            return std::nullopt;
    }

    juce::Image image (juce::Image::SingleChannel, width, height, false);
    // The property is set to false, matching a file without transparency, since tRNS chunks were
    // refused above.
    image.getProperties()->set ("originalImageHadAlpha", false);
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
        std::memcpy (pixels.getLinePointer (y), raw + (size_t) y * rowBytes + 1, (size_t) width);
    return image;
}
