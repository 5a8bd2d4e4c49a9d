// The rail stages' fast forms against the formula written out with std::exp: the scalar stage
// (with its residual memo), the two-lane stage (both lanes' curves as one, with per-lane memos)
// and the stateless output must give the formula's result bit for bit, on every path (between the
// rails, the secant, the midpoint of close inputs) and at the edges (far beyond the rails, where
// exp underflows and large steps would carry the output past the stage's swing, infinities and
// NaNs).
#include "dsp/Shapers.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

using namespace kelvane::dsp;

namespace
{
// Whether this compilation and processor can take the wider builds' form of the clipping path.
bool widerFormRuns()
{
#if KELVANE_RAIL_AVX2
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
#else
    return false;
#endif
}

// The curve, its antiderivative and the stage's output exactly as the formula gives them.
double formulaCurve (const RailCurve& r, double u)
{
    if (u > r.tp)
    {
        const double d = u - r.tp;
        return r.tp + r.a1 * (1.0 - std::exp (-d / r.t1)) + r.a2 * (1.0 - std::exp (-d / r.t2));
    }
    if (u < -r.tn)
    {
        const double d = -r.tn - u;
        return -(r.tn + r.b1 * (1.0 - std::exp (-d / r.s1)) + r.b2 * (1.0 - std::exp (-d / r.s2)));
    }
    return u;
}

double formulaResidual (const RailCurve& r, double u)
{
    double a = u * u / 2.0;
    if (u > r.tp)
    {
        const double d = u - r.tp;
        a = r.tp * r.tp / 2.0 + r.tp * d + r.a1 * (d + r.t1 * (std::exp (-d / r.t1) - 1.0))
            + r.a2 * (d + r.t2 * (std::exp (-d / r.t2) - 1.0));
    }
    else if (u < -r.tn)
    {
        const double d = -r.tn - u;
        a = r.tn * r.tn / 2.0 + r.tn * d + r.b1 * (d + r.s1 * (std::exp (-d / r.s1) - 1.0))
            + r.b2 * (d + r.s2 * (std::exp (-d / r.s2) - 1.0));
    }
    return u * u / 2.0 - a;
}

// Off the rails, the anti-aliased value held within ±swing (a NaN stays a NaN).
double formulaOutput (const RailCurve& r, double u, double p)
{
    if (u >= -r.tn && u <= r.tp && p >= -r.tn && p <= r.tp)
        return u;
    double y;
    if (std::abs (u - p) > 1e-6)
    {
        y = u - (formulaResidual (r, u) - formulaResidual (r, p)) / (u - p);
    }
    else
    {
        const double h = (u + p) / 2.0;
        y = u - (h - formulaCurve (r, h));
    }
    return y > r.swing ? r.swing : y < -r.swing ? -r.swing : y;
}

uint64_t bits (double x) { return std::bit_cast<uint64_t> (x); }

// An input sequence that visits every path: slow and fast swings through both rails, runs of
// equal and nearly equal values (midpoints), jumps far beyond (underflowing exponentials) and
// non-finite values.
std::vector<double> inputSequence (double seedPhase)
{
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> x;
    for (int i = 0; i < 4000; ++i)
        x.push_back (2.5 * std::sin (0.011 * i + seedPhase) + 0.3 * std::sin (0.37 * i));
    for (double v : { 1.3, 1.3, 1.3 + 1e-7, 1.3 + 3e-7, -1.4, -1.4 - 5e-7, 0.2, 0.2, 5.0, 800.0, 1e6, -1e6, -900.0, 3.0,
                      inf, 2.0, -inf, -inf, 0.5, std::numeric_limits<double>::quiet_NaN(), 1.7, -2.0, 1e-300, 0.0 })
        x.push_back (v);
    return x;
}
} // namespace

