#include "tools/render/InputSpool.h"
#include "tools/render/AudioFileReading.h"
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// The pipes read so far, by name: a second open gets the same spooled content.
std::mutex spoolsLock;
std::map<std::string, int> spools;

std::filesystem::path spoolFolder()
{
    const char* folder = std::getenv ("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

// An unnamed file in `folder`: it has no name to leave behind, whatever ends the process.
int unnamedFile (const std::filesystem::path& folder)
{
    const int descriptor = ::open (folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (descriptor >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return descriptor;
    // File systems without unnamed files: a named one, unlinked at once.
    auto pattern = (folder / ".kelvane-render-input-XXXXXX").string();
    const int named = ::mkostemp (pattern.data(), O_CLOEXEC);
    if (named >= 0)
        ::unlink (pattern.c_str());
    return named;
}

bool writeAll (int descriptor, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto n = ::write (descriptor, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= (size_t) n;
    }
    return true;
}

// Waits until a FIFO opened without blocking has a writer, at most `wait`. True when reading may
// go on (blocking), with what was read so far in `first`; false with `error` set when no writer
// came. A writer that has connected but not written yet is waited for as long as it takes.
bool awaitWriter (int descriptor, const std::filesystem::path& path, std::chrono::milliseconds wait, std::vector<char>& first,
                  std::string& error)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    bool hungUp = false, lastTry = false;
    for (;;)
    {
        const auto n = ::read (descriptor, first.data(), first.size());
        if (n > 0)
        {
            first.resize ((size_t) n);
            return true;
        }
        if (n < 0 && errno == EAGAIN)
        {
            first.clear(); // a writer is connected and has not written yet
            return true;
        }
        if (n < 0 && errno != EINTR)
        {
            error = "cannot read " + path.string() + ": " + systemReason (errno);
            return false;
        }
        if (n == 0 && hungUp)
        {
            first.clear(); // a writer came and went without writing
            return true;
        }
        if (n == 0 && lastTry)
        {
            error = "no program opened the FIFO " + path.string() + " for writing within "
                    + std::to_string (std::chrono::duration_cast<std::chrono::seconds> (wait).count()) + " seconds";
            return false;
        }
        // No writer now (reading gives 0 until one connects). Until one has connected, poll() on
        // a FIFO waits for one to write or leave rather than reporting a hang-up; when the time
        // is up, one more read tells a writer that has connected in silence from none at all.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now());
        pollfd watch { descriptor, POLLIN, 0 };
        const int ready = left.count() > 0 ? ::poll (&watch, 1, (int) left.count()) : 0;
        if (ready == 0)
            lastTry = true;
        else if (ready > 0)
            hungUp = (watch.revents & POLLHUP) != 0;
    }
}

// Reads the pipe to its end into an unnamed temporary file; its descriptor, or -1.
int spool (const std::filesystem::path& path, std::chrono::milliseconds writerWait, std::string& error)
{
    const int pipe = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (pipe < 0)
    {
        error = "cannot read " + path.string() + ": " + systemReason (errno);
        return -1;
    }
    std::vector<char> buffer (65536);
    if (! awaitWriter (pipe, path, writerWait, buffer, error))
    {
        ::close (pipe);
        return -1;
    }
    ::fcntl (pipe, F_SETFL, ::fcntl (pipe, F_GETFL) & ~O_NONBLOCK);

    const auto folder = spoolFolder();
    const int file = unnamedFile (folder);
    if (file < 0)
    {
        error = "cannot keep the piped input " + path.string() + " in " + folder.string() + ": " + systemReason (errno);
        ::close (pipe);
        return -1;
    }
    auto failed = [&] (const std::string& reason) {
        error = reason;
        ::close (pipe);
        ::close (file);
        return -1;
    };
    if (! writeAll (file, buffer.data(), buffer.size()))
        return failed ("cannot keep the piped input " + path.string() + " in " + folder.string() + ": " + systemReason (errno));
    buffer.resize (65536);
    for (;;)
    {
        const auto n = ::read (pipe, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failed ("cannot read " + path.string() + ": " + systemReason (errno));
        if (n == 0)
            break;
        if (! writeAll (file, buffer.data(), (size_t) n))
            return failed ("cannot keep the piped input " + path.string() + " in " + folder.string() + ": " + systemReason (errno));
    }
    ::close (pipe);
    return file;
}

// A descriptor of its own (its own read position) for the spooled file.
int reopen (int spooled)
{
    const auto self = "/proc/self/fd/" + std::to_string (spooled);
    int descriptor = ::open (self.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        descriptor = ::fcntl (spooled, F_DUPFD_CLOEXEC, 0);
    if (descriptor >= 0)
        ::lseek (descriptor, 0, SEEK_SET);
    return descriptor;
}
} // namespace

OpenedInput openInput (const std::filesystem::path& path, std::string& error, std::chrono::milliseconds writerWait)
{
    struct stat status
    {
    };
    if (::stat (path.c_str(), &status) != 0)
    {
        error = errno == ENOENT ? "input file not found: " + path.string() : "cannot read " + path.string() + ": " + systemReason (errno);
        return {};
    }
    if (S_ISDIR (status.st_mode))
    {
        error = "input is a folder, not a file: " + path.string();
        return {};
    }
    if (S_ISREG (status.st_mode))
    {
        const int descriptor = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0)
            error = "cannot read " + path.string() + ": " + systemReason (errno);
        return { descriptor, false };
    }
    if (! S_ISFIFO (status.st_mode))
    {
        const int descriptor = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        const bool terminal = descriptor >= 0 && ::isatty (descriptor) != 0;
        if (descriptor >= 0)
            ::close (descriptor);
        error = std::string (terminal ? "input is a terminal, not a file or a pipe: " : "input is not a file or a pipe: ") + path.string();
        return {};
    }

    std::lock_guard<std::mutex> guard (spoolsLock);
    auto known = spools.find (path.string());
    if (known == spools.end())
    {
        const int spooled = spool (path, writerWait, error);
        if (spooled < 0)
            return {};
        known = spools.emplace (path.string(), spooled).first;
    }
    const int descriptor = reopen (known->second);
    if (descriptor < 0)
        error = "cannot read " + path.string() + ": " + systemReason (errno);
    return { descriptor, true };
}
