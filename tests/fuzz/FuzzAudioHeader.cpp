// Audio file headers as a hostile file hands them to the render tool: the container walk, the Ogg
// page walk and the MPEG frame check read only inside the file whatever its sizes say, end after
// a bounded number of reads, and give results that lie inside the file.
#include "tools/render/AudioContainer.h"
#include "tools/render/Mp3Decoding.h"
#include "tools/render/OggLinks.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "invariant broken: %s\n", what);
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    size_t reads = 0;
    const ReadAt readAt = [&] (uint64_t offset, void* buffer, size_t count) {
        if (++reads > 2 * (size_t) kMaxChunks + size + 64)
            fail ("unbounded reading");
        if (offset > size || size - offset < count)
            return false;
        std::memcpy (buffer, data + offset, count);
        return true;
    };

    if (const auto layout = readContainerLayout (readAt, size); layout && layout->dataFound && layout->channels < 0)
        fail ("negative channel count");

    reads = 0;
    uint64_t previousEnd = 0;
    for (const auto& link : findOggLinks (readAt, size))
    {
        if (link.begin < previousEnd || link.end < link.begin || link.end > size)
            fail ("Ogg link outside the file or out of order");
        previousEnd = link.end;
    }

    reads = 0;
    if (hasStatedFrameCount (readAt, size) && ! looksLikeMpegAudio (readAt, size))
        fail ("an Info frame without an MPEG frame");
    return 0;
}
