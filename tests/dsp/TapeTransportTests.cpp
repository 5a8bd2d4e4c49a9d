#include "dsp/TapeTransport.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace kelvane::dsp;

namespace
{
// One channel's transport at a rate with the block values of wear and bias.
struct TransportRig
{
    TransportCoefficients coefficients;
    TransportBlock block;
    TapeTransport transport;
    ChannelGenerators gens;
    double fadeStep;

    TransportRig (double fs, double wear, double bias = 0.5, double slowSpeed = 1.0)
    {
        coefficients.update (fs);
        block.update (wear, bias, slowSpeed);
        fadeStep = 1.0 / (0.005 * fs);
        seedUniforms (gens, 0x12345678u, 0);
    }

    double step (double h, double wowDepth)
    {
        return transport.process (h, wowDepth, fadeStep, coefficients, block, &gens);
    }
};

constexpr float kFixedWow = 0.05f, kFixedWear = 0.15f;
} // namespace

// With the fixed wow, wear and speed the depth is about 0.0117 and the delay swings around its
// nominal 2 + 0.00944·D·fs ≈ 6.9 samples at 44.1 kHz by about ±2 samples.
TEST (TapeTransport, NominalDelayWithTheFixedValues)
{
    auto rig = std::make_unique<TransportRig> (44100.0, kFixedWear);
    const double D = rig->block.depth (kFixedWow);
    EXPECT_NEAR (D, 0.0084375 * 1.3856, 1e-4);
    const double nominal = 2.0 + 0.00944 * D * 44100.0;
    EXPECT_NEAR (nominal, 6.9, 0.05);

    rig->transport.fade = 1.0;
    double sum = 0.0, lowest = 1e9, highest = -1e9;
    const int n = 44100 * 20;
    for (int i = 0; i < n; ++i)
    {
        rig->step (0.0, kFixedWow);
        const double delay = rig->transport.lastDelay;
        sum += delay;
        lowest = std::min (lowest, delay);
        highest = std::max (highest, delay);
    }
    EXPECT_NEAR (sum / n, nominal, 0.2);
    EXPECT_GT (highest - nominal, 1.0);
    EXPECT_LT (highest - nominal, 3.0);
    EXPECT_GT (nominal - lowest, 1.0);
    EXPECT_LT (nominal - lowest, 3.0);
}

// With no wow the fade runs out after 0.005·fs samples and, with no modulation noise either
// (wear 0, bias 0.5), the line is exactly a one-sample delay. With the fixed wear the write side
// still modulates slightly.
TEST (TapeTransport, OneSampleDelayWhenStill)
{
    auto rig = std::make_unique<TransportRig> (44100.0, 0.0);
    rig->transport.fade = 1.0;
    const auto printBefore = rig->gens.print.state;
    double previous = 0.0;
    int fadeEnd = -1;
    for (int i = 0; i < 2000; ++i)
    {
        const double x = static_cast<float> (std::sin (0.01 * i));
        const double y = rig->step (x, 0.0);
        if (fadeEnd < 0 && rig->transport.fade == 0.0)
            fadeEnd = i + 1;
        if (fadeEnd > 0)
        {
            ASSERT_EQ (y, previous) << i;
            ASSERT_EQ (rig->transport.lastDelay, 1.0);
        }
        previous = x;
    }
    EXPECT_EQ (fadeEnd, 221); // ceil(220.5)
    EXPECT_NE (rig->gens.print.state, printBefore); // modulation-noise draws go on

    // Once still, the wow generator is not drawn.
    const auto wowBefore = rig->gens.wow.state;
    rig->step (0.0, 0.0);
    EXPECT_EQ (rig->gens.wow.state, wowBefore);

    auto worn = std::make_unique<TransportRig> (44100.0, kFixedWear);
    double maxError = 0.0;
    previous = 0.0;
    for (int i = 0; i < 2000; ++i)
    {
        const double x = static_cast<float> (std::sin (0.01 * i));
        const double y = worn->step (x, 0.0);
        if (i > 300)
            maxError = std::max (maxError, std::abs (y - previous));
        previous = x;
    }
    EXPECT_GT (maxError, 0.0);
    EXPECT_LT (maxError, 0.01);
}

// Extreme depths at a very high rate are held at 8190 samples, so the read never overtakes the
// write; a depth that is not a number keeps the previous delay.
TEST (TapeTransport, DelayIsLimited)
{
    auto rig = std::make_unique<TransportRig> (768000.0, 1.0, 0.0);
    rig->transport.fade = 1.0;
    double highest = 0.0;
    for (int i = 0; i < 200000; ++i)
    {
        const double y = rig->step (std::sin (0.001 * i), 1.0);
        ASSERT_TRUE (std::isfinite (y));
        highest = std::max (highest, rig->transport.lastDelay);
    }
    EXPECT_EQ (highest, 8190.0);

    const double before = rig->transport.lastDelay;
    const double y = rig->step (0.5, std::nan (""));
    EXPECT_TRUE (std::isfinite (y));
    EXPECT_EQ (rig->transport.lastDelay, before);
}

// Switching the modulation on fades it in over 0.005·fs samples from the one-sample delay.
TEST (TapeTransport, FadeInIsGradual)
{
    auto rig = std::make_unique<TransportRig> (48000.0, kFixedWear);
    ASSERT_EQ (rig->transport.fade, 0.0);
    int steps = 0;
    while (rig->transport.fade < 1.0 && steps < 1000)
    {
        rig->step (0.0, kFixedWow);
        ++steps;
    }
    EXPECT_NEAR (steps, 240, 1); // 240 steps of 1/240, plus one for rounding
}

TEST (TapeTransport, FastSineApproximation)
{
    for (double phase = 0.0; phase < 6.28318; phase += 0.001)
        ASSERT_NEAR (fastSine (phase), std::sin (phase), 0.0011) << phase;
    EXPECT_EQ (fastSine (0.0), 0.0);
}

// The two-lane form gives each lane's scalar result bit for bit: wrapped phases in both lanes, and
// with a lane outside (0, 2π) (zero, negative, beyond a turn, not a number) beside a wrapped one.
TEST (TapeTransport, FastSinePairMatchesScalar)
{
    const auto sameBits = [] (double a, double b) { return std::memcmp (&a, &b, sizeof a) == 0; };
    std::vector<double> phases { 0.0, -1.0, 6.2831853, 7.5, 40.0, std::nan ("") };
    for (double phase = 0.0005; phase < 6.28318; phase += 0.0137)
        phases.push_back (phase);
    for (size_t i = 0; i < phases.size(); ++i)
    {
        const double l = phases[i], r = phases[phases.size() - 1 - i];
        const Lane2 pair = fastSine (Lane2 (l, r));
        ASSERT_TRUE (sameBits (pair.left(), fastSine (l))) << l;
        ASSERT_TRUE (sameBits (pair.right(), fastSine (r))) << r;
    }
}
