#include "tools/render/PartialFiles.h"
#include <atomic>
#include <csignal>
#include <cstring>
#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
 #include <unistd.h>
#endif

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

[[maybe_unused]] void removeListedAndExit (int signalNumber)
{
#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    for (auto& slot : slots)
        if (slot.state.load() == 2)
            ::unlink (slot.path); // async-signal-safe
#endif
    std::signal (signalNumber, SIG_DFL);
    std::raise (signalNumber);
}
} // namespace

void removeOnInterrupt()
{
#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    for (int s : { SIGINT, SIGTERM, SIGHUP })
        std::signal (s, removeListedAndExit);
#endif
}

Listing::Listing (const juce::File& file)
{
    const auto path = file.getFullPathName().toStdString();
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
