#include "tools/render/OggLinks.h"
#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
constexpr size_t kPageHeaderBytes = 27;
constexpr unsigned char kBeginningOfStream = 0x02;

// Reads through a window of the file: a page header and its lacing table in one read, and the
// search for the next page after bytes that are none in large steps. Only the headers are read,
// not the audio between them.
class Window
{
public:
    Window (const ReadAt& r, uint64_t size, size_t capacity) : readAt (r), fileSize (size), bytes (capacity) {}

    // `count` bytes at `offset` (at most the window's size), or null when the file ends before.
    const unsigned char* at (uint64_t offset, size_t count)
    {
        if (offset > fileSize || fileSize - offset < count)
            return nullptr;
        if (offset < start || offset + count > start + filled)
        {
            start = offset;
            filled = (size_t) std::min<uint64_t> (bytes.size(), fileSize - offset);
            if (! readAt (start, bytes.data(), filled))
            {
                filled = 0;
                return nullptr;
            }
        }
        return bytes.data() + (offset - start);
    }

    // The offset of the next "OggS" after `offset`, or empty.
    std::optional<uint64_t> nextCapture (uint64_t offset)
    {
        const size_t span = bytes.size() / 2;
        for (uint64_t from = offset + 1; from < fileSize; from += span - 3)
        {
            const auto count = (size_t) std::min<uint64_t> (span, fileSize - from);
            const auto* block = at (from, count);
            if (block == nullptr || count < 4)
                return std::nullopt;
            for (size_t i = 0; i + 4 <= count; ++i)
                if (std::memcmp (block + i, "OggS", 4) == 0)
                    return from + i;
        }
        return std::nullopt;
    }

private:
    const ReadAt& readAt;
    uint64_t fileSize;
    uint64_t start = 0;
    size_t filled = 0;
    std::vector<unsigned char> bytes;
};
} // namespace

std::vector<ByteRange> findOggLinks (const ReadAt& readAt, uint64_t fileSize)
{
    std::vector<ByteRange> links;
    Window headers (readAt, fileSize, kPageHeaderBytes + 255), search (readAt, fileSize, 65536);
    uint64_t at = 0, lastPageEnd = 0;
    bool previousBegan = false;
    while (const auto* header = headers.at (at, kPageHeaderBytes))
    {
        const bool page = std::memcmp (header, "OggS", 4) == 0 && header[4] == 0 && (header[5] & ~7) == 0;
        const auto flags = header[5];
        const size_t segments = header[26];
        const auto* lacing = page ? headers.at (at + kPageHeaderBytes, segments) : nullptr;
        if (lacing == nullptr)
        {
            if (page)
                break; // cut inside the page header
            const auto next = search.nextCapture (at);
            if (! next)
                break;
            at = *next;
            continue;
        }
        uint64_t end = at + kPageHeaderBytes + segments;
        for (size_t i = 0; i < segments; ++i)
            end += lacing[i];
        if (end > fileSize)
            break; // cut inside the page

        const bool begins = (flags & kBeginningOfStream) != 0;
        if (links.empty() || (begins && ! previousBegan))
        {
            if (! links.empty())
                links.back().end = at;
            links.push_back ({ links.empty() ? 0 : at, 0 });
        }
        previousBegan = begins;
        lastPageEnd = end;
        at = end;
    }
    if (! links.empty())
        links.back().end = lastPageEnd;
    return links;
}
