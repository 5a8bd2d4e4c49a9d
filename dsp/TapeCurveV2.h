#pragma once
#include "dsp/Lane2.h"
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

// Magnetisation curve of the tape record stage: S(v) = v / (1 + |v/M|^fc)^(1/fc), odd, slope 1 at
// the origin and saturating at ±M, with the knee sharpness fc. It runs F times per host sample on
// each channel, so it is evaluated without powers: the argument's binary exponent selects an
// octave factor 2^(-k·fc) and its mantissa goes through fitted polynomials. The tables depend
// only on fc and are rebuilt when it changes.
namespace kelvane::dsp
{
struct TapeCurveV2
{
    static constexpr int kOrder = 16;
    static constexpr int kOctaves = 41;

    double coefA[kOrder] {};         // ((t + 3)/4)^fc on [-1, 1]: z^fc of a mantissa below one octave
    double coefB[kOrder] {};         // ((t + 3)/2)^(-fc): z^-fc of a mantissa at or above one
    double coefC[kOrder] {};         // ((w + 3)/2)^(-1/fc): the final root
    double octave[kOctaves] {};      // 2^(-k·fc)
    double twiceOctave[kOctaves] {}; // 2·2^(-k·fc) (exact doubles of octave[]), for the wider builds
    double fc = 0.0;                 // shape the tables were built for; 0 until the first build

    // The same coefficients, each stored twice side by side: the two-lane evaluation multiplies by
    // them straight from memory instead of spreading a scalar across both lanes at every use.
    struct alignas (16) LanePairs
    {
        double a[kOrder][2];
    };
    LanePairs pairA {}, pairB {}, pairC {};

    void fcBuild (double newFc) noexcept
    {
        fc = newFc;
        fit (coefA, [newFc] (double t) { return std::pow ((t + 3.0) / 4.0, newFc); });
        fit (coefB, [newFc] (double t) { return std::pow ((t + 3.0) / 2.0, -newFc); });
        fit (coefC, [newFc] (double w) { return std::pow ((w + 3.0) / 2.0, -1.0 / newFc); });
        for (int k = 0; k < kOctaves; ++k)
        {
            octave[k] = std::exp2 (-static_cast<double> (k) * newFc);
            twiceOctave[k] = 2.0 * octave[k];
        }
        pair (coefA, pairA);
        pair (coefB, pairB);
        pair (coefC, pairC);
    }

    // True when the tables were not built for this shape (compared bit for bit).
    bool needsBuild (double newFc) const noexcept
    {
        return std::bit_cast<uint64_t> (newFc) != std::bit_cast<uint64_t> (fc);
    }

