#pragma once
#include "dsp/Lane2.h"
#include <cmath>

// Saturating curves shared by the stages, with anti-derivative anti-aliasing: a stage that clips
// returns the mean of its curve between the previous and the present input, which removes most
// of the aliasing a hard non-linearity would fold back.
namespace kelvane::dsp
{
// Padé approximant of tanh, exact ±1 beyond |x| = 3.
inline double pade (double x) noexcept
{
    if (x < -3.0)
        return -1.0;
    if (x > 3.0)
        return 1.0;
    const double x2 = x * x;
    return x * (x2 + 27.0) / (9.0 * x2 + 27.0);
}

// pade() on both lanes: the rational part as one vector, lanes beyond ±3 (rare) one by one.
KELVANE_COLD inline Lane2 padeLaneByLane (Lane2 x) noexcept { return { pade (x.left()), pade (x.right()) }; }

KELVANE_INLINE Lane2 pade (Lane2 x) noexcept
{
    if (lessEqualMask (abs (x), Lane2::broadcast (3.0)) != 3)
        return padeLaneByLane (x);
    const Lane2 x2 = x * x;
    return x * (x2 + 27.0) / (9.0 * x2 + 27.0);
}

// Soft ceiling: linear up to the knee k, then a Padé knee into ±1.
struct SoftCeiling
{
    static double curve (double u, double k) noexcept
    {
        const double a = std::abs (u);
        if (a <= k)
            return u;
        const double w = 1.0 - k;
        const double y = k + w * pade ((a - k) / w);
        return u < 0.0 ? -y : y;
    }

    // curve() on both lanes: inside the knee on both (the usual case) u passes as it is.
    KELVANE_INLINE static Lane2 curve (Lane2 u, double k) noexcept
    {
        if (lessEqualMask (abs (u), Lane2::broadcast (k)) == 3)
            return u;
        return curveLaneByLane (u, k);
    }

    KELVANE_COLD static Lane2 curveLaneByLane (Lane2 u, double k) noexcept { return { curve (u.left(), k), curve (u.right(), k) }; }

    // u²/2 minus the curve's antiderivative (zero inside the knee).
    static double residual (double u, double k) noexcept
    {
        const double a = std::abs (u);
        if (a <= k)
            return 0.0;
        const double w = 1.0 - k;
        const double d = a - k;
        const double b = d / w;
        const double phi = b <= 3.0 ? b * b / 18.0 + (4.0 / 3.0) * std::log (1.0 + b * b / 3.0)
                                    : b - 3.0 + 2.348392481493187;
        return d * d / 2.0 - w * w * phi;
    }
};

// The soft ceiling with anti-aliasing; `prev` is the previous input.
struct CeilingStage
{
    double prev = 0.0;

    void clear() noexcept { prev = 0.0; }

    double process (double u, double k) noexcept
    {
        const double p = prev;
        prev = u;
        if (std::abs (u) <= k && std::abs (p) <= k)
            return u;
        if (std::abs (u - p) > 1e-6)
            return u - (SoftCeiling::residual (u, k) - SoftCeiling::residual (p, k)) / (u - p);
        const double h = (u + p) / 2.0;
        return u - (h - SoftCeiling::curve (h, k));
    }
};

// Supply-rail curve of an amplifier: linear between the rails, then two exponential bends on each
// side. Negative rail parameters are given as magnitudes.
struct RailCurve
{
    double tp, a1, t1, a2, t2; // positive rail: threshold, two bends (amount, scale)
    double tn, b1, s1, b2, s2; // negative rail

    double curve (double u) const noexcept
    {
        if (u > tp)
        {
            const double d = u - tp;
            return tp + a1 * (1.0 - std::exp (-d / t1)) + a2 * (1.0 - std::exp (-d / t2));
        }
        if (u < -tn)
        {
            const double d = -tn - u;
            return -(tn + b1 * (1.0 - std::exp (-d / s1)) + b2 * (1.0 - std::exp (-d / s2)));
        }
        return u;
    }

    double antiderivative (double u) const noexcept
    {
        if (u > tp)
        {
            const double d = u - tp;
            return tp * tp / 2.0 + tp * d + a1 * (d + t1 * (std::exp (-d / t1) - 1.0))
                   + a2 * (d + t2 * (std::exp (-d / t2) - 1.0));
        }
        if (u < -tn)
        {
            const double d = -tn - u;
            return tn * tn / 2.0 + tn * d + b1 * (d + s1 * (std::exp (-d / s1) - 1.0))
                   + b2 * (d + s2 * (std::exp (-d / s2) - 1.0));
        }
        return u * u / 2.0;
    }

    double residual (double u) const noexcept { return u * u / 2.0 - antiderivative (u); }

    bool inside (double u) const noexcept { return u >= -tn && u <= tp; }
};

inline constexpr RailCurve kRailA { 1.00906594525784, 0.002866671287913531, 0.003144012993268534,
                                    0.03607171439840844, 0.4089177234015374, 0.8750663309732029,
                                    0.024966657106159376, 0.027707013204201818, 0.08907179488226728,
                                    0.900581277990797 };
inline constexpr RailCurve kRailB { 1.1799868369657271, 0.003479672278342318, 0.005042330117830371,
                                    0.4962918023640504, 1.6014171746723587, 1.0606507237000131,
                                    0.11421793506127138, 0.11934499808005372, 0.17290485098882033,
                                    4.024785541683 };
inline constexpr RailCurve kRailC { 1.4607648537072857, 0.010350070387735468, 0.05008486946295966,
                                    0.060765830735917396, 0.07659403774648514, 1.1381754797130963,
                                    0.053877495265285145, 0.05535561851833051, 0.08307056387275125,
                                    3.1109871483102283 };
// The square (and cube) terms after a rail: after curve A in the input amplifier's first stage,
// after curve B in its second stage and in the tone stage's inverting stage.
inline constexpr double kRailASquare = 0.0008225528635010246;
inline constexpr double kRailBSquare = 0.0007521049997547917, kRailBCube = 0.000032343179152242946;

// A rail curve with anti-aliasing; `prev` is the previous input.
struct RailStage
{
    double prev = 0.0;

    void clear() noexcept { prev = 0.0; }

    double process (double u, const RailCurve& rail) noexcept
    {
        const double p = prev;
        prev = u;
        return output (u, p, rail);
    }

    // The stage's output for the input u after the input p.
    static double output (double u, double p, const RailCurve& rail) noexcept
    {
        if (rail.inside (u) && rail.inside (p))
            return u;
        if (std::abs (u - p) > 1e-6)
            return u - (rail.residual (u) - rail.residual (p)) / (u - p);
        const double h = (u + p) / 2.0;
        return u - (h - rail.curve (h));
    }

    // Both lanes, the previous inputs p given and updated by the caller: between the rails on
    // both lanes (the usual case) u passes as it is; otherwise each lane takes the scalar path.
    KELVANE_INLINE static Lane2 output (Lane2 u, Lane2 p, const RailCurve& rail) noexcept
    {
        const Lane2 lo = Lane2::broadcast (-rail.tn), hi = Lane2::broadcast (rail.tp);
        if ((greaterEqualMask (u, lo) & lessEqualMask (u, hi) & greaterEqualMask (p, lo) & lessEqualMask (p, hi)) == 3)
            return u;
        return outputLaneByLane (u, p, rail);
    }

    KELVANE_COLD static Lane2 outputLaneByLane (Lane2 u, Lane2 p, const RailCurve& rail) noexcept
    {
        return { output (u.left(), p.left(), rail), output (u.right(), p.right(), rail) };
    }
};
} // namespace kelvane::dsp
