#pragma once
#include <sndfile.h>
#include <vector>

// libsndfile's virtual I/O, so the render tool sees every read and write libsndfile and the
// encoders behind it make.

// Over an open file descriptor (not closed here). Every failed call's reason is kept: the first
// errno, so a full disk or a size limit is reported as such even where an encoder drops the
// failed write's result.
struct DescriptorIo
{
    explicit DescriptorIo (int fd) : descriptor (fd) {}
    int descriptor;
    int error = 0;           // errno of the first failed call, 0 while all succeeded
    sf_count_t bytesEnd = 0; // one past the furthest byte written

    static SF_VIRTUAL_IO callbacks();
};

// Over a byte buffer in memory, for files that are written to be read back at once.
struct MemoryIo
{
    std::vector<unsigned char> bytes;
    sf_count_t position = 0;

    static SF_VIRTUAL_IO callbacks();
};
