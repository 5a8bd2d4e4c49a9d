#include "dsp/Filters.h"
#include "dsp/OmbrixDSP.h"
#include "dsp/Random.h"
#include "support/EngineFixture.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

using namespace kelvane::dsp;
using namespace kelvane::test;

TEST (Generators, XorshiftAndSplitMixGiveTheirPublishedSequences)
{
    Xorshift32 x;
    x.seed (1);
    x.next();
    EXPECT_EQ (x.state, 270369u);
    x.seed (0);
    EXPECT_EQ (x.state, kDefaultSeed) << "a zero state would stick at zero";

    EXPECT_EQ (splitMix64 (0), 0xE220A8397B1DCDAFull);

    // A draw is the state as a signed integer, scaled in single precision.
    Xorshift32 y;
    y.seed (0x80000000u);
    const double v = y.next();
    EXPECT_EQ (v, (double) ((float) (int32_t) y.state * 0x1.0p-31f));
    EXPECT_GE (v, -1.0);
    EXPECT_LT (v, 1.0);
}

// The single-precision conversion rounds the 64 largest states up to 2^31, so a uniform draw
// reaches +1 exactly; nothing may clamp it, or the random sequence would no longer be the exact one.
TEST (Generators, XorshiftDrawsAtTheEndsOfTheRange)
{
    // The state that steps to `next` (each xorshift is undone by repeating it).
    auto previousState = [] (uint32_t s) {
        auto undoLeft = [] (uint32_t y, int k) { uint32_t x = y; for (int i = 0; i < 32 / k; ++i) x = y ^ (x << k); return x; };
        auto undoRight = [] (uint32_t y, int k) { uint32_t x = y; for (int i = 0; i < 32 / k; ++i) x = y ^ (x >> k); return x; };
        return undoLeft (undoRight (undoLeft (s, 5), 17), 13);
    };
    const struct { uint32_t next; double draw; } cases[] = {
        { 0x80000000u, -1.0 },
        { 0x7FFFFFFFu, 1.0 },
        { 0x7FFFFFC0u, 1.0 },                   // halfway between two floats: rounds to the even 2^31
        { 0x7FFFFFBFu, 1.0 - 0x1.0p-24 },
        { 0xFFFFFFFFu, -0x1.0p-31 },
        { 0x00000003u, 3.0 * 0x1.0p-31 },
    };
    for (const auto& c : cases)
    {
        Xorshift32 x;
        x.state = previousState (c.next);
        EXPECT_EQ (x.next(), c.draw) << std::hex << c.next;
        EXPECT_EQ (x.state, c.next);
    }
}

TEST (Generators, GaussianHandsOutItsSpareBeforeDrawingAgain)
{
    Gaussian g;
    g.seed (splitMix64 (42));
    const auto before = g.state;
    const double first = g.next();
    const auto afterFirst = g.state;
    const double second = g.next();
    EXPECT_NE (before, afterFirst);
    EXPECT_EQ (g.state, afterFirst) << "the spare must not draw";
    EXPECT_NE (first, second);

    // Statistics of many draws: zero mean, unit variance.
    double sum = 0.0, sumSq = 0.0;
    const int n = 200000;
    for (int i = 0; i < n; ++i)
    {
        const double v = g.next();
        sum += v;
        sumSq += v * v;
    }
    EXPECT_NEAR (sum / n, 0.0, 0.01);
    EXPECT_NEAR (sumSq / n, 1.0, 0.02);
}

TEST (Generators, EveryChannelAndRoleHasItsOwnState)
{
    ChannelGenerators g[2];
    for (int ch = 0; ch < 2; ++ch)
    {
        seedUniforms (g[ch], 0x9E3779B9u, ch);   // the right noise mask makes the right noise state 0
        seedGaussian (g[ch], 0x9E3779B9u, ch);
    }
    EXPECT_EQ (g[0].noise.state, 0x9E3779B9u);
    EXPECT_EQ (g[1].noise.state, kDefaultSeed) << "a state of 0 is replaced";
    EXPECT_EQ (g[0].drift.state, 0x9E3779B9u ^ 0x85EBCA6Bu);
    EXPECT_EQ (g[1].wow.state, 0x9E3779B9u ^ 0x3C6EF372u);
    EXPECT_EQ (g[0].gaussian.state, splitMix64 ((uint64_t) (0x9E3779B9u ^ 0x510E527Fu)));
    EXPECT_EQ (g[1].gaussian.state, splitMix64 ((uint64_t) (0x9E3779B9u ^ 0x9B05688Cu)));
}

