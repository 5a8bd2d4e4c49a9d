#include "dsp/MixerChannel.h"
#include "MixerTestHelpers.h"
#include "dsp/OutputAmp.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>

using namespace kelvane::dsp;
using namespace kelvane::test::mixer;

namespace
{
constexpr double kHostRate = 44100.0;
constexpr int kFactor = 8;
constexpr double kSubRate = kHostRate * kFactor;

// A mixer channel prepared at 44.1 kHz with centred EQ and seeded generators.
struct Channel
{
    MixerChannel mixer;
    ChannelGenerators gens[2];

    Channel (double mixerPot, double gainMode)
    {
        mixer.prepare (kHostRate, kFactor);
        mixer.designTone (0.5, 0.5);
        mixer.snap (mixerPot, gainMode);
        for (int ch = 0; ch < 2; ++ch)
            seedGaussian (gens[ch], 777u, ch);
    }

    // Mixer output of the left channel for the same input on both channels.
    std::vector<double> run (const std::vector<float>& x, double mixerPot, double gainMode, double inputLinear)
    {
        std::vector<double> out (x.size());
        for (size_t i = 0; i < x.size(); ++i)
        {
            const double in[2] = { x[i], x[i] };
            double m[2];
            mixer.process (in, m, mixerPot, gainMode, inputLinear, gens);
            out[i] = m[0];
        }
        return out;
    }
};

// Output of the first stage (a) and of the whole input section (u) for a sine at the sub-sample rate.
struct StageLevels
{
    double first, section, uMax, uMin;
};

StageLevels driveInputSection (double mixerPot, double gainMode, double frequency, double amplitude, double seconds)
{
    MixerInput input;
    input.prepare (kHostRate, kFactor);
    input.snap (mixerPot, gainMode);
    const size_t n = (size_t) (seconds * kSubRate);
    std::vector<double> x (n), a (n), u (n);
    for (size_t i = 0; i < n; ++i)
    {
        x[i] = amplitude * std::sin (2.0 * M_PI * frequency * (double) i / kSubRate);
        const auto s = input.process (0, x[i]);
        a[i] = s.a;
        u[i] = s.u;
    }
    const size_t from = n / 2;   // settled; whole periods of 1 kHz
    return { amplitudeAt (a, frequency, kSubRate, from, n) / amplitude,
             amplitudeAt (u, frequency, kSubRate, from, n) / amplitude,
             *std::max_element (u.begin() + (long) from, u.end()),
             *std::min_element (u.begin() + (long) from, u.end()) };
}
} // namespace

// Above its low-frequency corners the first stage has the gain of the pot network: unity with the
// pot at its bottom (input gain 0.5) rising to about 40 dB at the top.
TEST (MixerInput, FirstStageGainFollowsThePotLaw)
{
    for (double pot : { 0.0, 0.2, 0.389, 0.6, 0.742, 0.9, 1.0 })
    {
        const double expected = inputStageGain (pot);
        const auto levels = driveInputSection (pot, 0.0, 1000.0, 0.01 / expected, 0.2);
        EXPECT_NEAR (db (levels.first), db (expected), 0.01) << "pot " << pot;
    }
    EXPECT_EQ (inputStageGain (0.0), 1.0);
    EXPECT_NEAR (db (inputStageGain (1.0)), 40.14, 0.01);
}

TEST (MixerInput, GainModeRaisesTheSecondStageBy9Point4DbAndOutCompTakesItBack)
{
    MixerInput clean, hot;
    clean.prepare (kHostRate, kFactor);
    hot.prepare (kHostRate, kFactor);
    clean.snap (0.0, 0.0);
    hot.snap (0.0, 1.0);
    EXPECT_NEAR (db (hot.g2 / clean.g2), 9.4, 1e-12);
    EXPECT_NEAR (db (hot.outComp / clean.outComp), -9.4, 1e-12);
    EXPECT_NEAR (hot.g2 * hot.outComp, clean.g2 * clean.outComp, 1e-15);

    // The whole input section at a small level: 9.4 dB apart.
    const auto quiet = driveInputSection (0.0, 0.0, 1000.0, 0.01, 0.1);
    const auto loud = driveInputSection (0.0, 1.0, 1000.0, 0.01, 0.1);
    EXPECT_NEAR (db (loud.section / quiet.section), 9.4, 0.02);
}

