#include "dsp/OutputAmp.h"
#include "MixerTestHelpers.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>

using namespace kelvane::dsp;
using namespace kelvane::test::mixer;

namespace
{
constexpr double kRate = 44100.0;

// Left output of a freshly prepared amplifier for a signal with fixed ramp values.
std::vector<double> amplify (const std::vector<float>& x, float autoGain, float amount, double fader, double outComp)
{
    OutputAmp amp;
    amp.prepare (kRate);
    std::vector<double> y (x.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double t[2] = { x[i], -x[i] };
        double o[2];
        amp.process (t, o, autoGain, amount, fader, outComp);
        y[i] = o[0];
    }
    return y;
}

double levelAt1k (const std::vector<double>& y)
{
    return amplitudeAt (y, 1000.0, kRate, y.size() / 2, y.size());
}
} // namespace

TEST (OutputAmp, AudioBandGainIsTheStageGainTimesTheScalings)
{
    const auto x = sine (8820, 1000.0, kRate, 0.01);
    const double expected = OutputAmp::inScale * (69.0 / 14.0) * OutputAmp::outScale;
    EXPECT_NEAR (db (levelAt1k (amplify (x, 1.0f, 0.0f, 1.0, 1.0)) / 0.01), db (expected), 0.02);

    // The fader and the gain-mode compensation multiply the input.
    EXPECT_NEAR (db (levelAt1k (amplify (x, 1.0f, 0.0f, 0.5, 0.8)) / 0.01), db (expected * 0.4), 0.02);
}

// The automatic gain weighs the factor A by the amount S: A·S + (1 − S).
TEST (OutputAmp, AutomaticGainIsWeighedByItsAmount)
{
    struct Case
    {
        float factor, amount;
        double expectedGain;
    };
    const Case cases[] = { { 2.0f, 0.0f, 1.0 }, { 2.0f, 1.0f, 2.0 }, { 2.0f, 0.5f, 1.5 }, { 0.25f, 1.0f, 0.25 },
                           { 0.0f, 1.0f, 0.0 } };
    const auto x = sine (8820, 1000.0, kRate, 0.01);
    const double reference = levelAt1k (amplify (x, 1.0f, 0.0f, 1.0, 1.0));
    for (const auto& c : cases)
        EXPECT_NEAR (levelAt1k (amplify (x, c.factor, c.amount, 1.0, 1.0)) / reference, c.expectedGain, 2e-3)
            << c.factor << " at amount " << c.amount;
}

TEST (OutputAmp, MutedInputGivesSilenceAndTheStatesDecay)
{
    const auto loud = sine (44100, 1000.0, kRate, 0.5);
    for (double y : amplify (loud, 1.0f, 0.0f, 0.0, 1.0))
        ASSERT_EQ (y, 0.0);

    // Mute after a loud passage with a DC offset: the coupling and servo states die away.
    OutputAmp amp;
    amp.prepare (kRate);
    double o[2] = {};
    for (size_t i = 0; i < loud.size(); ++i)
    {
        const double t[2] = { loud[i] + 0.3, loud[i] - 0.3 };
        amp.process (t, o, 1.0f, 0.0f, 1.0, 1.0);
    }
    double tail = 0.0;
    for (int i = 0; i < 10 * 44100; ++i)
    {
        const double t[2] = { loud[(size_t) i % loud.size()], 0.0 };
        amp.process (t, o, 1.0f, 0.0f, 0.0, 1.0);
        if (i >= 9 * 44100)
            tail = std::max ({ tail, std::abs (o[0]), std::abs (o[1]) });
    }
    EXPECT_LT (tail, 1e-4);
}

// Slow overdrive is held at the rails of curve C. (Fast large steps overshoot them by half the
// step, a property of the anti-aliased rail stage.)
TEST (OutputAmp, SlowOverdriveIsHeldAtTheRails)
{
    const auto slow = amplify (sine (44100, 50.0, kRate, 2.0), 1.0f, 0.0f, 1.0, 1.0);
    const auto [lo, hi] = std::minmax_element (slow.begin() + 22050, slow.end());
    const double positiveRail = kRailC.tp + kRailC.a1 + kRailC.a2, negativeRail = kRailC.tn + kRailC.b1 + kRailC.b2;
    EXPECT_LT (*hi, 1.2 * OutputAmp::outScale * positiveRail);
    EXPECT_GT (*lo, -1.2 * OutputAmp::outScale * negativeRail);
    EXPECT_GT (*hi, 0.9 * OutputAmp::outScale * kRailC.tp) << "the stage must reach its rail";
    EXPECT_LT (*lo, -0.9 * OutputAmp::outScale * kRailC.tn);
}

// Through the engine with the tape out.
TEST (OutputAmpEngine, FaderMutesBelowTheBottomAndAddsSixDbAtTheTop)
{
    const auto x = sine (8820, 1000.0, kRate, 0.01);
    Controls unity, top, muted;
    top.outputLevel = 1.0f;
    muted.outputLevel = 0.049f;

    for (float y : render (muted, sine (8820, 1000.0, kRate, 0.9)))
        ASSERT_EQ (y, 0.0f);

    const auto a = render (unity, x);
    const auto b = render (top, x);
    EXPECT_NEAR (db (amplitudeAt (b, 1000.0, kRate, 4410, 8820) / amplitudeAt (a, 1000.0, kRate, 4410, 8820)), 6.0,
                 0.01);
}

// Switching the automatic gain on moves the gain linearly from 1 to the factor over 50 ms.
TEST (OutputAmpEngine, AutoGainToggleRampsLinearlyOver50Ms)
{
    const double rate = 48000.0;
    const int rampLength = (int) std::floor (0.05 * rate);
    const int blockSize = 64, before = 20 * blockSize, total = before + rampLength + 4800;
    const auto x = sine ((size_t) total, 3000.0, rate, 0.01);

    OmbrixDSP toggled, steady;
    for (auto* e : { &toggled, &steady })
    {
        e->autoGainRamp.setTargetValue (2.0f);   // put at its target by the preparation
        Controls c;
        c.sampleRate = rate;
        configure (*e, c);
    }

    std::vector<float> a = x, b = x;
    for (int start = 0; start < total; start += blockSize)
    {
        if (start == before)
            toggled.autoGainAmount.setTargetValue (1.0f);
        const int n = std::min (blockSize, total - start);
        toggled.processBlock (a.data() + start, nullptr, n);
        steady.processBlock (b.data() + start, nullptr, n);
    }

    const float peak = *std::max_element (b.begin() + before, b.end());
    double worst = 0.0;
    for (int i = before - 500; i < total; ++i)
    {
        if (std::abs (b[(size_t) i]) < 0.5f * peak)
            continue;
        const double amount = std::clamp ((double) (i - before + 1) / rampLength, 0.0, 1.0);
        worst = std::max (worst, std::abs ((double) a[(size_t) i] / b[(size_t) i] - (1.0 + amount)));
    }
    EXPECT_LT (worst, 2e-3);
}
