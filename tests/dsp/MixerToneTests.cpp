/*
 * Tests the tone stage in two layers: the analogue network's gain for given pot positions, and the
 * digital filter that MixerTone designs from it. Pots pass through the low and high tapers before
 * the network is built, so every case here is given in pot positions. The helpers evaluate both
 * transfer functions at one frequency, which lets the digital filter be checked point by point
 * against the analogue one. MixerTone is always prepared with a rate and factor before design is
 * called.
 */
#include "dsp/MixerTone.h"
#include <gtest/gtest.h>
#include <cmath>
#include <complex>

using namespace kelvane::dsp;

namespace
{
double networkDb (double lowPot, double highPot, double f)
{
    const auto h = ToneNetwork::analogue (ToneNetwork::lowTaper (lowPot), ToneNetwork::highTaper (highPot));
    return 20.0 * std::log10 (ToneNetwork::magnitude (h, 2.0 * M_PI * f));
}

// Cubic over cubic in s; the tests call it at s = jΩ on the imaginary axis.
std::complex<double> analogueResponse (const ToneNetwork::Analogue& h, std::complex<double> s)
{
    return (h.n3 * s * s * s + h.n2 * s * s + h.n1 * s + h.n0) / (h.d3 * s * s * s + h.d2 * s * s + h.d1 * s + h.d0);
}

// a0 is taken as 1; omegaT is radians per sample at the oversampled rate.
std::complex<double> digitalResponse (const MixerTone& t, double omegaT)
{
    const auto zi = std::polar (1.0, -omegaT);
    return (t.b0 + t.b1 * zi + t.b2 * zi * zi + t.b3 * zi * zi * zi)
           / (1.0 + t.a1 * zi + t.a2 * zi * zi + t.a3 * zi * zi * zi);
}
} // namespace

TEST (MixerTone, NetworkGainAtTheCentreAndTheEnds)
{
    struct Case
    {
        double lowPot, highPot, frequency, expectedDb, tolerance;
    };
    const Case cases[] = {
        { 0.5, 0.5, 100.0, -0.19215, 5e-5 },   // nearly flat with both pots centred
        { 0.5, 0.5, 10000.0, 0.23647, 5e-5 },
        { 0.0, 0.0, 100.0, -9.5, 0.25 },       // about ±10 dB of shelving each way
        { 0.0, 0.0, 10000.0, -10.4, 0.25 },
        { 1.0, 1.0, 100.0, 9.5, 0.25 },
        { 1.0, 1.0, 10000.0, 10.4, 0.25 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (networkDb (c.lowPot, c.highPot, c.frequency), c.expectedDb, c.tolerance)
            << c.lowPot << ", " << c.highPot << " at " << c.frequency << " Hz";

    // Each knob acts on its own band: the bass pot hardly moves 10 kHz, the treble pot 100 Hz.
    EXPECT_NEAR (networkDb (0.0, 0.5, 10000.0), networkDb (0.5, 0.5, 10000.0), 0.5);
    EXPECT_NEAR (networkDb (0.5, 1.0, 100.0), networkDb (0.5, 0.5, 100.0), 0.5);
}

TEST (MixerTone, TapersMeetAtTheCentreAndSpanTheirPots)
{
    // Exact equality: these centre values are the same ones the engine tests pass to
    // ToneNetwork::analogue for centred EQ.
    EXPECT_EQ (ToneNetwork::lowTaper (0.5), 0.488);
    EXPECT_EQ (ToneNetwork::highTaper (0.5), 0.515);
    EXPECT_EQ (ToneNetwork::lowTaper (0.0), 0.0);
    EXPECT_EQ (ToneNetwork::highTaper (0.0), 0.0);
    EXPECT_NEAR (ToneNetwork::lowTaper (1.0), 1.0, 1e-15);
    EXPECT_NEAR (ToneNetwork::highTaper (1.0), 1.0, 1e-15);
}

// The digital filter is the bilinear image of the inverted analogue network: at every frequency
// it equals −H at the pre-warped analogue frequency 2K·tan(ωT/2).
TEST (MixerTone, DigitalFilterIsTheInvertedBilinearImageOfTheNetwork)
{
    struct Case
    {
        double hostRate;
        int factor;
        double lowPot, highPot;
    };
    const Case cases[] = {
        { 44100.0, 8, 0.5, 0.5 }, { 44100.0, 8, 0.0, 1.0 }, { 48000.0, 8, 1.0, 0.0 },
        { 96000.0, 4, 0.3, 0.8 }, { 192000.0, 4, 0.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        MixerTone tone;
        tone.prepare (c.hostRate, c.factor);
        tone.design (c.lowPot, c.highPot);
        // The filter runs at the oversampled rate, for example 44100 × 8 = 352800 Hz, so this is
        // also the bilinear constant K.
        const double k = c.hostRate * c.factor;
        const auto h = ToneNetwork::analogue (ToneNetwork::lowTaper (c.lowPot), ToneNetwork::highTaper (c.highPot));

        for (double f : { 0.0, 20.0, 100.0, 1000.0, 5000.0, 10000.0, 20000.0 })
        {
            const double omegaT = 2.0 * M_PI * f / k;
            // Negated because the stage inverts. At 1 kHz and 352.8 kHz, 2K·tan(ωT/2) differs from
            // 2π·1000 by only about 0.003 %, so pre-warping matters mainly near 20 kHz.
            const auto expected = -analogueResponse (h, { 0.0, 2.0 * k * std::tan (omegaT / 2.0) });
            const auto actual = digitalResponse (tone, omegaT);
            // Relative error, so the check stays equally strict at boosted and cut frequencies.
            EXPECT_NEAR (std::abs (actual - expected) / std::abs (expected), 0.0, 1e-7)
                << c.hostRate << " Hz, pots " << c.lowPot << "/" << c.highPot << ", " << f << " Hz";
        }
    }
}

TEST (MixerTone, RedesignsForANewRateEvenWithTheSamePots)
{
    MixerTone tone;
    tone.prepare (44100.0, 8);
    tone.design (0.2, 0.7);
    const double b0At44k = tone.b0;

    tone.prepare (96000.0, 4);
    tone.design (0.2, 0.7);
    // The design must use the rate from the latest prepare and keep nothing from the earlier one,
    // as the comparison with a fresh object shows.
    EXPECT_NE (tone.b0, b0At44k);

    MixerTone fresh;
    fresh.prepare (96000.0, 4);
    fresh.design (0.2, 0.7);
    EXPECT_EQ (tone.b0, fresh.b0);
    EXPECT_EQ (tone.a3, fresh.a3);
}