// The anti-aliased rail stage returns the mean slope of its curve between two inputs, which can
// overshoot the rails on fast large steps; the section's output still stays within a few volts.
TEST (MixerInput, FullHotDriveStaysBoundedAndClips)
{
    const auto full = driveInputSection (1.0, 1.0, 1000.0, MixerInput::inputScale, 0.05);
    EXPECT_GT (full.uMax, kRailB.tp) << "the second stage must be driven into its rail";
    EXPECT_LT (full.uMin, -kRailB.tn);
    EXPECT_LT (full.uMax, 4.5);
    EXPECT_GT (full.uMin, -4.5);

    const auto small = driveInputSection (1.0, 1.0, 1000.0, 1e-5, 0.05);
    EXPECT_LT (full.section, 0.05 * small.section) << "clipped far below the small-signal gain";
}

// With silence in, every stage stays exactly at zero and the output is the noise floor alone:
// mixerOutScale × sigma × the channel's own Gaussian draws.
TEST (MixerChannel, SilenceGivesExactlyTheNoiseFloorDifferentPerChannel)
{
    Channel c (0.0, 0.0);
    ChannelGenerators reference[2];
    for (int ch = 0; ch < 2; ++ch)
        seedGaussian (reference[ch], 777u, ch);

    const double sigma = 4.926063433495771e-05 / std::sqrt (21823.0 / (0.5 * kHostRate)) / 1.1110919472171013;
    const double expectedSd = MixerTone::mixerOutScale * sigma;
    EXPECT_NEAR (expectedSd, 3.6e-5, 0.05e-5);

    const int n = 44100;
    double sumSq[2] = {}, cross = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double x[2] = { 0.0, 0.0 };
        double m[2];
        c.mixer.process (x, m, 0.0, 0.0, 1.0, c.gens);
        for (int ch = 0; ch < 2; ++ch)
        {
            ASSERT_EQ (m[ch], MixerTone::mixerOutScale * (sigma * reference[ch].gaussian.next()));
            sumSq[ch] += m[ch] * m[ch];
        }
        cross += m[0] * m[1];
    }
    for (double s : sumSq)
        EXPECT_NEAR (std::sqrt (s / n), expectedSd, 0.02 * expectedSd);
    EXPECT_LT (std::abs (cross / std::sqrt (sumSq[0] * sumSq[1])), 0.03) << "left and right must be independent";
}

// inputGain 0 gives inputLinear 0: the pad passes nothing, whatever the input.
TEST (MixerChannel, ZeroInputLinearPassesNothing)
{
    const auto loud = sine (4410, 1000.0, kHostRate, 1.0);
    const std::vector<float> silence (loud.size(), 0.0f);
    Channel a (0.0, 1.0), b (0.0, 1.0);
    EXPECT_EQ (a.run (loud, 0.0, 1.0, 0.0), b.run (silence, 0.0, 1.0, 0.0));
}

TEST (MixerChannel, SmallSineGainFollowsTheGainMode)
{
    const auto x = sine (8820, 1000.0, kHostRate, 0.01);
    Channel clean (0.0, 0.0), hot (0.0, 1.0);
    const auto a = clean.run (x, 0.0, 0.0, 1.0);
    const auto b = hot.run (x, 0.0, 1.0, 1.0);
    EXPECT_NEAR (db (amplitudeAt (b, 1000.0, kHostRate, 4410, 8820) / amplitudeAt (a, 1000.0, kHostRate, 4410, 8820)),
                 9.4, 0.02);
}

// Through the whole engine with the tape out.

// In the audio band every stage is linear at a small level, so the channel's gain is the product of
// the stage gains: input scaling, pot network (unity at the centre), second stage 3.2·G2, the tone
// network, the mixer's output scaling and the output amplifier's scalings with outComp and fader.
TEST (MixerChannelEngine, SmallSignalGainIsTheProductOfTheStageGains)
{
    for (const bool hot : { false, true })
    {
        for (double rate : { 44100.0, 96000.0 })
        {
            Controls c;
            c.sampleRate = rate;
            c.hot = hot;
            const size_t n = (size_t) (0.2 * rate);
            const auto y = render (c, sine (n, 1000.0, rate, 0.01));

            MixerInput input;
            input.prepare (rate, 8);
            input.snap (0.0, hot ? 1.0 : 0.0);
            const double network = ToneNetwork::magnitude (ToneNetwork::analogue (0.488, 0.515), 2.0 * M_PI * 1000.0);
            const double expected = MixerInput::inputScale * 3.2 * input.g2 * network * MixerTone::mixerOutScale
                                    * OutputAmp::inScale * input.outComp * OmbrixDSP::faderGainFor (0.715f) * (69.0 / 14.0)
                                    * OutputAmp::outScale;
            EXPECT_NEAR (db (amplitudeAt (y, 1000.0, rate, n / 2, n) / 0.01), db (expected), 0.01)
                << (hot ? "HOT " : "CLEAN ") << rate << " Hz";
        }
    }
}
TEST (MixerChannelEngine, GainModeStepIsCompensatedAtTheOutput)
{
    const auto x = sine (8820, 1000.0, kHostRate, 0.01);
    Controls clean, hot;
    hot.hot = true;
    const auto a = render (clean, x);
    const auto b = render (hot, x);
    EXPECT_NEAR (db (amplitudeAt (b, 1000.0, kHostRate, 4410, 8820) / amplitudeAt (a, 1000.0, kHostRate, 4410, 8820)),
                 0.0, 0.05);
}