TEST (RailStage, EveryFormOfTheStageGivesTheFormulaBitForBit)
{
    for (const RailCurve* rail : { &kRailA, &kRailB, &kRailC })
    {
        const auto left = inputSequence (0.0), right = inputSequence (1.9);
        RailStage scalarLeft;
        RailResidualMemoLanes memos;
        Lane2 prev;
        double prevLeft = 0.0, prevRight = 0.0;
        for (size_t i = 0; i < left.size(); ++i)
        {
            const double expectLeft = formulaOutput (*rail, left[i], prevLeft);
            const double expectRight = formulaOutput (*rail, right[i], prevRight);

            EXPECT_EQ (bits (scalarLeft.process (left[i], *rail)), bits (expectLeft)) << "scalar stage, input " << i;
            EXPECT_EQ (bits (RailStage::output (left[i], prevLeft, *rail)), bits (expectLeft)) << "stateless, input " << i;

            const Lane2 u (left[i], right[i]);
            const Lane2 y = RailStage::output (u, prev, *rail, &memos);
            EXPECT_EQ (bits (y.left()), bits (expectLeft)) << "two lanes, left, input " << i;
            EXPECT_EQ (bits (y.right()), bits (expectRight)) << "two lanes, right, input " << i;
            const Lane2 yStateless = RailStage::output (u, prev, *rail);
            EXPECT_EQ (bits (yStateless.left()), bits (expectLeft)) << "two lanes without memos, input " << i;
            EXPECT_EQ (bits (yStateless.right()), bits (expectRight)) << "two lanes without memos, input " << i;

            prev = u;
            prevLeft = left[i];
            prevRight = right[i];
        }
    }
}

TEST (RailStage, ACurveAndItsResidualWithTheExponentialsGivenAreTheFormula)
{
    for (double u : { -3.0, -1.2, -0.5, 0.0, 0.9, 1.01, 1.2, 2.0, 40.0, 1000.0 })
    {
        EXPECT_EQ (bits (kRailB.curve (u)), bits (formulaCurve (kRailB, u))) << u;
        EXPECT_EQ (bits (kRailB.residual (u)), bits (formulaResidual (kRailB, u))) << u;
    }
}

// Stages evaluated together (the sub-sample loop's skewed rounds) give each stage what it gives
// alone: one, two or three groups with their own curves and memos, which clip on different samples,
// with both forms the engine may take (the wider builds' form within a tolerance of the formula).
TEST (RailStage, StagesEvaluatedTogetherGiveEachItsFormula)
{
    const RailCurve* rails[RailStage::kMaxGroups] = { &kRailA, &kRailB, &kRailC };
    const RailLanes lanes[RailStage::kMaxGroups] = { kRailALanes, kRailBLanes, RailLanes::of (kRailC) };
    std::vector<double> inputs[RailStage::kMaxGroups][2];
    for (int g = 0; g < RailStage::kMaxGroups; ++g)
        for (int lane = 0; lane < 2; ++lane)
            inputs[g][lane] = inputSequence (0.7 * g + 1.9 * lane);

    const auto run = [&]<int N> (bool vectorExp) {
        RailResidualMemoLanes memos[N];
        Lane2 prev[N];
        for (auto& memo : memos)
            memo.vectorExp = vectorExp;
        for (size_t i = 0; i < inputs[0][0].size(); ++i)
        {
            // Stage g lags g samples behind the first, as in the loop.
            RailStage::Group groups[N];
            Lane2 u[N], y[N];
            for (int g = 0; g < N; ++g)
            {
                const size_t at = i >= (size_t) g ? i - (size_t) g : 0;
                u[g] = Lane2 (inputs[g][0][at], inputs[g][1][at]);
                groups[g] = { u[g], prev[g], &lanes[g], &memos[g] };
            }
            RailStage::output (groups, y);
            for (int g = 0; g < N; ++g)
            {
                for (int lane = 0; lane < 2; ++lane)
                {
                    const double expected = formulaOutput (*rails[g], u[g][lane], prev[g][lane]);
                    // The wider builds' form (vector exponential, fused arithmetic) stays near the
                    // formula; the portable form gives it bit for bit.
                    if (vectorExp && ! std::isfinite (expected))
                        EXPECT_TRUE (std::isnan (expected) ? std::isnan (y[g][lane]) : y[g][lane] == expected)
                            << N << " stages, stage " << g << ", lane " << lane << ", input " << i << ", wider builds' form";
                    else if (vectorExp)
                        EXPECT_NEAR (y[g][lane], expected, 1e-9 * std::max (1.0, std::abs (expected)))
                            << N << " stages, stage " << g << ", lane " << lane << ", input " << i << ", wider builds' form";
                    else
                        EXPECT_EQ (bits (y[g][lane]), bits (expected)) << N << " stages, stage " << g << ", lane " << lane << ", input " << i;
                }
                prev[g] = u[g];
            }
        }
    };
    for (bool vectorExp : { false, widerFormRuns() })
    {
        run.operator()<1> (vectorExp);
        run.operator()<2> (vectorExp);
        run.operator()<3> (vectorExp);
    }
}
