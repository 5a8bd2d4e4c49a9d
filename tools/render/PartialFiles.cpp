#include "tools/render/PartialFiles.h"
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace partial_files
{
namespace
{
// Fixed storage the signal handler can read without allocating or locking.
constexpr int slotCount = 256;
constexpr size_t pathCapacity = 4096;
struct Slot
{
    std::atomic<int> state { 0 }; // 0 free, 1 being filled, 2 listed
    char path[pathCapacity] {};
};
Slot slots[slotCount];
static_assert (std::atomic<int>::is_always_lock_free, "the signal handler reads the slots' state");

// Other threads run on while the handler runs: one may be creating a listed file just then. The
// handler first marks the process as ending, waits for creations under way to return, then
// removes; a creation that starts after the mark is refused, so no file appears after the removal.
std::atomic<bool> ending { false };
std::atomic<int> creating { 0 };

// Async-signal-safe: atomics, nanosleep(), unlink() and raise() only. The handler was reset to
// the default action on entry (SA_RESETHAND), so the signal raised again ends the process as it
// would have ended without the handler (status, core dump), once the handler returns.
void removeListedAndEnd (int signalNumber)
{
    const int savedErrno = errno;
    ending.store (true);
    // At most a tenth of a second: the creating thread may be this one, stopped by the signal.
    for (int wait = 0; wait < 100 && creating.load() > 0; ++wait)
    {
        const timespec millisecond { 0, 1000000 };
        ::nanosleep (&millisecond, nullptr);
    }
    for (auto& slot : slots)
        if (slot.state.load() == 2)
            ::unlink (slot.path);
    errno = savedErrno;
    ::raise (signalNumber);
}

void handle (int signalNumber)
{
    struct sigaction current
    {
    };
    if (::sigaction (signalNumber, nullptr, &current) != 0)
        return;
    const bool hasHandler = (current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL;
    if (hasHandler)
        return; // ignored on purpose by whoever started the tool, or handled by a sanitizer
    struct sigaction action
    {
    };
    action.sa_handler = removeListedAndEnd;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    ::sigaction (signalNumber, &action, nullptr);
}

void ignore (int signalNumber)
{
    struct sigaction action
    {
    };
    action.sa_handler = SIG_IGN;
    sigemptyset (&action.sa_mask);
    ::sigaction (signalNumber, &action, nullptr);
}
} // namespace

void removeOnSignals()
{
    ignore (SIGPIPE);
    ignore (SIGXFSZ);
    // Every signal whose default action ends the process (SIGKILL and SIGSTOP cannot be caught).
    for (int s : { SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2, SIGALRM, SIGTERM,
                   SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS })
        handle (s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
        handle (s);
}

Listing::Listing (const std::filesystem::path& file) : path (file)
{
    if (path.native().size() >= pathCapacity)
        return;
    for (int i = 0; i < slotCount; ++i)
    {
        int expected = 0;
        if (slots[i].state.compare_exchange_strong (expected, 1))
        {
            std::memcpy (slots[i].path, path.c_str(), path.native().size() + 1);
            slots[i].state.store (2);
            slot = i;
            return;
        }
    }
}

int Listing::create (int flags, int mode)
{
    creating.fetch_add (1);
    int descriptor = -1;
    if (ending.load())
        errno = EINTR;
    else
        descriptor = ::open (path.c_str(), flags | O_CREAT, mode);
    creating.fetch_sub (1);
    return descriptor;
}

Listing::~Listing()
{
    if (slot >= 0)
        slots[slot].state.store (0);
}
} // namespace partial_files