TEST (Frame, OversamplingFactorFollowsTheRate)
{
    for (auto [rate, factor] : { std::pair { 22050.0, 8 }, { 44100.0, 8 }, { 60000.0, 8 }, { 60001.0, 4 },
                                 { 88200.0, 4 }, { 192000.0, 4 } })
    {
        OmbrixDSP engine;
        engine.prepare (rate);
        EXPECT_EQ (engine.osFactor, factor) << rate;
    }
}

TEST (Frame, FaderLaw)
{
    EXPECT_EQ (OmbrixDSP::faderGainFor (0.049f), 0.0);
    EXPECT_NEAR (OmbrixDSP::faderGainFor (0.05f), std::pow (10.0, -3.0), 1e-9);
    EXPECT_NEAR (OmbrixDSP::faderGainFor (0.715f), 1.0, 1e-7);
    EXPECT_NEAR (OmbrixDSP::faderGainFor (1.0f), std::pow (10.0, 6.0 / 20.0), 1e-9);
}

TEST (Frame, BlockSmoothersTakeOneExactStepPerBlock)
{
    const double rate = 48000.0;
    OmbrixDSP engine;
    engine.prepare (rate);
    StereoSignal silence (0);
    engine.processBlock (static_cast<float*> (nullptr), nullptr, 0);   // consumes the snap
    ASSERT_DOUBLE_EQ (engine.eqLowPotValue(), 0.5);

    engine.lowGain = 1.0f;
    engine.processBlock (static_cast<float*> (nullptr), nullptr, 0);
    EXPECT_EQ (engine.eqLowPotValue(), 0.5) << "an empty block leaves the block smoothers alone";

    const double c = 1.0 - std::exp (-1.0 / (0.02 * rate));
    std::vector<float> l (100, 0.0f), r (100, 0.0f);
    engine.processBlock (l.data(), r.data(), 100);
    EXPECT_NEAR (engine.eqLowPotValue(), 0.5 + (1.0 - std::pow (1.0 - c, 100.0)) * 0.5, 1e-15);
}

TEST (Frame, SameSeedSameOutputAndDifferentSeedsDiffer)
{
    const auto input = testSignal (20000, 44100.0);
    auto render = [&] (uint32_t seed) {
        OmbrixDSP engine;
        engine.seed = seed;
        engine.prepare (44100.0);
        return run (engine, input, 256);
    };
    const auto a = render (1234), b = render (1234), c = render (99);
    EXPECT_EQ (maxAbsDifference (a, b), 0.0);
    EXPECT_GT (maxAbsDifference (a, c), 0.0) << "the noise sources follow the seed";
}

TEST (Frame, EmptyBlocksAndBlockSizesDoNotChangeTheOutputOfAStaticSetting)
{
    const auto input = testSignal (8192, 48000.0);
    OmbrixDSP a, b;
    a.prepare (48000.0);
    b.prepare (48000.0);
    a.processBlock (static_cast<float*> (nullptr), nullptr, 0);
    const auto outA = run (a, input, 512);
    const auto outB = run (b, input, 512);
    EXPECT_EQ (maxAbsDifference (outA, outB), 0.0);
}

TEST (Frame, NonFiniteInputIsReadAsSilence)
{
    auto input = testSignal (4096, 44100.0);
    auto poisoned = input;
    auto zeroed = input;
    const float bad[] = { std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN() };
    for (size_t k = 0; k < 3; ++k)
    {
        poisoned.left[1000 + 7 * k] = bad[k];
        poisoned.right[2000 + 5 * k] = bad[k];
        zeroed.left[1000 + 7 * k] = 0.0f;
        zeroed.right[2000 + 5 * k] = 0.0f;
    }
    OmbrixDSP a, b;
    a.prepare (44100.0);
    b.prepare (44100.0);
    EXPECT_EQ (maxAbsDifference (run (a, poisoned), run (b, zeroed)), 0.0);
}

TEST (Frame, HugeInputNeverReachesTheOutputAsNonFiniteAndTheEngineRecovers)
{
    OmbrixDSP engine;
    engine.prepare (44100.0);
    auto input = testSignal (44100, 44100.0);
    for (size_t i = 1000; i < 1010; ++i)
        input.left[i] = input.right[i] = (i % 2 == 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::max();
    const auto out = run (engine, input);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i])) << i;
    EXPECT_GT (rms (out.left, 30000), 1e-3) << "audio keeps flowing after the bad input";
}

