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
    auto& p = *processor;
    static const juce::MemoryBlock fresh = [&p] {
        juce::MemoryBlock m;
        p.getStateInformation (m);
        p.setStateInformation (m.getData(), (int) m.getSize());
        juce::MemoryBlock again;
        p.getStateInformation (again);
        if (again != m)
            kelvane::fuzz::fail ("the default chunk does not restore to itself");
        return m;
    }();
    static const float freshScale = p.editorScale.load();
    static const auto freshSeed = p.noiseSeed.load();

    // Every input starts from the same state, so that a crash reproduces from its input alone. A
    // refused chunk leaves that state as it was, so the restore is needed only after an accepted one.
    static bool atFresh = true;
    if (! atFresh)
        p.setStateInformation (fresh.getData(), (int) fresh.getSize());

    const juce::ValueTree before = p.apvts.state;
    p.setStateInformation (data, (int) std::min<size_t> (size, (size_t) std::numeric_limits<int>::max()));
    kelvane::fuzz::checkParameters (p);

    // A restore installs a new tree; without one the chunk was refused and must have changed nothing.
    atFresh = p.apvts.state == before;
    if (atFresh)
    {
        if (p.editorScale.load() != freshScale || p.noiseSeed.load() != freshSeed)
            kelvane::fuzz::fail ("a refused chunk changed the state");
        return 0;
    }

    juce::MemoryBlock written;
    p.getStateInformation (written);
    if (written.isEmpty())
        kelvane::fuzz::fail ("no chunk written after a restore");

    // What the processor writes, it accepts again and reads back to the same chunk.
    if (! p.restoreState (written.getData(), (int) written.getSize()))
        kelvane::fuzz::fail ("a written chunk is refused");
    juce::MemoryBlock again;
    p.getStateInformation (again);
    if (again != written)
        kelvane::fuzz::fail ("written chunk does not restore to itself");
    return 0;
}
