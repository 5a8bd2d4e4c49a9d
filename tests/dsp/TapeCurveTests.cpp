#include "dsp/TapeCurveV2.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <vector>

using kelvane::dsp::TapeCurveV2;

namespace
{
double closedForm (double v, double M, double fc)
{
    return v / std::pow (1.0 + std::pow (std::abs (v / M), fc), 1.0 / fc);
}

struct Shape
{
    double fc, M;
};
} // namespace

// The table evaluation follows the closed form over nine decades, for the fixed shape and for the
// extremes the bias control can reach.
TEST (TapeCurve, TableMatchesClosedForm)
{
    for (const Shape shape : { Shape { 2.2, 0.45 }, Shape { 1.65, 0.333 }, Shape { 2.5, 0.405 } })
    {
        TapeCurveV2 curve;
        curve.fcBuild (shape.fc);
        double worst = 0.0;
        for (double lg = -6.0; lg <= 3.0; lg += 0.001)
        {
            const double v = std::pow (10.0, lg);
            const double expected = closedForm (v, shape.M, shape.fc);
            const double got = curve.evaluate (v, shape.M, 1.0 / shape.M);
            worst = std::max (worst, std::abs (got - expected) / std::abs (expected));
        }
        EXPECT_LT (worst, 1e-9) << "fc " << shape.fc;
    }
}

TEST (TapeCurve, ExactlyOddAndZeroAtZero)
{
    TapeCurveV2 curve;
    curve.fcBuild (2.2);
    const double invM = 1.0 / 0.45;
    for (double v : { 1e-300, 1e-9, 0.004, 0.3, 0.45, 0.449999, 1.0, 7.5, 1e6 })
        EXPECT_EQ (curve.evaluate (-v, 0.45, invM), -curve.evaluate (v, 0.45, invM)) << v;
    EXPECT_EQ (curve.evaluate (0.0, 0.45, invM), 0.0);
    // A subnormal input lands in the last octave and comes back practically unchanged.
    const double tiny = 4.9e-320;
    EXPECT_NEAR (curve.evaluate (tiny, 0.45, invM) / tiny, 1.0, 1e-12);
}

TEST (TapeCurve, SaturatesAtTheLastOctave)
{
    TapeCurveV2 curve;
    curve.fcBuild (2.2);
    const double M = 0.45;
    const double big = std::ldexp (M, 40);
    // w ≈ −1 gives g ≈ 1: the output is the ceiling within the fit's accuracy, and the same for
    // every input beyond (the octave index stays at 40).
    const double atLimit = curve.evaluate (big, M, 1.0 / M);
    EXPECT_NEAR (atLimit, M, 1e-12);
    for (double v : { 4.0 * big, 1e300, HUGE_VAL })
    {
        EXPECT_NEAR (curve.evaluate (v, M, 1.0 / M), atLimit, 1e-15) << v;
        EXPECT_EQ (curve.evaluate (-v, M, 1.0 / M), -curve.evaluate (v, M, 1.0 / M)) << v;
    }
}

TEST (TapeCurve, RebuildsOnlyForANewShape)
{
    TapeCurveV2 curve;
    EXPECT_TRUE (curve.needsBuild (2.2));
    curve.fcBuild (2.2);
    EXPECT_FALSE (curve.needsBuild (2.2));
    EXPECT_TRUE (curve.needsBuild (std::nextafter (2.2, 3.0)));
    EXPECT_EQ (curve.octave[0], 1.0);
    EXPECT_EQ (curve.octave[40], std::exp2 (-40.0 * 2.2));
}

// The wider builds' two-lane form (octave index in the vector registers, fused polynomials)
// follows the scalar evaluation on every octave and at the edges: zero, a subnormal, beyond the
// last octave, infinity, both signs, and with one lane below the ceiling and one above.
TEST (TapeCurve, FusedTwoLaneFormMatchesScalar)
{
    // Every 64-bit ARM processor fuses (the neonfma build); on x86 the avx2 build needs FMA.
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (! (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma")))
        GTEST_SKIP() << "the fused form needs FMA";
#endif

    using kelvane::dsp::Lane2;
    for (const Shape shape : { Shape { 2.2, 0.45 }, Shape { 1.65, 0.333 } })
    {
        TapeCurveV2 curve;
        curve.fcBuild (shape.fc);
        const Lane2 M = Lane2::broadcast (shape.M), invM = Lane2::broadcast (1.0 / shape.M);
        std::vector<double> inputs { 0.0, 4.9e-320, 1e-300, std::ldexp (shape.M, 41), 1e300, HUGE_VAL };
        for (double lg = -12.0; lg <= 4.0; lg += 0.0137)
            inputs.push_back (std::pow (10.0, lg));
        for (size_t i = 0; i < inputs.size(); ++i)
        {
            // Each input beside one from the other end of the list, at both signs.
            const double l = inputs[i], r = -inputs[inputs.size() - 1 - i];
            const Lane2 got = curve.evaluate<true> (Lane2 (l, r), M, invM);
            for (int lane = 0; lane < 2; ++lane)
            {
                const double v = lane == 0 ? l : r;
                const double expected = curve.evaluate (v, shape.M, 1.0 / shape.M);
                ASSERT_NEAR (got[lane], expected, 1e-13 * std::max (std::abs (expected), 1e-300))
                    << "fc " << shape.fc << " input " << v;
            }
        }
    }
}
