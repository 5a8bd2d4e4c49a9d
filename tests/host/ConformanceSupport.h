#pragma once
#include "tools/render/HostedPlugin.h"
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

// Shared pieces of the host-conformance suite: the built bundle loaded the way a host loads it,
// the host's view of its parameters, test signals and block-size schedules.
namespace kelvane::conformance
{
inline const juce::File& bundle()
{
    static const juce::File file { juce::String (KELVANE_TEST_VST3_BUNDLE) };
    return file;
}

inline std::unique_ptr<juce::AudioPluginInstance> loadBundle (double sampleRate = 48000.0, int blockSize = 512)
{
    auto loaded = kelvane::hosting::loadVst3 (bundle(), sampleRate, blockSize);
    EXPECT_NE (loaded.instance, nullptr) << loaded.error;
    return std::move (loaded.instance);
}

// The host's parameter with this display name (the client's own host bypass is the last one
// named "Bypass"; `pluginBypass` picks the plug-in's own).
inline juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (100) == name)
            return p;
    return nullptr;
}

// The plug-in's state chunk as the host receives it.
inline juce::MemoryBlock hostedState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    return state;
}

inline juce::AudioProcessorParameter* pluginBypass (juce::AudioPluginInstance& plugin)
{
    return parameterNamed (plugin, "Bypass");
}

inline juce::AudioProcessorParameter* hostBypass (juce::AudioPluginInstance& plugin)
{
    return plugin.getBypassParameter();
}

// Main buses: mono or stereo input, stereo output.
inline juce::AudioProcessor::BusesLayout layoutOf (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.outputBuses.add (out);
    return layout;
}

// Applies the layout and prepares, as a host does before playback.
inline bool prepare (juce::AudioPluginInstance& plugin, double sampleRate, int maxBlock, bool monoInput = false)
{
    plugin.releaseResources();
    const auto in = monoInput ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    if (! plugin.setBusesLayout (layoutOf (in, juce::AudioChannelSet::stereo())))
        return false;
    plugin.setRateAndBufferSizeDetails (sampleRate, maxBlock);
    plugin.prepareToPlay (sampleRate, maxBlock);
    return true;
}

// A source of input samples by absolute sample index and channel.
using Signal = std::function<float (int64_t n, int channel)>;

inline Signal sine (double frequency, double sampleRate, float amplitude)
{
    return [=] (int64_t n, int channel) {
        return amplitude * (float) std::sin (6.283185307179586 * frequency * (double) n / sampleRate + 0.5 * channel);
    };
}

inline Signal silence()
{
    return [] (int64_t, int) { return 0.0f; };
}

// What the output of a run looked like.
struct RunStats
{
    int64_t samples = 0;
    int64_t nonFinite = 0;
    float peak = 0.0f;
    double sumSquares = 0.0;

    double rms() const { return samples > 0 ? std::sqrt (sumSquares / (double) (2 * samples)) : 0.0; }
    void add (const juce::AudioBuffer<float>& buffer, int numSamples)
    {
        for (int ch = 0; ch < std::min (2, buffer.getNumChannels()); ++ch)
            for (int i = 0; i < numSamples; ++i)
            {
                const float y = buffer.getSample (ch, i);
                if (! std::isfinite (y))
                {
                    ++nonFinite;
                    continue;
                }
                peak = std::max (peak, std::abs (y));
                sumSquares += (double) y * (double) y;
            }
        samples += numSamples;
    }
};

// Processes `totalSamples` of `signal` in blocks whose sizes cycle through `blockSizes`, starting
// at absolute sample `start`, and returns the statistics of the output. `beforeBlock` runs before
// each block (automation, bypass switches...).
inline RunStats run (juce::AudioPluginInstance& plugin, const Signal& signal, int64_t totalSamples,
                     const std::vector<int>& blockSizes, int64_t start = 0,
                     const std::function<void (int64_t blockIndex)>& beforeBlock = {})
{
    RunStats stats;
    const int maxBlock = *std::max_element (blockSizes.begin(), blockSizes.end());
    juce::AudioBuffer<float> buffer (2, maxBlock);
    juce::MidiBuffer midi;
    int64_t done = 0;
    for (int64_t block = 0; done < totalSamples; ++block)
    {
        const int n = (int) std::min<int64_t> (blockSizes[(size_t) (block % (int64_t) blockSizes.size())], totalSamples - done);
        buffer.setSize (2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample (ch, i, signal (start + done + i, ch));
        if (beforeBlock)
            beforeBlock (block);
        plugin.processBlock (buffer, midi);
        stats.add (buffer, n);
        done += n;
    }
    return stats;
}

// Block sizes from 1 to 8192: the powers of two, their neighbours and odd sizes hosts use.
inline std::vector<int> edgeBlockSizes()
{
    std::vector<int> sizes { 1, 2, 3, 5, 7, 13, 31, 33, 100, 127, 129, 441, 480, 511, 513, 1000, 1023, 1025, 2047,
                             3000, 4095, 4097, 8191, 8192 };
    for (int p = 4; p <= 8192; p *= 2)
        sizes.push_back (p);
    return sizes;
}

// A different size on every block, from a fixed seed.
inline std::vector<int> randomBlockSizes (int count, int maxSize, juce::int64 seed)
{
    juce::Random random (seed);
    std::vector<int> sizes;
    for (int i = 0; i < count; ++i)
        sizes.push_back (1 + random.nextInt (maxSize));
    return sizes;
}

// The output level no input can push the plug-in beyond while it is not bypassed: the output
// amplifier clips against its rails well below this.
inline constexpr float kOutputBound = 8.0f;

inline bool haveDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

// Lets the message thread deliver what other threads posted (parameter changes to the
// controller, editor repaints).
inline void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
} // namespace kelvane::conformance
