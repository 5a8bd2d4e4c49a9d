/*
 * Implements libsndfile's virtual I/O callback tables over an open file descriptor and over an
 * in-memory byte vector. Each table's lambdas capture nothing and recover their object from the
 * user pointer, so the caller must pass the matching DescriptorIo or MemoryIo as libsndfile's user
 * data. The descriptor callbacks record the first failing errno and track how far writes have
 * reached. The memory callbacks keep their own read/write position and grow the vector on writes.
 */
#include "tools/render/SndfileIo.h"
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
DescriptorIo& descriptorOf (void* user) { return *static_cast<DescriptorIo*> (user); }
MemoryIo& memoryOf (void* user) { return *static_cast<MemoryIo*> (user); }

// Keeps only the first failure, and stores EIO when errno happens to be 0, so error is nonzero
// after any recorded failure.
void remember (DescriptorIo& io)
{
    if (io.error == 0)
        io.error = errno != 0 ? errno : EIO;
}
} // namespace

SF_VIRTUAL_IO DescriptorIo::callbacks()
{
    SF_VIRTUAL_IO io {};
    io.get_filelen = [] (void* user) -> sf_count_t {
        struct stat status
        {
        };
        if (::fstat (descriptorOf (user).descriptor, &status) != 0)
        {
            remember (descriptorOf (user));
            return -1;
        }
        return (sf_count_t) status.st_size;
    };
    io.seek = [] (sf_count_t offset, int whence, void* user) -> sf_count_t {
        const auto at = ::lseek (descriptorOf (user).descriptor, (off_t) offset, whence);
        if (at < 0)
            remember (descriptorOf (user));
        return (sf_count_t) at;
    };
    io.read = [] (void* data, sf_count_t count, void* user) -> sf_count_t {
        auto& self = descriptorOf (user);
        sf_count_t done = 0;
        // One ::read may return fewer bytes than asked, so it loops; EINTR retries, and end of
        // file (0) stops with a partial count.
        while (done < count)
        {
            const auto n = ::read (self.descriptor, static_cast<char*> (data) + done, (size_t) (count - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                remember (self);
            if (n <= 0)
                break;
            done += n;
        }
        return done;
    };
    io.write = [] (const void* data, sf_count_t count, void* user) -> sf_count_t {
        auto& self = descriptorOf (user);
        // Start offset taken before writing so bytesEnd can be start + done, e.g. start 100 and 50
        // bytes written gives at least 150; if lseek fails, bytesEnd is left unchanged.
        const auto start = ::lseek (self.descriptor, 0, SEEK_CUR);
        sf_count_t done = 0;
        while (done < count)
        {
            const auto n = ::write (self.descriptor, static_cast<const char*> (data) + done, (size_t) (count - done));
            if (n < 0 && errno == EINTR)
                continue;
            // Unlike read, a write returning 0 counts as a failure, since it would otherwise loop
            // forever.
            if (n <= 0)
            {
                remember (self);
                break;
            }
            done += n;
        }
        if (start >= 0)
            self.bytesEnd = std::max (self.bytesEnd, (sf_count_t) start + done);
        return done;
    };
    io.tell = [] (void* user) -> sf_count_t {
        const auto at = ::lseek (descriptorOf (user).descriptor, 0, SEEK_CUR);
        if (at < 0)
            remember (descriptorOf (user));
        return (sf_count_t) at;
    };
    return io;
}

SF_VIRTUAL_IO MemoryIo::callbacks()
{
    SF_VIRTUAL_IO io {};
    io.get_filelen = [] (void* user) -> sf_count_t { return (sf_count_t) memoryOf (user).bytes.size(); };
    io.seek = [] (sf_count_t offset, int whence, void* user) -> sf_count_t {
        auto& self = memoryOf (user);
        // Seeking before byte 0 returns -1 and leaves position unchanged; seeking past the end is
        // allowed.
        const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? self.position
                                                                            : (sf_count_t) self.bytes.size();
        if (base + offset < 0)
            return -1;
        self.position = base + offset;
        return self.position;
    };
    io.read = [] (void* data, sf_count_t count, void* user) -> sf_count_t {
        auto& self = memoryOf (user);
        // Clamped at 0 when position is past the end, e.g. size 10 and position 15 reads nothing.
        const auto available = std::max<sf_count_t> (0, (sf_count_t) self.bytes.size() - self.position);
        const auto n = std::min (count, available);
        if (n > 0)
            std::memcpy (data, self.bytes.data() + self.position, (size_t) n);
        self.position += n;
        return n;
    };
    io.write = [] (const void* data, sf_count_t count, void* user) -> sf_count_t {
        auto& self = memoryOf (user);
        // Writing past the end resizes the vector, which zero-fills any gap between the old size
        // and position.
        if ((sf_count_t) self.bytes.size() < self.position + count)
            self.bytes.resize ((size_t) (self.position + count));
        std::memcpy (self.bytes.data() + self.position, data, (size_t) count);
        self.position += count;
        return count;
    };
    io.tell = [] (void* user) -> sf_count_t { return memoryOf (user).position; };
    return io;
}
