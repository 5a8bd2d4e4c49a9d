#include "dsp/OmbrixDSP.h"
#include "presets/FactoryPresets.h"
#include "support/EngineFixture.h"
#include "support/PresetRowEngine.h"
#include "tools/render/DemoClip.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace kelvane::test;

namespace
{
std::unique_ptr<OmbrixDSP> makeEngine (double rate, uint32_t seed = 0x2545F491u)
{
    auto engine = std::make_unique<OmbrixDSP>();
    engine->seed = seed;
    engine->reseed();
    engine->prepare (rate);
    return engine;
}

struct RenderStats
{
    double peak = 0.0;
    bool finite = true;
    uint64_t hash = 1469598103934665603ull;
};

// Renders the demo clip looped for `seconds` in blocks of 512, collecting the peak and a hash of
// the output bits.
RenderStats renderDemo (OmbrixDSP& engine, const juce::AudioBuffer<float>& clip, double rate, double seconds)
{
    RenderStats stats;
    const int block = 512;
    const long total = static_cast<long> (seconds * rate);
    std::vector<float> left (block), right (block);
    const int clipLength = clip.getNumSamples();
    long position = 0;
    while (position < total)
    {
        const int n = static_cast<int> (std::min<long> (block, total - position));
        for (int i = 0; i < n; ++i)
        {
            const int k = static_cast<int> ((position + i) % clipLength);
            left[(size_t) i] = clip.getSample (0, k);
            right[(size_t) i] = clip.getSample (1, k);
        }
        engine.processBlock (left.data(), right.data(), n);
        for (int i = 0; i < n; ++i)
            for (float v : { left[(size_t) i], right[(size_t) i] })
            {
                stats.finite = stats.finite && std::isfinite (v);
                stats.peak = std::max (stats.peak, (double) std::abs (v));
                uint32_t bits;
                std::memcpy (&bits, &v, sizeof bits);
                stats.hash = (stats.hash ^ bits) * 1099511628211ull;
            }
        position += n;
    }
    return stats;
}
} // namespace

// Preparation brings the tape machine to the block values of the fixed controls.
TEST (TapeEngine, PreparedWithTheFixedValues)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        auto engine = makeEngine (rate);
        StereoSignal silence (64);
        run (*engine, silence);
        const auto& tape = engine->tapeMachine();
        EXPECT_EQ (tape.getCurve().fc, 2.2);
        EXPECT_NEAR (tape.getRecordBlock().M, 0.45, 1e-15);
        EXPECT_EQ (tape.getTransport().fade, 1.0);
        EXPECT_EQ (tape.getRecordCoefficients().cWear > 0.0, rate > 60000.0);
    }
}

// Switching "Tape In" off moves the output to the tape's input with the 5 ms mix smoother; once
// the mix is below 0.0001 the whole tape section stops. Switching on again resumes it.
TEST (TapeEngine, TapeInSwitchCrossfadesAndStops)
{
    const double rate = 44100.0;
    auto engine = makeEngine (rate);
    const auto input = testSignal (44100, rate);
    run (*engine, input);
    const auto& transport = engine->tapeMachine().getTransport();

    engine->tapeIn = false;
    StereoSignal part (221);
    std::copy_n (input.left.begin(), 221, part.left.begin());
    std::copy_n (input.right.begin(), 221, part.right.begin());
    run (*engine, part, 221);
    EXPECT_NEAR (engine->tapeMixValue(), std::exp (-221.0 / 220.5), 0.002); // one time constant: 5 ms

    run (*engine, StereoSignal (2000 - 221));
    ASSERT_GT (engine->tapeMixValue(), 0.0001);
    run (*engine, StereoSignal (100));
    ASSERT_LT (engine->tapeMixValue(), 0.0001);
    const int stoppedAt = transport.writeIndex;
    run (*engine, input);
    EXPECT_EQ (transport.writeIndex, stoppedAt);

    engine->tapeIn = true;
    run (*engine, StereoSignal (10));
    EXPECT_EQ (transport.writeIndex, (stoppedAt + 10) % 8192);
}

// Each factory preset's settings on the demo clip for a minute at 44.1 and 96 kHz: the output
// stays finite and bounded, and the same seed renders the same bits (another seed does not).
TEST (TapeEngine, LongRendersAreFiniteBoundedAndDeterministic)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        const auto clip = makeDemoClip (rate);
        for (const auto& row : kelvane::kFactoryPresets)
        {
            auto render = [&] (uint32_t seed, double seconds) {
                auto engine = makeEngine (rate, seed);
                applyPresetRow (*engine, row);
                return renderDemo (*engine, clip, rate, seconds);
            };
            const auto first = render (7u, 60.0);
            EXPECT_TRUE (first.finite) << row.name << " at " << rate;
            EXPECT_LT (first.peak, 4.0) << row.name << " at " << rate;
            EXPECT_GT (first.peak, 0.01) << row.name << " at " << rate;
            EXPECT_EQ (render (7u, 60.0).hash, first.hash) << row.name << " at " << rate;
            EXPECT_NE (render (8u, 5.0).hash, render (7u, 5.0).hash) << row.name << " at " << rate;
        }
    }
}
