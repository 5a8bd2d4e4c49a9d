/*
 * Checks a two-lane oversampling filter chain: the frequency response of each lane, the zero-input
 * shortcut step, clearing, and stepping two chains together. impulseResponse drives one lane with
 * a unit impulse, one process call per oversampled sample, and gainDb evaluates that response at a
 * single frequency. Every test configures the chain with a factor before processing it. The last
 * test steps two cascades with the four-lane functions and compares their results and internal
 * section states bit for bit with copies stepped alone.
 */
#include "dsp/EllipticOSChain2.h"
#include <gtest/gtest.h>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

namespace
{
// Impulse response of one lane of a freshly configured chain, at the oversampled rate.
std::vector<double> impulseResponse (int factor, int lane, size_t length)
{
    EllipticOSChain2<double> chain;
    chain.configure (factor);
    std::vector<double> h (length);
    for (size_t n = 0; n < length; ++n)
    {
        double x[2] = { 0.0, 0.0 };
        // Only the chosen lane gets the impulse and the other stays zero, and process works in
        // place, so x[lane] is read back as the output.
        x[lane] = n == 0 ? 1.0 : 0.0;
        chain.process (x);
        h[n] = x[lane];
    }
    return h;
}

// Gain in dB of an impulse response at frequency f for the sample rate fs.
double gainDb (const std::vector<double>& h, double f, double fs)
{
    // The sum is the response's discrete-time Fourier transform at f, with the phasor advancing by
    // e^(-j2πf/fs) per sample; at f = fs/4 the phasor cycles through 1, -j, -1, j.
    const auto step = std::polar (1.0, -2.0 * M_PI * f / fs);
    std::complex<double> sum, phasor = 1.0;
    for (size_t n = 0; n < h.size(); ++n, phasor *= step)
        sum += h[n] * phasor;
    // A sum of exactly zero gives log10(0), which is minus infinity.
    return 20.0 * std::log10 (std::abs (sum));
}

struct ChainCase
{
    double hostRate;
    int factor;
    // The highest frequency in Hz at which pass-band flatness is checked.
    double passEdge;
};
} // namespace

class OversamplingChain : public testing::TestWithParam<ChainCase>
{
};

