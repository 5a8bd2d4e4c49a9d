#pragma once
#include "tools/render/AudioContainer.h"
#include <vector>

// The links of a chained Ogg file: streams one after another (as `cat a.ogg b.ogg` makes them),
// each a complete Ogg file of its own, which a reader of the first stream alone stops after.
// Found from the page headers: a link starts at a beginning-of-stream page that follows another
// kind of page. Bytes after the last whole page (a tag appended to the file, a cut page) belong to
// no link; bytes between pages that are none stay inside their link for the decoder to skip.
struct ByteRange
{
    uint64_t begin = 0, end = 0;
};

// Empty when the file holds no Ogg page.
std::vector<ByteRange> findOggLinks (const ReadAt& readAt, uint64_t fileSize);
