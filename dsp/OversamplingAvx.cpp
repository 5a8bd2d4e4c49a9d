#include "dsp/EllipticOSChain2.h"
#include "dsp/FourLanes.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
 #include <immintrin.h>
 #define KELVANE_TWO_CASCADES_AVX 1
#else
 #define KELVANE_TWO_CASCADES_AVX 0
#endif

namespace kelvane::dsp
{
#if KELVANE_TWO_CASCADES_AVX
namespace
{
 #define KELVANE_TARGET_AVX __attribute__ ((target ("avx2,fma")))

using Chain = EllipticOSChain2<double>;
constexpr int kSections = Chain::kMaxSections;

using fourlanes::join;
using fourlanes::split;

// Both cascades' states as four lanes, with the shared coefficients read from a's four-lane copy.
struct Four
{
    const double (*c)[5][4];
    __m256d s1[kSections], s2[kSections];

    KELVANE_TARGET_AVX Four (const Chain& a, const Chain& b) noexcept : c (a.wide)
    {
        for (int k = 0; k < kSections; ++k)
        {
            s1[k] = join (a.s1[k], b.s1[k]);
            s2[k] = join (a.s2[k], b.s2[k]);
        }
    }

    KELVANE_TARGET_AVX void store (Chain& a, Chain& b) const noexcept
    {
        for (int k = 0; k < kSections; ++k)
        {
            _mm_storeu_pd (a.s1[k], _mm256_castpd256_pd128 (s1[k]));
            _mm_storeu_pd (b.s1[k], _mm256_extractf128_pd (s1[k], 1));
            _mm_storeu_pd (a.s2[k], _mm256_castpd256_pd128 (s2[k]));
            _mm_storeu_pd (b.s2[k], _mm256_extractf128_pd (s2[k], 1));
        }
    }

    KELVANE_TARGET_AVX __m256d coefficient (int k, int i) const noexcept { return _mm256_loadu_pd (c[k][i]); }