    // S(v) for the ceiling M, given M and its reciprocal.
    double evaluate (double v, double M, double invM) const noexcept
    {
        const double z = std::abs (v) * invM;
        const uint64_t bits = std::bit_cast<uint64_t> (z);
        const int biasedExponent = static_cast<int> ((bits >> 52) & 0x7FF);
        int k = biasedExponent >= 1023 ? biasedExponent - 1023 : 1022 - biasedExponent;
        if (k > kOctaves - 1)
            k = kOctaves - 1;
        const double m = std::bit_cast<double> ((bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);
        const double t = 2.0 * m - 3.0;

        const bool above = z >= 1.0;
        const double p = above ? polynomial (coefB, t) : polynomial (coefA, t);
        const double w = 2.0 * p * octave[k] - 1.0;
        const double g = polynomial (coefC, w);

        if (! above)
            return v * g;
        return v < 0.0 ? -(M * g) : M * g;
    }

    // evaluate() on both lanes at once, the same arithmetic per lane.
    KELVANE_INLINE Lane2 evaluate (Lane2 v, double M, double invM) const noexcept
    {
        return evaluate (v, Lane2::broadcast (M), Lane2::broadcast (invM));
    }

    // The same with M and 1/M given in both lanes (hoisted out of a loop by the caller). With
    // Fused (the engine's wider builds only), the polynomials' multiply-adds are fused.
    template <bool Fused = false>
    KELVANE_INLINE Lane2 evaluate (Lane2 v, Lane2 M, Lane2 invM) const noexcept
    {
        if constexpr (Fused)
            return evaluateFused (v, M, invM);
        const Lane2 z = abs (v) * invM;
        const Lane2 t = 2.0 * mantissaInOneTwo (z) - 3.0;
        int ks[2];
        biasedExponents (z, ks);
        for (auto& k : ks)
        {
            k = k >= 1023 ? k - 1023 : 1022 - k;
            k = k > kOctaves - 1 ? kOctaves - 1 : k;
        }

        // Both lanes below one octave (the usual case), both above, or one of each.
        const int above = greaterEqualMask (z, Lane2::broadcast (1.0));
        const Lane2 p = above == 0   ? polynomial (pairA, t)
                        : above == 3 ? polynomial (pairB, t)
                                     : polynomial ((above & 1) ? coefB : coefA, (above & 2) ? coefB : coefA, t);
        const Lane2 octaves (octave[ks[0]], octave[ks[1]]);
        const Lane2 w = 2.0 * p * octaves - 1.0;
        const Lane2 g = polynomial (pairC, w);

        if (above == 0)
            return v * g;
        const Lane2 Mg = M * g;
        const Lane2 saturated = select (lessMask (v, Lane2()), -Mg, Mg);
        return select (above, saturated, v * g);
    }

    // The wider builds' form of the two-lane evaluate(): the octave index is computed in the vector
    // registers without branches, t comes from the mantissa scaled into [2, 4) (t = 2m − 3 in one
    // subtraction, exact as before), and w = p·(2·2^(-k·fc)) − 1 takes the doubled octave factor
    // from its own table; the multiply-adds are fused. Per lane the values of evaluate() up to the
    // fused roundings.
    KELVANE_INLINE Lane2 evaluateFused (Lane2 v, Lane2 M, Lane2 invM) const noexcept
    {
        const Lane2 z = abs (v) * invM;
        const Lane2 t = twiceMantissa (z) - Lane2::broadcast (3.0);
        const int above = greaterEqualMask (z, Lane2::broadcast (1.0));
        const Lane2 p = above == 0   ? polynomial<true> (pairA, t)
                        : above == 3 ? polynomial<true> (pairB, t)
                                     : polynomial<true> ((above & 1) ? coefB : coefA, (above & 2) ? coefB : coefA, t);
        const Lane2 w = mulSub<true> (p, octaveFactors (z, twiceOctave), Lane2::broadcast (1.0));
        const Lane2 g = polynomial<true> (pairC, w);

        if (above == 0)
            return v * g;
        const Lane2 Mg = M * g;
        const Lane2 saturated = select (lessMask (v, Lane2()), -Mg, Mg);
        return select (above, saturated, v * g);
    }

    // Per lane table[k] for z ≥ 0 with the biased exponent e: k = e − 1023 from 1 up, 1022 − e below
    // one (so that the mantissa's fit covers the rest), at most kOctaves − 1.
    KELVANE_INLINE static Lane2 octaveFactors (Lane2 z, const double (&table)[kOctaves]) noexcept
    {
#if (KELVANE_LANE2_SSE2 || KELVANE_LANE2_NEON) && (defined(__GNUC__) || defined(__clang__))
        // In the integer lanes of the vector (lowered for the instruction set of the build that
        // inlines it): d = e − 1023 in the low half of each 64-bit lane, d XOR (d >> 31) is d from 0
        // up and −d − 1 below, then the limit; the high halves stay zero, so each 64-bit lane
        // holds its index.
        using Words = int __attribute__ ((vector_size (16)));
        using Bits = unsigned long long __attribute__ ((vector_size (16)));
        const Words d = reinterpret_cast<Words> (reinterpret_cast<Bits> (z.v) >> 52) - Words { 1023, 0, 1023, 0 };
        Words k = d ^ (d >> 31);
        const Words last { kOctaves - 1, 0, kOctaves - 1, 0 };
        k = k < last ? k : last;
        const Bits index = reinterpret_cast<Bits> (k);
        return Lane2 (table[index[0]], table[index[1]]);
#else
        int ks[2];
        biasedExponents (z, ks);
        for (auto& k : ks)
        {
            k = k >= 1023 ? k - 1023 : 1022 - k;
            k = k > kOctaves - 1 ? kOctaves - 1 : k;
        }
        return Lane2 (table[ks[0]], table[ks[1]]);
#endif
    }

    // Per lane: x's mantissa with the exponent of 2, i.e. 2m in [2, 4) (exact bit operation). Both
    // masks as doubles (a subnormal and 2.0), which the compiler takes from memory as operands.
    KELVANE_INLINE static Lane2 twiceMantissa (Lane2 x) noexcept
    {
#if KELVANE_LANE2_SSE2
        const __m128d mantissa = _mm_set1_pd (std::bit_cast<double> (0x000FFFFFFFFFFFFFull));
        return Lane2 (_mm_or_pd (_mm_and_pd (x.v, mantissa), _mm_set1_pd (2.0)));
#elif KELVANE_LANE2_NEON
        const uint64x2_t mantissa = vandq_u64 (vreinterpretq_u64_f64 (x.v), vdupq_n_u64 (0x000FFFFFFFFFFFFFull));
        return Lane2 (vreinterpretq_f64_u64 (vorrq_u64 (mantissa, vreinterpretq_u64_f64 (vdupq_n_f64 (2.0)))));
#else
        return 2.0 * mantissaInOneTwo (x);
#endif
    }

    // Power series a(0) + a(1)·x + … + a(15)·x^15 by Estrin's scheme, for plain doubles and for two
    // lanes alike; a(i) gives the i-th coefficient (a double, or a pair of them).
    template <bool Fused = false, typename T, typename Coefficient>
    KELVANE_INLINE static T estrin (Coefficient a, T x) noexcept
    {
        if constexpr (Fused)
        {
            const T x2 = x * x;
            const T x4 = x2 * x2;
            const T x8 = x4 * x4;
            const auto pair = [&] (int i) KELVANE_INLINE_LAMBDA { return mulAdd<true> (x, T (a (i + 1)), T (a (i))); };
            const T p01 = pair (0), p23 = pair (2), p45 = pair (4), p67 = pair (6);
            const T p89 = pair (8), pAB = pair (10), pCD = pair (12), pEF = pair (14);
            const T q0 = mulAdd<true> (p23, x2, p01), q1 = mulAdd<true> (p67, x2, p45);
            const T q2 = mulAdd<true> (pAB, x2, p89), q3 = mulAdd<true> (pEF, x2, pCD);
            const T r0 = mulAdd<true> (q1, x4, q0), r1 = mulAdd<true> (q3, x4, q2);
            return mulAdd<true> (r1, x8, r0);
        }
        const T x2 = x * x;
        const T x4 = x2 * x2;
        const T x8 = x4 * x4;
        const T p01 = a (0) + a (1) * x, p23 = a (2) + a (3) * x, p45 = a (4) + a (5) * x, p67 = a (6) + a (7) * x;
        const T p89 = a (8) + a (9) * x, pAB = a (10) + a (11) * x, pCD = a (12) + a (13) * x, pEF = a (14) + a (15) * x;
        const T q0 = p01 + p23 * x2, q1 = p45 + p67 * x2, q2 = p89 + pAB * x2, q3 = pCD + pEF * x2;
        const T r0 = q0 + q1 * x4, r1 = q2 + q3 * x4;
        return r0 + r1 * x8;
    }

    // polynomial() on both lanes with the same coefficients (stored as lane pairs).
    template <bool Fused = false>
    KELVANE_INLINE static Lane2 polynomial (const LanePairs& a, Lane2 x) noexcept
    {
        return estrin<Fused> ([&a] (int i) KELVANE_INLINE_LAMBDA { return Lane2::loadAligned (a.a[i]); }, x);
    }

    // polynomial() on two lanes, each with its own coefficients.
    template <bool Fused = false>
    static Lane2 polynomial (const double (&l)[kOrder], const double (&r)[kOrder], Lane2 x) noexcept
    {
        return estrin<Fused> ([&l, &r] (int i) { return Lane2 (l[i], r[i]); }, x);
    }

    static double polynomial (const double (&a)[kOrder], double x) noexcept
    {
        return estrin ([&a] (int i) { return a[i]; }, x);
    }

private:
    static void pair (const double (&a)[kOrder], LanePairs& pairs) noexcept
    {
        for (int i = 0; i < kOrder; ++i)
            pairs.a[i][0] = pairs.a[i][1] = a[i];
    }

    // Chebyshev interpolation of f at the 16 Chebyshev nodes, rewritten as a power series.
    template <typename Function>
    static void fit (double (&power)[kOrder], Function f) noexcept
    {
        double nodes[kOrder], values[kOrder];
        for (int j = 0; j < kOrder; ++j)
        {
            nodes[j] = std::cos (std::numbers::pi * (j + 0.5) / kOrder);
            values[j] = f (nodes[j]);
        }

        double cheb[kOrder];
        for (int k = 0; k < kOrder; ++k)
        {
            double sum = 0.0;
            for (int j = 0; j < kOrder; ++j)
            {
                // T_k(x) by its recurrence.
                double tPrev = 1.0, tCur = nodes[j];
                double tk = 1.0;
                if (k == 1)
                    tk = nodes[j];
                for (int n = 2; n <= k; ++n)
                {
                    const double tNext = 2.0 * nodes[j] * tCur - tPrev;
                    tPrev = tCur;
                    tCur = tNext;
                    tk = tNext;
                }
                sum += values[j] * tk;
            }
            cheb[k] = (2.0 / kOrder) * sum;
        }
        cheb[0] *= 0.5;

        // Power coefficients of T_0 … T_15, built by the same recurrence on polynomials.
        double tPrev[kOrder] {}, tCur[kOrder] {}, tNext[kOrder] {};
        tPrev[0] = 1.0;
        tCur[1] = 1.0;
        for (int i = 0; i < kOrder; ++i)
            power[i] = cheb[0] * tPrev[i] + cheb[1] * tCur[i];
        for (int k = 2; k < kOrder; ++k)
        {
            for (int i = 0; i < kOrder; ++i)
                tNext[i] = (i > 0 ? 2.0 * tCur[i - 1] : 0.0) - tPrev[i];
            for (int i = 0; i < kOrder; ++i)
            {
                power[i] += cheb[k] * tNext[i];
                tPrev[i] = tCur[i];
                tCur[i] = tNext[i];
            }
        }
    }
};
} // namespace kelvane::dsp
