/*
 * Provides the reference that the bundle's output is compared with: the linked processor, prepared
 * and fed blocks the way the CLAP layer drives it. It also provides a reproducible stereo test
 * signal and an exact sample comparison. Tests give a Reference the same rate, block size and
 * input layout as the hosted instance, feed both copies of one testSignal, and compare the results
 * with sameSamples.
 */
#pragma once
#include "ClapTestHost.h"
#include "plugin/PluginProcessor.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <vector>

// The linked processor driven the way the CLAP layer drives it, as the reference for the bundle's
// output, and the test signal both are fed.
namespace kelvane::claptest
{
// A stereo test signal: a sine with a little noise, different on each channel, reproducible.
template <typename Sample>
std::vector<std::vector<Sample>> testSignal (uint32_t numFrames, double sampleRate)
{
    std::vector<std::vector<Sample>> channels (2, std::vector<Sample> (numFrames));
    uint32_t noise = 12345;
    for (uint32_t i = 0; i < numFrames; ++i)
        for (int ch = 0; ch < 2; ++ch)
        {
            // One generator step per sample and channel, interleaved, so the two channels take
            // different noise from one fixed-seed sequence and every call yields the same samples.
            noise = noise * 1664525u + 1013904223u;
            // The top 24 bits of the state are scaled to [0, 1), centred, and scaled to within
            // ±0.025.
            const double n = ((double) (noise >> 8) / 16777216.0 - 0.5) * 0.05;
            // A 0.5-amplitude 220 Hz sine, phase-shifted by the channel index in radians, plus the
            // noise.
            channels[(size_t) ch][i] = (Sample) (0.5 * std::sin (6.283185307179586 * 220.0 * i / sampleRate + ch) + n);
        }
    return channels;
}

struct Reference
{
    OmbrixProcessor processor;

    void prepare (double sampleRate, int maxBlock, bool monoInput = false)
    {
        auto layout = processor.getBusesLayout();
        layout.inputBuses.getReference (0) = monoInput ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        // ASSERT_TRUE in a void function returns from prepare on failure, leaving the processor
        // unprepared.
        ASSERT_TRUE (processor.setBusesLayout (layout));
        processor.setRateAndBufferSizeDetails (sampleRate, maxBlock);
        processor.prepareToPlay (sampleRate, maxBlock);
    }

    void set (const char* id, float value) { processor.apvts.getParameter (id)->setValueNotifyingHost (value); }

    template <typename Sample>
    void process (Sample* const* channels, uint32_t numFrames)
    {
        // Wraps the given channel pointers without copying, so processing happens in place in the
        // caller's two channels.
        juce::AudioBuffer<Sample> buffer (channels, 2, (int) numFrames);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }

    std::vector<uint8_t> chunk()
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        const auto* bytes = static_cast<const uint8_t*> (block.getData());
        return { bytes, bytes + block.getSize() };
    }
};

template <typename Sample>
bool sameSamples (const std::vector<std::vector<Sample>>& a, const std::vector<std::vector<Sample>>& b)
{
    // Bitwise equality, not a tolerance: equal lengths and identical bytes on both channels.
    return a.size() == b.size() && a[0].size() == b[0].size()
           && std::memcmp (a[0].data(), b[0].data(), a[0].size() * sizeof (Sample)) == 0
           && std::memcmp (a[1].data(), b[1].data(), a[1].size() * sizeof (Sample)) == 0;
}
} // namespace kelvane::claptest
