#pragma once
#include "dsp/Lane2.h"

// Two two-lane values as the four lanes of one 256-bit register and back, for the oversampling
// cascades that step together. Compiled for AVX2; code compiled for AVX2 or AVX-512 inlines them.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
 #include <immintrin.h>

namespace kelvane::dsp::fourlanes
{
// Lanes 0 and 1 from a's pair, 2 and 3 from b's.
__attribute__ ((target ("avx2,fma"))) KELVANE_INLINE __m256d join (const double* a, const double* b) noexcept
{
    return _mm256_insertf128_pd (_mm256_castpd128_pd256 (_mm_loadu_pd (a)), _mm_loadu_pd (b), 1);
}

__attribute__ ((target ("avx2,fma"))) KELVANE_INLINE __m256d join (Lane2 a, Lane2 b) noexcept
{
    return _mm256_insertf128_pd (_mm256_castpd128_pd256 (a.v), b.v, 1);
}

__attribute__ ((target ("avx2,fma"))) KELVANE_INLINE void split (__m256d v, Lane2& a, Lane2& b) noexcept
{
    a = Lane2 (_mm256_castpd256_pd128 (v));
    b = Lane2 (_mm256_extractf128_pd (v, 1));
}
} // namespace kelvane::dsp::fourlanes
#endif