TEST_P (OversamplingChain, UnityAtDcFlatPassBandAndStopBandAtHalfTheHostRate)
{
    const auto c = GetParam();
    // The filter runs at the oversampled rate, so 44100 × 8 gives 352800 Hz.
    const double subRate = c.hostRate * c.factor;

    for (int lane = 0; lane < 2; ++lane)
    {
        // Each response is 16384 samples long.
        const auto h = impulseResponse (c.factor, lane, 1 << 14);
        ASSERT_LT (std::abs (h.back()), 1e-12) << "the response must have died out for the sums to be exact";

        double dc = 0.0;
        for (double v : h)
            dc += v;
        // The gain at DC is the plain sum of the impulse response.
        EXPECT_NEAR (dc, 1.0, 1e-5);

        // A 0.05 dB ripple design; the nine-digit coefficients add a few millionths of a dB.
        for (int k = 1; k * 100.0 <= c.passEdge; ++k)
            ASSERT_NEAR (gainDb (h, k * 100.0, subRate), 0.0, 0.0501) << k * 100 << " Hz";

        // The stop band is stepped in 500 Hz from half the host rate to half the oversampled rate;
        // for 44100 × 8 that is 309 frequencies from 22050 Hz.
        for (double f = c.hostRate / 2.0; f < subRate / 2.0; f += 500.0)
            ASSERT_LT (gainDb (h, f, subRate), -59.0) << f << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, OversamplingChain,
                          testing::Values (ChainCase { 44100.0, 8, 19000.0 }, ChainCase { 96000.0, 4, 24000.0 }),
                          [] (const testing::TestParamInfo<ChainCase>& info) {
                              // The names come out as "F8at44100" and "F4at96000".
                              return "F" + std::to_string (info.param.factor) + "at" + std::to_string ((int) info.param.hostRate);
                          });

TEST (OversamplingChain, ZeroInsertionStepMatchesAFullStepOnZero)
{
    EllipticOSChain2<double> full, reduced;
    full.configure (8);
    reduced.configure (8);

    for (int n = 0; n < 400; ++n)
    {
        double a[2] = { 0.0, 0.0 }, b[2] = { 0.0, 0.0 };
        // Input arrives on every eighth sample with zeros in between, as in zero-stuffed
        // upsampling, and processZero stands in for process only on those zero samples.
        if (n % 8 == 0)
        {
            a[0] = b[0] = std::sin (0.37 * n);
            a[1] = b[1] = std::cos (0.11 * n);
            full.process (a);
            reduced.process (b);
        }
        else
        {
            full.process (a);
            reduced.processZero (b);
        }
        // Exact equality is required, so the shortcut must round exactly as the full step does.
        ASSERT_EQ (a[0], b[0]);
        ASSERT_EQ (a[1], b[1]);
    }
}

TEST (OversamplingChain, ClearingKeepsTheCoefficientsAndSilenceThenGivesExactZeros)
{
    EllipticOSChain2<double> chain;
    chain.configure (4);
    for (int n = 0; n < 1000; ++n)
    {
        double x[2] = { std::sin (0.3 * n), -std::sin (0.7 * n) };
        chain.process (x);
    }

    // After clear, zero input must give exact zeros on both step kinds, which holds only if every
    // state is zeroed.
    chain.clear();
    for (int n = 0; n < 1000; ++n)
    {
        double x[2] = { 0.0, 0.0 };
        if (n % 4 == 0)
            chain.process (x);
        else
            chain.processZero (x);
        ASSERT_EQ (x[0], 0.0);
        ASSERT_EQ (x[1], 0.0);
    }

    // Still the 4x filter: the impulse response of a cleared chain equals a fresh one.
    const auto fresh = impulseResponse (4, 0, 64);
    // Matching a fresh chain's response bit for bit shows that clear left the factor-4
    // coefficients in place.
    for (size_t n = 0; n < fresh.size(); ++n)
    {
        double x[2] = { n == 0 ? 1.0 : 0.0, 0.0 };
        chain.process (x);
        ASSERT_EQ (x[0], fresh[n]);
    }
}

// Two cascades stepped as four lanes (the engine's wider builds) give each cascade's own fused
// two-lane results and states bit for bit (the same fused operations per lane), for both factors,
// for up- and down-sampling, from states well away from zero.
TEST (OversamplingChain, TwoCascadesSteppedTogetherMatchEachAlone)
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (! (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma")))
        GTEST_SKIP() << "the four-lane form needs AVX2 and FMA";
#else
    GTEST_SKIP() << "the four-lane form is the x86 wider builds' (AVX2 and FMA)";
#endif

    using kelvane::dsp::Lane2;
    for (int factor : { 4, 8 })
    {
        EllipticOSChain2<double> a, b;
        a.configure (factor);
        b.configure (factor);
        // The generator is a 32-bit linear congruential one that wraps modulo 2^32; next maps its
        // state into [-0.5, 0.5).
        uint32_t s = 99u;
        const auto next = [&s] {
            s = s * 1664525u + 1013904223u;
            return static_cast<double> (s) / 4294967296.0 - 0.5;
        };
        // Eight slots cover the larger factor. The warm-up outputs are discarded; the warm-up only
        // moves the states away from zero.
        Lane2 warmUp[8];
        for (int n = 0; n < 200; ++n)
        {
            a.upsample ({ next(), next() }, warmUp, factor);
            b.upsample ({ next(), next() }, warmUp, factor);
        }

        for (int n = 0; n < 50; ++n)
        {
            // The copies are taken before stepping, so each pair starts from the same state.
            auto aloneA = a, aloneB = b;
            const Lane2 xa (next(), next()), xb (next(), next());
            Lane2 outA[8], outB[8], expectA[8], expectB[8];
            kelvane::dsp::upsampleTwoAvx (a, xa, outA, b, xb, outB, factor);
            aloneA.upsample<true> (xa, expectA, factor);
            aloneB.upsample<true> (xb, expectB, factor);
            for (int j = 0; j < factor; ++j)
                for (int lane = 0; lane < 2; ++lane)
                {
                    EXPECT_EQ (outA[j][lane], expectA[j][lane]) << "up, factor " << factor << ", step " << n;
                    EXPECT_EQ (outB[j][lane], expectB[j][lane]) << "up, factor " << factor << ", step " << n;
                }

            Lane2 yA, yB;
            // Downsampling is fed the upsampled blocks, so each step checks a full up-and-down
            // round trip.
            kelvane::dsp::downsampleTwoAvx (a, outA, yA, b, outB, yB, factor);
            const Lane2 expectYA = aloneA.downsample<true> (expectA, factor), expectYB = aloneB.downsample<true> (expectB, factor);
            for (int lane = 0; lane < 2; ++lane)
            {
                EXPECT_EQ (yA[lane], expectYA[lane]) << "down, factor " << factor << ", step " << n;
                EXPECT_EQ (yB[lane], expectYB[lane]) << "down, factor " << factor << ", step " << n;
            }
            // The section states are compared after both directions, so any difference carries
            // into the next step.
            for (int k = 0; k < EllipticOSChain2<double>::kMaxSections; ++k)
                for (int lane = 0; lane < 2; ++lane)
                {
                    ASSERT_EQ (a.s1[k][lane], aloneA.s1[k][lane]);
                    ASSERT_EQ (a.s2[k][lane], aloneA.s2[k][lane]);
                    ASSERT_EQ (b.s1[k][lane], aloneB.s1[k][lane]);
                    ASSERT_EQ (b.s2[k][lane], aloneB.s2[k][lane]);
                }
        }
    }
}
