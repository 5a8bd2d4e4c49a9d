#include "dsp/TapeNoise.h"
#include "dsp/TapeRecord.h"
#include <gtest/gtest.h>
#include <cmath>
#include <memory>
#include <vector>

using namespace kelvane::dsp;

namespace
{
struct NoiseRig
{
    TapeNoiseCoefficients coefficients;
    TapeNoiseBlock block;
    TapeNoise noise;
    ChannelGenerators gens;

    NoiseRig (double fs, double wear, double bias = 0.5)
    {
        TapeControls controls;
        controls.wear = wear;
        TapeRecordCoefficients record;
        record.update (fs, fs <= 60000.0 ? 8 : 4, controls);
        coefficients.update (fs, controls.tapeType, record.playLp);
        block.update (wear, bias, controls.slowSpeed, controls.tapeType);
        seedUniforms (gens, 0xCAFEF00Du, 0);
    }

    double step (double d, double Ah = 0.0, double tapeMix = 1.0)
    {
        const double t = noise.process (d, Ah, tapeMix, coefficients, block, &gens);
        noise.advanceDropouts (coefficients, block, &gens);
        return t;
    }
};

struct DropoutEvent
{
    long start;
    double targetDb, deepestDb, lengthMs, gapSeconds;
};

std::vector<DropoutEvent> collectDropouts (NoiseRig& rig, double fs, long samples)
{
    std::vector<DropoutEvent> events;
    for (long i = 0; i < samples; ++i)
    {
        const int leftBefore = rig.noise.dropLeft[0];
        rig.step (0.0);
        if (! events.empty() && rig.noise.dropLeft[0] > 0)
            events.back().deepestDb = std::min (events.back().deepestDb, 20.0 * std::log10 (rig.noise.dropGain));
        if (leftBefore == 0 && rig.noise.dropLeft[0] > 0)
            events.push_back ({ i, 20.0 * std::log10 (rig.noise.dropTarget), 0.0, rig.noise.dropLeft[0] * 1000.0 / fs,
                                rig.noise.dropGap[0] / fs });
    }
    return events;
}
} // namespace

// The fixed wear 0.15 arrives as the float 0.15, slightly above the double 0.15, so dropouts run:
// the first starts 44 100 samples after clearing, then they dip by 3 to 3.3 dB for 3 to 3.6 ms
// every 2.4 to 4.9 s. The 2 ms fall does not settle within 3 ms, so the realised dip is shallower.
TEST (TapeNoise, DropoutsWithTheFixedWear)
{
    const double fs = 44100.0;
    auto rig = std::make_unique<NoiseRig> (fs, 0.15f);
    const auto events = collectDropouts (*rig, fs, static_cast<long> (fs * 90.0));
    ASSERT_GE (events.size(), 15u);
    EXPECT_EQ (events.front().start, 44099); // the event begins after the 44 100th sample

    for (const auto& e : events)
    {
        EXPECT_LE (e.targetDb, -3.0);
        EXPECT_GE (e.targetDb, -3.3);
        EXPECT_GE (e.lengthMs, 3.0);
        EXPECT_LE (e.lengthMs, 3.6);
        EXPECT_GE (e.gapSeconds, 2.4);
        EXPECT_LE (e.gapSeconds, 4.9);
        EXPECT_GT (e.deepestDb, e.targetDb);
        EXPECT_LT (e.deepestDb, -1.0);
    }
    for (size_t i = 1; i < events.size(); ++i)
    {
        // The gap counts from the end of the previous event.
        const double between = static_cast<double> (events[i].start - events[i - 1].start) / fs;
        EXPECT_NEAR (between, events[i - 1].gapSeconds + events[i - 1].lengthMs / 1000.0, 2.0 / fs);
    }

    // After clearing the detector starts over.
    rig->noise.clear();
    EXPECT_EQ (rig->noise.dropGap[0], 44100);
    EXPECT_EQ (rig->noise.dropGain, 1.0);
    EXPECT_EQ (rig->noise.dropTarget, 1.0);
}

// Wear at 0.15 as a double, or below, switches the dropouts off altogether.
TEST (TapeNoise, NoDropoutsAtLowWear)
{
    for (double wear : { 0.0, 0.15 })
    {
        auto rig = std::make_unique<NoiseRig> (44100.0, wear);
        for (int i = 0; i < 44100 * 6; ++i)
        {
            rig->step (0.1);
            ASSERT_EQ (rig->noise.dropGain, 1.0);
        }
    }
}

// Up to wear 0.45 the hiss level is 0: the hiss filters run and the generators advance, but the
// output is the signal alone. Above, hiss reaches the output.
TEST (TapeNoise, HissFollowsWear)
{
    for (double wear : { 0.0, 0.45, 0.8 })
    {
        auto rig = std::make_unique<NoiseRig> (44100.0, wear);
        rig->noise.dropGap[0] = 1 << 30; // keep dropouts out of the way
        const auto noiseBefore = rig->gens.noise.state, driftBefore = rig->gens.drift.state;
        double peak = 0.0;
        for (int i = 0; i < 4410; ++i)
            peak = std::max (peak, std::abs (rig->step (0.0)));
        EXPECT_NE (rig->gens.noise.state, noiseBefore);
        EXPECT_NE (rig->gens.drift.state, driftBefore);
        if (wear <= 0.45)
            EXPECT_LT (peak, 1e-15) << wear;
        else
            EXPECT_GT (peak, 1e-5) << wear;
    }
}

// The tape-in crossfade: tapeMix 1 gives the tape output, 0 the tape input, in between a blend.
TEST (TapeNoise, TapeInCrossfade)
{
    auto rig = std::make_unique<NoiseRig> (44100.0, 0.0);
    EXPECT_EQ (rig->step (0.5, 0.2, 1.0), 0.5);
    EXPECT_EQ (rig->step (0.5, 0.2, 0.0), 0.2);
    EXPECT_NEAR (rig->step (0.5, 0.2, 0.25), 0.275, 1e-15);
    // The ceiling's knee: 0.8 passes unchanged. The anti-aliased stage returns the step's half
    // plus the curve's mean over the step, so a fast step from 0.8 to 3 overshoots 1 for one
    // sample; held, the input settles at the static curve, which is exactly 1 beyond 1.4.
    EXPECT_EQ (rig->step (0.8, 0.0, 1.0), 0.8);
    const double residual3 = 2.2 * 2.2 / 2.0 - 0.2 * 0.2 * (11.0 - 3.0 + 2.348392481493187);
    EXPECT_NEAR (rig->step (3.0, 0.0, 1.0), 3.0 - residual3 / 2.2, 1e-12); // ≈ 2.088
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (rig->step (3.0, 0.0, 1.0), 1.0);
    EXPECT_LT (rig->step (1.2, 0.0, 1.0), 1.0);
    EXPECT_LT (rig->step (1.2, 0.0, 1.0), 1.0);
}
