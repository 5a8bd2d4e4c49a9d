#pragma once
#include "dsp/Lane2.h"
#include "dsp/FastExpKernel.h"
#include <cmath>
#include <cstdint>
#include <type_traits>

// Saturating curves shared by the stages, with anti-derivative anti-aliasing: a stage that clips
// returns the mean of its curve between the previous and the present input, which removes most
// of the aliasing a hard non-linearity would fold back.

// The clipping path's AVX2 form works on the two-lane type's SSE2 registers (always there on
// x86-64; a 32-bit x86 build without SSE2 takes the portable form).
#define KELVANE_RAIL_AVX2 (KELVANE_VECTOR_EXP && KELVANE_LANE2_SSE2)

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

// With Fused (the engine's wider builds), the denominator's multiply-add fused.
template <bool Fused = false>
KELVANE_INLINE Lane2 pade (Lane2 x) noexcept
{
    if (lessEqualMask (abs (x), Lane2::broadcast (3.0)) != 3)
        return padeLaneByLane (x);
    const Lane2 x2 = x * x;
    if constexpr (Fused)
        return x * (x2 + 27.0) / mulAdd<true> (Lane2::broadcast (9.0), x2, Lane2::broadcast (27.0));
    else
        return x * (x2 + 27.0) / (9.0 * x2 + 27.0);
}

