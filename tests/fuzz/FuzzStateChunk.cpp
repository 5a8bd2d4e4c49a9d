// Host state chunks: any bytes given to setStateInformation either change nothing or leave a
// valid state, which the processor writes back and restores to the same chunk.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    kelvane::fuzz::initialiseOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static auto* processor = kelvane::fuzz::makeProcessor();
    static juce::MemoryBlock fresh = [] {
        juce::MemoryBlock m;
        processor->getStateInformation (m);
        return m;
    }();
    auto& p = *processor;

    // Start every input from the same state, so that a crash reproduces from its input alone.
    p.setStateInformation (fresh.getData(), (int) fresh.getSize());

    p.setStateInformation (data, (int) std::min<size_t> (size, (size_t) std::numeric_limits<int>::max()));
    kelvane::fuzz::checkParameters (p);

    juce::MemoryBlock written;
    p.getStateInformation (written);
    if (written.isEmpty())
        kelvane::fuzz::fail ("no chunk written after a restore");

    // What the processor writes, it reads back to the same chunk.
    p.setStateInformation (written.getData(), (int) written.getSize());
    juce::MemoryBlock again;
    p.getStateInformation (again);
    if (again != written)
        kelvane::fuzz::fail ("written chunk does not restore to itself");
    return 0;
}
