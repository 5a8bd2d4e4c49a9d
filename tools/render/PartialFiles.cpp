#include "tools/render/PartialFiles.h"
#include <atomic>
#include <csignal>
#include <cstring>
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

void removeListedAndExit (int signalNumber)
{
    for (auto& slot : slots)
        if (slot.state.load() == 2)
            ::unlink (slot.path); // async-signal-safe
    std::signal (signalNumber, SIG_DFL);
    std::raise (signalNumber);
}
} // namespace

void removeOnInterrupt()
{
    for (int s : { SIGINT, SIGTERM, SIGHUP })
        std::signal (s, removeListedAndExit);
}

Listing::Listing (const std::filesystem::path& file)
{
    const auto& path = file.native();
    if (path.size() >= pathCapacity)
        return;
    for (int i = 0; i < slotCount; ++i)
    {
        int expected = 0;
        if (slots[i].state.compare_exchange_strong (expected, 1))
        {
            std::memcpy (slots[i].path, path.c_str(), path.size() + 1);
            slots[i].state.store (2);
            slot = i;
            return;
        }
    }
}

Listing::~Listing()
{
    if (slot >= 0)
        slots[slot].state.store (0);
}
} // namespace partial_files