namespace
{
// Loud but finite input, at every kind of setting: the output stays finite and within what the
// output amplifier's swing allows, and once a burst is over the circuit lets go of it, the output
// falling back to the channel's floor. Each rail stage's anti-aliased output overshoots its rail
// by half of each step, and driven hard enough the feedback around the stages (servos, the output
// amplifier's low-passes, the first stage's capacitors) used to turn around and run away to
// infinity, with peaks of 1e26 lingering after the burst; and a far too loud input charged the
// input's coupling capacitor to its own level, so the circuit stayed silent long after the input.
void expectLoudInputGivesFiniteBoundedOutputThatDiesAway (double rate)
{
    // |f| of the output amplifier's curve within its swing (at most 29.1) through its coupling.
    constexpr double kOutputBound = 40.0;
    // After the loudest bursts the circuit needs up to about 2.2 s to come out of its rails
    // (full-scale DC alone takes 0.9 s); from 2.5 s on the output is at the floor.
    constexpr double kBurstSeconds = 0.25, kSilenceSeconds = 3.0, kFloorAfterSeconds = 2.5, kFloor = 0.01;

    struct Setting
    {
        const char* name;
        std::function<void (OmbrixDSP&)> apply;
    };
    const Setting settings[] = {
        { "defaults", [] (OmbrixDSP&) {} },
        { "HOT, full input gain, auto gain, tape out",
          [] (OmbrixDSP& e) {
              e.gainMode = true;
              e.inputGain = 1.0f;
              e.autoGain = true;
              e.tapeIn = false;
          } },
        { "CLEAN, full input gain, tape out",
          [] (OmbrixDSP& e) {
              e.inputGain = 1.0f;
              e.tapeIn = false;
          } },
        { "HOT, everything up, tape in",
          [] (OmbrixDSP& e) {
              e.gainMode = true;
              e.inputGain = e.lowGain = e.highGain = e.outputLevel = 1.0f;
          } },
        { "HOT, everything up, tape out",
          [] (OmbrixDSP& e) {
              e.gainMode = true;
              e.inputGain = e.lowGain = e.highGain = e.outputLevel = 1.0f;
              e.tapeIn = false;
          } },
        { "CLEAN, full input and output, bass down, treble up, auto gain, tape in",
          [] (OmbrixDSP& e) {
              e.inputGain = e.highGain = e.outputLevel = 1.0f;
              e.lowGain = 0.0f;
              e.autoGain = true;
          } },
    };

    // Bursts by sample index and rate (the right channel 7 samples later).
    struct Input
    {
        const char* name;
        std::function<double (double n, double rate)> x;
    };
    const auto sine = [] (double amplitude, double hz) {
        return [=] (double n, double r) { return amplitude * std::sin (2.0 * M_PI * hz * n / r); };
    };
    const Input inputs[] = {
        { "2.3 kHz at 600", sine (600.0, 2300.0) },
        { "2.3 kHz at 1000", sine (1000.0, 2300.0) },
        { "2.3 kHz at integer scale", sine (32767.0, 2300.0) },
        { "15 kHz at 1e6", sine (1e6, 15000.0) },
        { "2.3 kHz swept from 1e2 to 1e30",
          [] (double n, double r) {
              return std::pow (10.0, 2.0 + 28.0 * n / (kBurstSeconds * r)) * std::sin (2.0 * M_PI * 2300.0 * n / r);
          } },
        { "DC at 1000", [] (double, double) { return 1000.0; } },
        { "DC at -1e30", [] (double, double) { return -1e30; } },
        { "largest float at Nyquist", [] (double n, double) { return std::fmod (n, 2.0) < 1.0 ? 3.4e38 : -3.4e38; } },
        { "noise at 1e4",
          [] (double n, double) {
              auto s = static_cast<uint32_t> (n) * 2654435761u + 1u;
              s ^= s << 13;
              s ^= s >> 17;
              s ^= s << 5;
              return 1e4 * static_cast<double> (static_cast<int32_t> (s)) / 2147483648.0;
          } },
    };

    const auto burst = static_cast<size_t> (kBurstSeconds * rate);
    const auto total = burst + static_cast<size_t> (kSilenceSeconds * rate);
    const auto floorFrom = burst + static_cast<size_t> (kFloorAfterSeconds * rate);
    for (const auto& setting : settings)
        for (const auto& input : inputs)
        {
            SCOPED_TRACE (std::to_string (static_cast<int> (rate)) + " Hz, " + setting.name + ", " + input.name);
            OmbrixDSP engine;
            setting.apply (engine);
            engine.updateAutoGainTargets();
            engine.prepare (rate);

            StereoSignal signal (total);
            for (size_t i = 0; i < burst; ++i)
            {
                signal.left[i] = static_cast<float> (input.x (static_cast<double> (i), rate));
                signal.right[i] = static_cast<float> (input.x (static_cast<double> (i + 7), rate));
            }
            for (size_t start = 0; start < total; start += 512)
            {
                engine.updateAutoGainTargets();
                engine.processBlock (signal.left.data() + start, signal.right.data() + start,
                                     static_cast<int> (std::min<size_t> (512, total - start)));
            }

            double peak = 0.0, peakAfter = 0.0;
            int nonFinite = 0;
            for (size_t i = 0; i < total; ++i)
                for (const float y : { signal.left[i], signal.right[i] })
                {
                    if (! std::isfinite (y))
                    {
                        ++nonFinite;
                        continue;
                    }
                    peak = std::max (peak, static_cast<double> (std::abs (y)));
                    if (i >= floorFrom)
                        peakAfter = std::max (peakAfter, static_cast<double> (std::abs (y)));
                }
            EXPECT_EQ (nonFinite, 0);
            EXPECT_LT (peak, kOutputBound);
            EXPECT_LT (peakAfter, kFloor) << "still sounding " << kFloorAfterSeconds << " s after the burst";
        }
}
} // namespace