// pade() of N values (N a multiple of four), y[i] = pade (x[i]), four at a time as the compiler's
// generic vectors (GCC and Clang; one 256-bit register where the caller is compiled for AVX2, two
// two-lane registers on SSE2 or NEON, the same operation on each element): the rational part of
// every value, then ±1 where the value lies beyond ±3 (where pade() does not take the rational
// part). No function takes or returns a four-double value, whose passing differs between builds.
template <int N>
KELVANE_INLINE void padeMany (const double* x, double* y) noexcept
{
    static_assert (N % 4 == 0);
#if defined(__GNUC__) || defined(__clang__)
    using Four = double __attribute__ ((vector_size (32)));
    const Four one { 1.0, 1.0, 1.0, 1.0 }, three { 3.0, 3.0, 3.0, 3.0 };
    const Four nine { 9.0, 9.0, 9.0, 9.0 }, twentySeven { 27.0, 27.0, 27.0, 27.0 };
    for (int i = 0; i < N; i += 4)
    {
        Four v;
        __builtin_memcpy (&v, x + i, sizeof v);
        const Four v2 = v * v;
        const Four rational = v * (v2 + twentySeven) / (nine * v2 + twentySeven);
        const Four r = v < -three ? -one : (v > three ? one : rational);
        __builtin_memcpy (y + i, &r, sizeof r);
    }
#else
    for (int i = 0; i < N; ++i)
        y[i] = pade (x[i]);
#endif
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
//
// The anti-aliased stage (RailStage) gives the mean of the curve over the step from its previous
// input plus half of the step (the present input is taken whole, which keeps the linear region
// free of delay), so a large step carries its output past the rail, as far as half the step. The
// distortion terms after each stage and the feedback around it (servos, the output amplifier's
// low-passes, the first stage's capacitors) hold only for a bounded swing: driven far enough, a
// loop turns its feedback around and the circuit runs away to infinity, which no amplifier on a
// supply can. So the stage's output is held within ±swing, its supply: past anything full-scale
// input gives at the loudest settings at every rate (about 56 on curve A, 71 on curve B, 48 on
// curve C) and short of where a loop would hold the stage there and grow (the first stage's square
// term turns its capacitors' charge around below -608; the loops around curve B, a servo through
// its cubic term, from about ±180; the output amplifier's loop through its low-pass from about ±80).
struct RailCurve
{
    double tp, a1, t1, a2, t2; // positive rail: threshold, two bends (amount, scale)
    double tn, b1, s1, b2, s2; // negative rail
    double swing;              // the stage's output limit (both sides)

    double curve (double u) const noexcept
    {
        double e1 = 0.0, e2 = 0.0;
        bendExponentials (u, e1, e2);
        return curve (u, e1, e2);
    }

    double antiderivative (double u) const noexcept
    {
        double e1 = 0.0, e2 = 0.0;
        bendExponentials (u, e1, e2);
        return antiderivative (u, e1, e2);
    }

    double residual (double u) const noexcept { return u * u / 2.0 - antiderivative (u); }

    bool inside (double u) const noexcept { return u >= -tn && u <= tp; }

    // Beyond one of the rails, where the bends (and their exponentials) apply. Neither inside nor
    // beyond: a NaN.
    bool beyond (double u) const noexcept { return u > tp || u < -tn; }

    // The bends take their exponentials only as 1 - e and e - 1. Below this argument exp() is under
    // 2^-54, so both round to ±1 whatever its value: an argument raised to it gives the same
    // results and keeps the exponential off its slow underflow path.
    static constexpr double kLowestBendArgument = -38.0;

    static double raisedToLowest (double x) noexcept { return x < kLowestBendArgument ? kLowestBendArgument : x; }

    // The arguments of the two bends' exponentials for a u beyond a rail: exp(x1) and exp(x2) are
    // what curve(), antiderivative() and residual() of u take (raised to kLowestBendArgument,
    // which changes none of them).
    void bendArguments (double u, double& x1, double& x2) const noexcept
    {
        if (u > tp)
        {
            const double d = u - tp;
            x1 = raisedToLowest (-d / t1);
            x2 = raisedToLowest (-d / t2);
        }
        else
        {
            const double d = -tn - u;
            x1 = raisedToLowest (-d / s1);
            x2 = raisedToLowest (-d / s2);
        }
    }

    // The curve, its antiderivative and the residual with the bends' exponentials e1 and e2 given
    // (unused for a u that is not beyond a rail).
    double curve (double u, double e1, double e2) const noexcept
    {
        if (u > tp)
            return tp + a1 * (1.0 - e1) + a2 * (1.0 - e2);
        if (u < -tn)
            return -(tn + b1 * (1.0 - e1) + b2 * (1.0 - e2));
        return u;
    }

    double antiderivative (double u, double e1, double e2) const noexcept
    {
        if (u > tp)
        {
            const double d = u - tp;
            return tp * tp / 2.0 + tp * d + a1 * (d + t1 * (e1 - 1.0)) + a2 * (d + t2 * (e2 - 1.0));
        }
        if (u < -tn)
        {
            const double d = -tn - u;
            return tn * tn / 2.0 + tn * d + b1 * (d + s1 * (e1 - 1.0)) + b2 * (d + s2 * (e2 - 1.0));
        }
        return u * u / 2.0;
    }

    double residual (double u, double e1, double e2) const noexcept { return u * u / 2.0 - antiderivative (u, e1, e2); }

    // y held within ±swing; a NaN stays a NaN (the engine's guard must see it).
    double withinSwing (double y) const noexcept { return swing < y ? swing : (y < -swing ? -swing : y); }

private:
    void bendExponentials (double u, double& e1, double& e2) const noexcept
    {
        if (! beyond (u))
            return;
        double x1, x2;
        bendArguments (u, x1, x2);
        e1 = std::exp (x1);
        e2 = std::exp (x2);
    }
};

inline constexpr RailCurve kRailA { 1.00906594525784, 0.002866671287913531, 0.003144012993268534,
                                    0.03607171439840844, 0.4089177234015374, 0.8750663309732029,
                                    0.024966657106159376, 0.027707013204201818, 0.08907179488226728,
                                    0.900581277990797, 128.0 };
inline constexpr RailCurve kRailB { 1.1799868369657271, 0.003479672278342318, 0.005042330117830371,
                                    0.4962918023640504, 1.6014171746723587, 1.0606507237000131,
                                    0.11421793506127138, 0.11934499808005372, 0.17290485098882033,
                                    4.024785541683, 96.0 };
inline constexpr RailCurve kRailC { 1.4607648537072857, 0.010350070387735468, 0.05008486946295966,
                                    0.060765830735917396, 0.07659403774648514, 1.1381754797130963,
                                    0.053877495265285145, 0.05535561851833051, 0.08307056387275125,
                                    3.1109871483102283, 64.0 };
// The square (and cube) terms after a rail: after curve A in the input amplifier's first stage,
// after curve B in its second stage and in the tone stage's inverting stage.
inline constexpr double kRailASquare = 0.0008225528635010246;
inline constexpr double kRailBSquare = 0.0007521049997547917, kRailBCube = 0.000032343179152242946;

// A rail curve laid out for the two-lane clipping path: the rails in both lanes, and for each
// combination of sides (bit 0: the left lane lies above the positive rail, bit 1: the right lane)
// each lane's bend parameters, so that the path reads them as they are instead of choosing them
// lane by lane.
struct RailLanes
{
    struct Side
    {
        alignas (16) double t[2] {}, amount1[2] {}, scale1[2] {}, amount2[2] {}, scale2[2] {};
        // For the wider builds' clipping path: 1/scale1, 1/scale2 and t²/2, computed once.
        alignas (16) double inverseScale1[2] {}, inverseScale2[2] {}, halfSquare[2] {};
    };

    alignas (16) double lo[2] {}, hi[2] {};
    alignas (16) double swingLo[2] {}, swingHi[2] {};
    Side sides[4];

    static constexpr RailLanes of (const RailCurve& r) noexcept
    {
        RailLanes lanes;
        for (int lane = 0; lane < 2; ++lane)
        {
            lanes.lo[lane] = -r.tn;
            lanes.hi[lane] = r.tp;
            lanes.swingLo[lane] = -r.swing;
            lanes.swingHi[lane] = r.swing;
            for (int combination = 0; combination < 4; ++combination)
            {
                const bool above = ((combination >> lane) & 1) != 0;
                Side& s = lanes.sides[combination];
                s.t[lane] = above ? r.tp : r.tn;
                s.amount1[lane] = above ? r.a1 : r.b1;
                s.scale1[lane] = above ? r.t1 : r.s1;
                s.amount2[lane] = above ? r.a2 : r.b2;
                s.scale2[lane] = above ? r.t2 : r.s2;
                s.inverseScale1[lane] = 1.0 / s.scale1[lane];
                s.inverseScale2[lane] = 1.0 / s.scale2[lane];
                s.halfSquare[lane] = s.t[lane] * s.t[lane] / 2.0;
            }
        }
        return lanes;
    }
};

inline constexpr RailLanes kRailALanes = RailLanes::of (kRailA);
inline constexpr RailLanes kRailBLanes = RailLanes::of (kRailB);

// The last residual a rail stage computed, with the input it belongs to. The residual is a function
// of the input alone (+0 and -0 give the same), and a stage that clips on consecutive samples needs
// the residual of its previous input, which it computed one step before: taken from here, it is the
// same value. The initial entry, 0 for 0, is true too.
struct RailResidualMemo
{
    double input = 0.0, residual = 0.0;
};

// The same for the two lanes of a two-lane rail stage, which also carries the engine's choice of
// form for its slow path: the wider builds' form (vectorExp, set by the wider builds only: the
// register-table exponential of dsp/FastExpKernel.h, fused arithmetic, within the engine's
// tolerance of the formula) or the
// portable form with std::exp, the formula bit for bit. The choice follows the engine's build.
struct RailResidualMemoLanes
{
    alignas (16) double input[2] {};
    alignas (16) double residual[2] {};
    bool vectorExp = false;
    // With vectorExp: the clipping path compiled for AVX-512 (its 32 registers), the same arithmetic.
    bool avx512 = false;
    // Set by the clipping path each time it runs for this stage, cleared by its reader (the
    // engine's choice of sub-sample loop; never part of a result).
    bool tookClippingPath = false;

    void forget() noexcept { input[0] = input[1] = residual[0] = residual[1] = 0.0; }
};

template <typename T>
using RailMemoFor = std::conditional_t<std::is_same_v<T, double>, RailResidualMemo, RailResidualMemoLanes>;

// A rail curve with anti-aliasing; `prev` is the previous input. Off the rails, the output is held
// within the curve's swing (RailCurve).
struct RailStage
{
    double prev = 0.0;
    RailResidualMemo memo;

    void clear() noexcept
    {
        prev = 0.0;
        memo = {};
    }

    double process (double u, const RailCurve& rail) noexcept
    {
        const double p = prev;
        prev = u;
        if (rail.inside (u) && rail.inside (p))
            return u;
        return outputOneLane (u, p, rail, &memo);
    }

    // The stage's output for the input u after the input p, with the stage's residual memo (or none).
    static double output (double u, double p, const RailCurve& rail, RailResidualMemo* memo = nullptr) noexcept
    {
        if (rail.inside (u) && rail.inside (p))
            return u;
        return outputOneLane (u, p, rail, memo);
    }

    // Both lanes, the previous inputs p given and updated by the caller, with the lanes' memo (or
    // none): between the rails on both lanes (the usual case) u passes as it is; otherwise both
    // lanes take the curve's path together.
    KELVANE_INLINE static Lane2 output (Lane2 u, Lane2 p, const RailCurve& rail, RailResidualMemoLanes* memo = nullptr) noexcept
    {
        if (passesOnBothLanes (u, p, Lane2::broadcast (-rail.tn), Lane2::broadcast (rail.tp)))
            return u;
        const RailLanes lanes = RailLanes::of (rail);
        const Group group[1] { { u, p, &lanes, memo } };
        Lane2 y[1];
        output (group, y);
        return y[0];
    }

    // One two-lane rail stage's input u, previous input p, curve and memo (or none).
    struct Group
    {
        Lane2 u, p;
        const RailLanes* rail = nullptr;
        RailResidualMemoLanes* memo = nullptr;
    };

    // output() of several independent stages, y[i] for group i, each exactly what output() gives
    // it. The stages that leave their rails take the curve's path together, so that the
    // processor overlaps their latencies instead of running them one after the other.
    static constexpr int kMaxGroups = 3;

    template <int N>
    KELVANE_INLINE static void output (const Group (&groups)[N], Lane2 (&y)[N]) noexcept
    {
        static_assert (N >= 1 && N <= kMaxGroups);
        const Group* off[N];
        Lane2* offY[N];
        int count = 0;
        KELVANE_UNROLL
        for (int i = 0; i < N; ++i)
        {
            y[i] = groups[i].u;
            const RailLanes& rail = *groups[i].rail;
            if (! passesOnBothLanes (groups[i].u, groups[i].p, Lane2::loadAligned (rail.lo), Lane2::loadAligned (rail.hi)))
            {
                off[count] = &groups[i];
                offY[count++] = &y[i];
            }
        }
        if (count != 0)
            offRailsCold (off, offY, count);
    }

    // Both inputs between the rails lo and hi on both lanes.
    KELVANE_INLINE static bool passesOnBothLanes (Lane2 u, Lane2 p, Lane2 lo, Lane2 hi) noexcept
    {
        return (greaterEqualMask (u, lo) & lessEqualMask (u, hi) & greaterEqualMask (p, lo) & lessEqualMask (p, hi)) == 3;
    }

    // The clipping path's two instruction-set forms, how it takes exponentials and chooses lanes:
    // std::exp and the plain lane choice, or (in code compiled for AVX2 and FMA) the inline
    // four-at-once exponential within 2 ulp (dsp/FastExpKernel.h) and the one-instruction blend.
    // Avx2Ops serves the engine's wider builds only: its arithmetic is fused (kFused) and divides
    // by the curves' constant scales as products with their reciprocals.
    struct PortableOps
    {
        static constexpr bool kFused = false;

        static void exp (Lane2 x1, Lane2 x2, Lane2& e1, Lane2& e2) noexcept
        {
            e1 = { std::exp (x1.left()), std::exp (x1.right()) };
            e2 = { std::exp (x2.left()), std::exp (x2.right()) };
        }

        static Lane2 select (LaneMask mask, Lane2 a, Lane2 b) noexcept { return kelvane::dsp::select (mask, a, b); }
    };
#if KELVANE_RAIL_AVX2
    struct Avx2Ops
    {
        static constexpr bool kFused = true;

        KELVANE_TARGET_AVX2_FMA static void exp (Lane2 x1, Lane2 x2, Lane2& e1, Lane2& e2) noexcept
        {
            const __m256d e = fastexp::exp4 (_mm256_set_m128d (x2.v, x1.v));
            e1 = Lane2 (_mm256_castpd256_pd128 (e));
            e2 = Lane2 (_mm256_extractf128_pd (e, 1));
        }

        // Masks are all ones or all zeros per lane, so the blend chooses what select() chooses.
        KELVANE_TARGET_AVX2_FMA static Lane2 select (LaneMask mask, Lane2 a, Lane2 b) noexcept
        {
            return Lane2 (_mm_blendv_pd (b.v, a.v, mask.m));
        }
    };
#endif

    // The bends of a value per lane: the side of the rails it lies beyond, the distance d past that
    // rail, the side's parameters and the two exponentials (all four of both lanes at once). Set
    // up in two steps, so that several values' exponentials can run together: prepare() gives the
    // two bends' arguments, whose exponentials go to e1 and e2.
    template <typename Ops>
    struct LaneBends
    {
        LaneMask above, beyond; // beyond the positive rail; beyond either
        const RailLanes::Side* side = nullptr;
        Lane2 d, e1, e2;

        void prepare (Lane2 v, const RailLanes& rail, Lane2& x1, Lane2& x2) noexcept
        {
            // A lane not beyond a rail needs no exponential; -1 keeps it off exp's rare paths.
            const Lane2 other = Lane2::broadcast (-1.0);
            const Lane2 lo = Lane2::loadAligned (rail.lo), hi = Lane2::loadAligned (rail.hi);
            above = lessLanes (hi, v);
            beyond = above | lessLanes (v, lo);
            if (beyond.bits() == 0)
            {
                x1 = x2 = other;
                return; // neither lane bends: residual() and curve() take v as it is
            }
            side = &rail.sides[above.bits()];
            d = Ops::select (above, v - hi, lo - v);

            const Lane2 lowest = Lane2::broadcast (RailCurve::kLowestBendArgument);
            const auto argument = [&] (const double* scale, const double* inverseScale) {
                const Lane2 a = Ops::kFused ? -d * Lane2::loadAligned (inverseScale) : -d / Lane2::loadAligned (scale);
                return Ops::select (beyond, Ops::select (lessLanes (a, lowest), lowest, a), other);
            };
            x1 = argument (side->scale1, side->inverseScale1);
            x2 = argument (side->scale2, side->inverseScale2);
        }

        // Both steps for one value, its exponentials on their own.
        static LaneBends of (Lane2 v, const RailLanes& rail) noexcept
        {
            LaneBends bends;
            Lane2 x1, x2;
            bends.prepare (v, rail, x1, x2);
            Ops::exp (x1, x2, bends.e1, bends.e2);
            return bends;
        }

        // RailCurve::residual() and curve() of v per lane, the same operations.
        Lane2 residual (Lane2 v) const noexcept
        {
            const Lane2 half = v * v / 2.0;
            if (beyond.bits() == 0)
                return half - half;
            const Lane2 t = Lane2::loadAligned (side->t);
            if constexpr (Ops::kFused)
            {
                const Lane2 one = Lane2::broadcast (1.0);
                const Lane2 bend1 = mulAdd<true> (e1 - one, Lane2::loadAligned (side->scale1), d);
                const Lane2 bend2 = mulAdd<true> (e2 - one, Lane2::loadAligned (side->scale2), d);
                Lane2 a = mulAdd<true> (d, t, Lane2::loadAligned (side->halfSquare));
                a = mulAdd<true> (bend1, Lane2::loadAligned (side->amount1), a);
                a = mulAdd<true> (bend2, Lane2::loadAligned (side->amount2), a);
                return half - Ops::select (beyond, a, half);
            }
            const Lane2 a = t * t / 2.0 + t * d + Lane2::loadAligned (side->amount1) * (d + Lane2::loadAligned (side->scale1) * (e1 - 1.0))
                            + Lane2::loadAligned (side->amount2) * (d + Lane2::loadAligned (side->scale2) * (e2 - 1.0));
            return half - Ops::select (beyond, a, half);
        }

        Lane2 curve (Lane2 v) const noexcept
        {
            if (beyond.bits() == 0)
                return v;
            const Lane2 c = Ops::kFused ? mulAdd<Ops::kFused> (1.0 - e2, Lane2::loadAligned (side->amount2),
                                                               mulAdd<Ops::kFused> (1.0 - e1, Lane2::loadAligned (side->amount1), Lane2::loadAligned (side->t)))
                                        : Lane2::loadAligned (side->t) + Lane2::loadAligned (side->amount1) * (1.0 - e1)
                                              + Lane2::loadAligned (side->amount2) * (1.0 - e2);
            return Ops::select (above, c, Ops::select (beyond, -c, v));
        }
    };

    // output() of N groups off the usual path: each lane exactly the scalar formula, both lanes'
    // curves evaluated as one and the groups' exponentials together; a lane's residual of p comes
    // from the group's memo when the memo holds p.
    template <int N, typename Ops>
    static void offRails (const Group* const* groups, Lane2* const* y) noexcept
    {
        LaneMask passes[N], secant[N];
        Lane2 apartBy[N], h[N], v[N];
        LaneBends<Ops> bends[N];
        Lane2 x1[N], x2[N];
        KELVANE_UNROLL
        for (int i = 0; i < N; ++i)
        {
            const Lane2 u = groups[i]->u, p = groups[i]->p;
            const RailLanes& rail = *groups[i]->rail;
            const Lane2 lo = Lane2::loadAligned (rail.lo), hi = Lane2::loadAligned (rail.hi);
            passes[i] = lessEqualLanes (lo, u) & lessEqualLanes (u, hi) & lessEqualLanes (lo, p) & lessEqualLanes (p, hi);
            apartBy[i] = u - p;
            secant[i] = butNot (lessLanes (Lane2::broadcast (1e-6), abs (apartBy[i])), passes[i]);
            h[i] = (u + p) / 2.0;
            // Secant lanes need the residual of u, the others the curve at the midpoint h.
            v[i] = Ops::select (secant[i], u, h[i]);
            bends[i].prepare (v[i], rail, x1[i], x2[i]);
        }
        KELVANE_UNROLL
        for (int i = 0; i < N; ++i)
            Ops::exp (x1[i], x2[i], bends[i].e1, bends[i].e2);

        KELVANE_UNROLL
        for (int i = 0; i < N; ++i)
        {
            const Lane2 u = groups[i]->u, p = groups[i]->p;
            RailResidualMemoLanes* memo = groups[i]->memo;
            const Lane2 residualU = bends[i].residual (v[i]);

            Lane2 residualP;
            if (memo != nullptr)
            {
                const Lane2 memoInput = Lane2::loadAligned (memo->input), memoResidual = Lane2::loadAligned (memo->residual);
                const LaneMask known = secant[i] & equalLanes (p, memoInput);
                residualP = memoResidual;
                if (butNot (secant[i], known).bits() != 0)
                    residualP = Ops::select (known, memoResidual, LaneBends<Ops>::of (p, *groups[i]->rail).residual (p));
                Ops::select (secant[i], u, memoInput).store (memo->input);
                Ops::select (secant[i], residualU, memoResidual).store (memo->residual);
            }
            else if (secant[i].bits() != 0)
            {
                residualP = LaneBends<Ops>::of (p, *groups[i]->rail).residual (p);
            }

            // Lanes off the rails are secant lanes but for close inputs (rare): their midpoint
            // formula only then.
            const Lane2 ySecant = u - (residualU - residualP) / apartBy[i];
            Lane2 yOff = ySecant;
            if ((passes[i] | secant[i]).bits() != 3)
                yOff = Ops::select (secant[i], ySecant, u - (h[i] - bends[i].curve (v[i])));
            *y[i] = Ops::select (passes[i], u, withinSwing<Ops> (yOff, *groups[i]->rail));
        }
    }

    // RailCurve::withinSwing() per lane: the same comparisons, so a NaN lane stays a NaN.
    template <typename Ops>
    KELVANE_INLINE static Lane2 withinSwing (Lane2 y, const RailLanes& rail) noexcept
    {
        const Lane2 lo = Lane2::loadAligned (rail.swingLo), hi = Lane2::loadAligned (rail.swingHi);
        return Ops::select (lessLanes (hi, y), hi, Ops::select (lessLanes (y, lo), lo, y));
    }

    template <typename Ops>
    static void offRailsCount (const Group* const* groups, Lane2* const* y, int count) noexcept
    {
        if (count == 1)
            offRails<1, Ops> (groups, y);
        else if (count == 2)
            offRails<2, Ops> (groups, y);
        else
            offRails<3, Ops> (groups, y);
    }

    // count (1 to kMaxGroups) groups off the usual path, with the exponential of the first group's
    // memo's choice (the stages of one engine share it).
    KELVANE_COLD static void offRailsCold (const Group* const* groups, Lane2* const* y, int count) noexcept
    {
        // One mark per call is enough: the reader takes any stage's mark.
        if (groups[0]->memo != nullptr)
            groups[0]->memo->tookClippingPath = true;
#if KELVANE_RAIL_AVX2
        if (groups[0]->memo != nullptr && groups[0]->memo->vectorExp)
            return groups[0]->memo->avx512 ? offRailsAvx512 (groups, y, count) : offRailsAvx2 (groups, y, count);
#endif
        offRailsCount<PortableOps> (groups, y, count);
    }

#if KELVANE_RAIL_AVX2
    // The same compiled for AVX2 and FMA, with the exponential inlined and the curve's arithmetic
    // fused (Avx2Ops): the engine's wider builds only, which the tolerance test holds to the baseline.
    KELVANE_COLD __attribute__ ((flatten)) KELVANE_TARGET_AVX2_FMA static void offRailsAvx2 (const Group* const* groups,
                                                                                             Lane2* const* y, int count) noexcept
    {
        offRailsCount<Avx2Ops> (groups, y, count);
    }

    // The same compiled for AVX-512 (the engine's avx512 build): 32 vector registers for the three
    // stages' values, the same operations.
    KELVANE_COLD __attribute__ ((flatten)) __attribute__ ((target ("avx512f,avx512dq,avx512bw,avx512vl,avx2,fma"))) static void
    offRailsAvx512 (const Group* const* groups, Lane2* const* y, int count) noexcept
    {
        offRailsCount<Avx2Ops> (groups, y, count);
    }
#endif

    // output() of one lane off the usual path, the same formula; the residual of p comes from the
    // memo when it holds p (memo may be null).
    KELVANE_COLD static double outputOneLane (double u, double p, const RailCurve& rail, RailResidualMemo* memo) noexcept
    {
        double x[4] = { -1.0, -1.0, -1.0, -1.0 }, e[4];
        const auto expEach = [&] {
            for (int i = 0; i < 4; ++i)
                e[i] = std::exp (x[i]);
        };
        if (std::abs (u - p) > 1e-6)
        {
            const bool known = memo != nullptr && memo->input == p;
            if (rail.beyond (u))
                rail.bendArguments (u, x[0], x[1]);
            if (! known && rail.beyond (p))
                rail.bendArguments (p, x[2], x[3]);
            expEach();
            const double ru = rail.residual (u, e[0], e[1]);
            const double rp = known ? memo->residual : rail.residual (p, e[2], e[3]);
            if (memo != nullptr)
                *memo = { u, ru };
            return rail.withinSwing (u - (ru - rp) / (u - p));
        }
        const double h = (u + p) / 2.0;
        if (rail.beyond (h))
            rail.bendArguments (h, x[0], x[1]);
        expEach();
        return rail.withinSwing (u - (h - rail.curve (h, e[0], e[1])));
    }
};
} // namespace kelvane::dsp