TEST (MixerChannelEngine, DcAtTheInputDoesNotReachTheOutput)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        Controls c;
        c.sampleRate = rate;
        c.inputGain = 0.8f;
        const size_t n = (size_t) (4.0 * rate);
        const auto y = render (c, std::vector<float> (n, 0.5f));
        double mean = 0.0;
        for (size_t i = n - (size_t) rate; i < n; ++i)
            mean += y[i];
        mean /= rate;
        EXPECT_LT (std::abs (mean), 1e-5) << rate << " Hz";
    }
}

TEST (MixerChannelEngine, InputGainZeroGivesTheSameOutputAsSilence)
{
    Controls c;
    c.inputGain = 0.0f;
    c.hot = true;
    const auto loud = render (c, sine (4410, 1000.0, kHostRate, 1.0));
    const auto quiet = render (c, std::vector<float> (4410, 0.0f));
    for (size_t i = 0; i < loud.size(); ++i)
        ASSERT_NEAR (loud[i], quiet[i], 1e-9) << i;
}

TEST (MixerChannelEngine, EqKnobsShapeTheOutputLikeTheNetwork)
{
    struct Case
    {
        float low, high;
        double frequency, expectedDb;
    };
    const auto network = [] (double low, double high, double f) {
        const auto h = ToneNetwork::analogue (ToneNetwork::lowTaper (low), ToneNetwork::highTaper (high));
        return 20.0 * std::log10 (ToneNetwork::magnitude (h, 2.0 * M_PI * f));
    };
    const Case cases[] = { { 0.0f, 0.5f, 100.0, network (0.0, 0.5, 100.0) - network (0.5, 0.5, 100.0) },
                           { 1.0f, 0.5f, 100.0, network (1.0, 0.5, 100.0) - network (0.5, 0.5, 100.0) },
                           { 0.5f, 0.0f, 10000.0, network (0.5, 0.0, 10000.0) - network (0.5, 0.5, 10000.0) },
                           { 0.5f, 1.0f, 10000.0, network (0.5, 1.0, 10000.0) - network (0.5, 0.5, 10000.0) } };
    for (const auto& k : cases)
    {
        const auto x = sine (17640, k.frequency, kHostRate, 0.005);
        Controls flat, shaped;
        shaped.lowGain = k.low;
        shaped.highGain = k.high;
        const auto a = render (flat, x);
        const auto b = render (shaped, x);
        const double change = db (amplitudeAt (b, k.frequency, kHostRate, 8820, 17640)
                                  / amplitudeAt (a, k.frequency, kHostRate, 8820, 17640));
        EXPECT_NEAR (change, k.expectedDb, 0.1) << k.low << "/" << k.high << " at " << k.frequency << " Hz";
    }
}

// Every knob at its loudest and full-scale noise in: the channel clips and stays finite. The rail
// stages overshoot their rails by half of each large step, so the bound is loose: about 3.7 at
// 44.1 kHz and 18 at 96 kHz, where the noise reaches higher frequencies.
TEST (MixerChannelEngine, FullScaleNoiseAtTheLoudestSettingsStaysBounded)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        Controls c;
        c.sampleRate = rate;
        c.inputGain = c.lowGain = c.highGain = c.outputLevel = 1.0f;
        c.hot = true;
        std::vector<float> x ((size_t) rate);
        uint32_t state = 0x1234567u;
        for (auto& v : x)
        {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            v = (float) (int32_t) state / 2147483648.0f;
        }
        const auto y = render (c, x);
        float peak = 0.0f;
        for (float v : y)
        {
            ASSERT_TRUE (std::isfinite (v));
            peak = std::max (peak, std::abs (v));
        }
        EXPECT_GT (peak, 0.5f);
        EXPECT_LT (peak, 25.0f) << rate << " Hz";
    }
}