TEST (Frame, LoudInputGivesFiniteBoundedOutputThatDiesAwayAt44k1) { expectLoudInputGivesFiniteBoundedOutputThatDiesAway (44100.0); }
TEST (Frame, LoudInputGivesFiniteBoundedOutputThatDiesAwayAt96k) { expectLoudInputGivesFiniteBoundedOutputThatDiesAway (96000.0); }

TEST (Frame, NullRightChannelIsSilenceAndIsNotWritten)
{
    const auto input = testSignal (4096, 44100.0);
    OmbrixDSP a, b;
    a.prepare (44100.0);
    b.prepare (44100.0);

    auto leftOnly = input.left;
    a.processBlock (leftOnly.data(), nullptr, (int) leftOnly.size());

    StereoSignal withSilentRight (input.size());
    withSilentRight.left = input.left;
    const auto reference = run (b, withSilentRight, (int) input.size());
    EXPECT_EQ (leftOnly, reference.left);
}

TEST (Frame, ResetGivesTheSameOutputAsAFreshPreparation)
{
    const auto warmUp = testSignal (10000, 44100.0, 0.8f);
    const auto input = testSignal (10000, 44100.0);
    OmbrixDSP used, fresh;
    used.seed = fresh.seed = 777;
    used.prepare (44100.0);
    run (used, warmUp);
    used.reset();
    fresh.prepare (44100.0);
    EXPECT_EQ (maxAbsDifference (run (used, input), run (fresh, input)), 0.0);
}

TEST (Frame, BypassFadesToTheDryInputAndResumesFromClearedState)
{
    const double rate = 44100.0;
    OmbrixDSP engine;
    engine.prepare (rate);
    const auto loud = testSignal (22050, rate, 0.9f);
    run (engine, loud);

    engine.bypass = true;
    const auto input = testSignal (4410, rate);
    const auto out = run (engine, input, 441);
    // 5 ms smoother: below 0.0001 after about 9 time constants, well inside 100 ms.
    for (size_t i = 2205; i < out.size(); ++i)
    {
        ASSERT_EQ (out.left[i], input.left[i]) << i;
        ASSERT_EQ (out.right[i], input.right[i]) << i;
    }
    EXPECT_LT (engine.bypassMixValue(), 0.0001);
    EXPECT_TRUE (engine.clearOnResume);

    // Back in: the first block clears every state, so no tail of the loud signal comes back.
    engine.bypass = false;
    StereoSignal silence (4410);
    const auto resumed = run (engine, silence, 4410);
    EXPECT_FALSE (engine.clearOnResume);
    EXPECT_LT (rms (resumed.left), 1e-3);
    EXPECT_LT (rms (resumed.right), 1e-3);
}
