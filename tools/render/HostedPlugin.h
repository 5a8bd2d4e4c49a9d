#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

// Loads a VST3 bundle through JUCE's own VST3 hosting, the way a host sees the plug-in.
namespace kelvane::hosting
{
struct LoadResult
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String error;
};

LoadResult loadVst3 (const juce::File& bundle, double sampleRate, int blockSize);

// Wraps a raw processor state chunk in the envelope JUCE's VST3 hosting expects from
// setStateInformation, so the chunk reaches the plug-in's component unchanged.
juce::MemoryBlock wrapComponentState (const juce::MemoryBlock& chunk);
// The plug-in component's raw chunk from a hosted instance's state.
juce::MemoryBlock unwrapComponentState (const juce::MemoryBlock& hostedState);
} // namespace kelvane::hosting