    // EllipticOSChain2's fused section step (coefficients b0 b1 b2 a1 a2): per lane the same
    // fused operations as its two-lane form, five instead of five multiplies and four adds.
    template <bool Unit>
    KELVANE_TARGET_AVX __m256d section (int k, __m256d x) noexcept
    {
        if (Unit && k >= Chain::kFirstUnitSection)
        {
            const __m256d y = _mm256_add_pd (x, s1[k]);
            s1[k] = _mm256_fnmadd_pd (coefficient (k, 3), y, _mm256_fmadd_pd (coefficient (k, 1), x, s2[k]));
            s2[k] = _mm256_fnmadd_pd (coefficient (k, 4), y, x);
            return y;
        }
        const __m256d y = _mm256_fmadd_pd (coefficient (k, 0), x, s1[k]);
        s1[k] = _mm256_fnmadd_pd (coefficient (k, 3), y, _mm256_fmadd_pd (coefficient (k, 1), x, s2[k]));
        s2[k] = _mm256_fnmadd_pd (coefficient (k, 4), y, _mm256_mul_pd (coefficient (k, 2), x));
        return y;
    }
};

// Factor > 0: the sub-sample loop has that many rounds, unrolled whole. The fused forms write
// each new state into the register of an operand that dies with it, so a section's registers
// rotate from one round to the next; in a rolled loop the compiler moves them back every round
// (about 13 moves in 46 instructions), unrolled it only renames them. Factor 0 takes the count
// as it comes.
template <bool Unit, int Factor>
KELVANE_TARGET_AVX inline void upsampleTwo (Chain& a, Lane2 xa, Lane2* outA, Chain& b, Lane2 xb, Lane2* outB,
                                            int factor) noexcept
{
    Four f (a, b);
    const __m256d negA2 = _mm256_xor_pd (f.coefficient (0, 4), _mm256_set1_pd (-0.0));
    const int rounds = Factor > 0 ? Factor : factor;
 #pragma GCC unroll 8
    for (int j = 0; j < rounds; ++j)
    {
        __m256d y;
        if (j == 0)
        {
            y = f.section<Unit> (0, join (xa, xb));
        }
        else
        {
            // Zero input: the first section reduces to its recursion alone.
            y = f.s1[0];
            f.s1[0] = _mm256_fnmadd_pd (f.coefficient (0, 3), y, f.s2[0]);
            f.s2[0] = _mm256_mul_pd (negA2, y);
        }
        for (int k = 1; k < kSections; ++k)
            y = f.section<Unit> (k, y);
        split (y, outA[j], outB[j]);
    }
    f.store (a, b);
}

template <bool Unit, int Factor>
KELVANE_TARGET_AVX inline void downsampleTwo (Chain& a, const Lane2* inA, Lane2& yA, Chain& b, const Lane2* inB,
                                              Lane2& yB, int count) noexcept
{
    Four f (a, b);
    __m256d y = _mm256_setzero_pd();
    const int rounds = Factor > 0 ? Factor : count;
 #pragma GCC unroll 8
    for (int j = 0; j < rounds; ++j)
    {
        y = join (inA[j], inB[j]);
        for (int k = 0; k < kSections; ++k)
            y = f.section<Unit> (k, y);
    }
    f.store (a, b);
    split (y, yA, yB);
}

template <bool Unit>
KELVANE_TARGET_AVX void upsampleTwoRounds (Chain& a, Lane2 xa, Lane2* outA, Chain& b, Lane2 xb, Lane2* outB,
                                           int factor) noexcept
{
    if (factor == 8)
        upsampleTwo<Unit, 8> (a, xa, outA, b, xb, outB, factor);
    else if (factor == 4)
        upsampleTwo<Unit, 4> (a, xa, outA, b, xb, outB, factor);
    else
        upsampleTwo<Unit, 0> (a, xa, outA, b, xb, outB, factor);
}

template <bool Unit>
KELVANE_TARGET_AVX void downsampleTwoRounds (Chain& a, const Lane2* inA, Lane2& yA, Chain& b, const Lane2* inB,
                                             Lane2& yB, int count) noexcept
{
    if (count == 8)
        downsampleTwo<Unit, 8> (a, inA, yA, b, inB, yB, count);
    else if (count == 4)
        downsampleTwo<Unit, 4> (a, inA, yA, b, inB, yB, count);
    else
        downsampleTwo<Unit, 0> (a, inA, yA, b, inB, yB, count);
}
} // namespace

KELVANE_TARGET_AVX void upsampleTwoAvx (Chain& a, Lane2 xa, Lane2* outA, Chain& b, Lane2 xb, Lane2* outB, int factor) noexcept
{
    if (! a.sharesFullTableWith (b))
    {
        a.upsample<true> (xa, outA, factor);
        b.upsample<true> (xb, outB, factor);
        return;
    }
    if (a.unitOuterSections)
        upsampleTwoRounds<true> (a, xa, outA, b, xb, outB, factor);
    else
        upsampleTwoRounds<false> (a, xa, outA, b, xb, outB, factor);
}

KELVANE_TARGET_AVX void downsampleTwoAvx (Chain& a, const Lane2* inA, Lane2& yA, Chain& b, const Lane2* inB, Lane2& yB,
                                          int count) noexcept
{
    if (! a.sharesFullTableWith (b))
    {
        yA = a.downsample<true> (inA, count);
        yB = b.downsample<true> (inB, count);
        return;
    }
    if (a.unitOuterSections)
        downsampleTwoRounds<true> (a, inA, yA, b, inB, yB, count);
    else
        downsampleTwoRounds<false> (a, inA, yA, b, inB, yB, count);
}
#else
void upsampleTwoAvx (EllipticOSChain2<double>& a, Lane2 xa, Lane2* outA, EllipticOSChain2<double>& b, Lane2 xb,
                     Lane2* outB, int factor) noexcept
{
    a.upsample (xa, outA, factor);
    b.upsample (xb, outB, factor);
}

void downsampleTwoAvx (EllipticOSChain2<double>& a, const Lane2* inA, Lane2& yA, EllipticOSChain2<double>& b,
                       const Lane2* inB, Lane2& yB, int count) noexcept
{
    yA = a.downsample (inA, count);
    yB = b.downsample (inB, count);
}
#endif
} // namespace kelvane::dsp
