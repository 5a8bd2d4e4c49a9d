#pragma once
#include "dsp/ExpTable.h"
#include <bit>
#include <cstdint>

// The four-at-once exponential of dsp/VectorExp.h as an inline kernel, for code compiled for
// AVX2 and FMA (the clipping path's AVX2 form) to take without a call. x86 with GCC or Clang only.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
 #include <immintrin.h>
 #define KELVANE_VECTOR_EXP 1
 #define KELVANE_TARGET_AVX2_FMA __attribute__ ((target ("avx2,fma")))
#else
 #define KELVANE_VECTOR_EXP 0
#endif

namespace kelvane::dsp::vectorexp
{
// exp(x) = 2^(k/128) · exp(r): k = round(x · 128/ln 2), r = x − k · ln 2/128 (ln 2/128 in a high
// and a low part), exp(r) − 1 ≈ r + C2·r² + C3·r³ + C4·r⁴ + C5·r⁵ (minimax on |r| ≤ ln 2/256).
inline constexpr double kInvLn2N = std::bit_cast<double> (0x40671547652b82feull);   // 128 / ln 2
inline constexpr double kNegLn2HiN = std::bit_cast<double> (0xbf762e42fefa0000ull); // −ln 2 / 128, high bits
inline constexpr double kNegLn2LoN = std::bit_cast<double> (0xbd0cf79abc9e3b3aull); // the rest
inline constexpr double kShift = std::bit_cast<double> (0x4338000000000000ull);     // 1.5 · 2^52: rounds to integer
inline constexpr double kC2 = std::bit_cast<double> (0x3fdffffffffffdbdull);
inline constexpr double kC3 = std::bit_cast<double> (0x3fc555555555543cull);
inline constexpr double kC4 = std::bit_cast<double> (0x3fa55555cf172b91ull);
inline constexpr double kC5 = std::bit_cast<double> (0x3f81111167a4d017ull);

// Biased exponent fields: below 2^-54 exp(x) rounds to 1 + x; from 512 on the result may leave the
// normal range, so the scale needs care.
inline constexpr uint64_t kTinyTop = 0x3c9, kLargeTop = 0x408;

#if KELVANE_VECTOR_EXP
// One value outside the common range (tiny, beyond ±512, not finite), given the common path's
// tmp, scale bits and k; defined in VectorExp.cpp.
double specialCase (double x, double tmp, uint64_t sbits, uint64_t ki) noexcept;

// std::exp of each of four values, bit for bit (on a processor with AVX2 and FMA), in registers.
KELVANE_TARGET_AVX2_FMA inline __m256d exp4Fma (__m256d x) noexcept
{
    const __m256i abstop = _mm256_and_si256 (_mm256_srli_epi64 (_mm256_castpd_si256 (x), 52), _mm256_set1_epi64x (0x7ff));
    const __m256i tiny = _mm256_cmpgt_epi64 (_mm256_set1_epi64x (kTinyTop), abstop);
    const __m256i large = _mm256_cmpgt_epi64 (abstop, _mm256_set1_epi64x (kLargeTop - 1));
    const int special = _mm256_movemask_pd (_mm256_castsi256_pd (_mm256_or_si256 (tiny, large)));

    const __m256d shift = _mm256_set1_pd (kShift);
    __m256d kd = _mm256_fmadd_pd (x, _mm256_set1_pd (kInvLn2N), shift);
    const __m256i ki = _mm256_castpd_si256 (kd);
    kd = _mm256_sub_pd (kd, shift);
    __m256d r = _mm256_fmadd_pd (kd, _mm256_set1_pd (kNegLn2HiN), x);
    r = _mm256_fmadd_pd (kd, _mm256_set1_pd (kNegLn2LoN), r);

    // Each value's table entry (tail, scale bits) is one 16-byte load at its index k mod 128;
    // four loads and two shuffles cost this processor family less than two gathers.
    const __m256i index = _mm256_and_si256 (ki, _mm256_set1_epi64x (127));
    const __m128i indexLow = _mm256_castsi256_si128 (index), indexHigh = _mm256_extracti128_si256 (index, 1);
    const auto entry = [] (long long i) { return _mm_loadu_pd (reinterpret_cast<const double*> (kExpTable + 2 * i)); };
    const __m128d e0 = entry (_mm_cvtsi128_si64 (indexLow)), e1 = entry (_mm_extract_epi64 (indexLow, 1));
    const __m128d e2 = entry (_mm_cvtsi128_si64 (indexHigh)), e3 = entry (_mm_extract_epi64 (indexHigh, 1));
    const __m256d tail = _mm256_set_m128d (_mm_unpacklo_pd (e2, e3), _mm_unpacklo_pd (e0, e1));
    const __m256i sbits = _mm256_add_epi64 (_mm256_castpd_si256 (_mm256_set_m128d (_mm_unpackhi_pd (e2, e3), _mm_unpackhi_pd (e0, e1))),
                                            _mm256_slli_epi64 (ki, 45));

    const __m256d p23 = _mm256_fmadd_pd (r, _mm256_set1_pd (kC3), _mm256_set1_pd (kC2));
    const __m256d tailPlusR = _mm256_add_pd (r, tail);
    const __m256d r2 = _mm256_mul_pd (r, r);
    const __m256d p45 = _mm256_fmadd_pd (r, _mm256_set1_pd (kC5), _mm256_set1_pd (kC4));
    const __m256d low = _mm256_fmadd_pd (p23, r2, tailPlusR);
    const __m256d r4 = _mm256_mul_pd (r2, r2);
    const __m256d tmp = _mm256_fmadd_pd (r4, p45, low);
    const __m256d scale = _mm256_castsi256_pd (sbits);
    const __m256d y = _mm256_fmadd_pd (scale, tmp, scale);
    if (special == 0)
        return y;

    alignas (32) double xs[4], ys[4], tmps[4];
    alignas (32) uint64_t scales[4], ks[4];
    _mm256_store_pd (xs, x);
    _mm256_store_pd (ys, y);
    _mm256_store_pd (tmps, tmp);
    _mm256_store_si256 (reinterpret_cast<__m256i*> (scales), sbits);
    _mm256_store_si256 (reinterpret_cast<__m256i*> (ks), ki);
    for (int i = 0; i < 4; ++i)
        if ((special >> i) & 1)
            ys[i] = specialCase (xs[i], tmps[i], scales[i], ks[i]);
    return _mm256_load_pd (ys);
}

// y[i] = std::exp (x[i]) for four values, bit for bit (on a processor with AVX2 and FMA).
KELVANE_TARGET_AVX2_FMA inline void exp4Fma (const double* xs, double* ys) noexcept
{
    _mm256_storeu_pd (ys, exp4Fma (_mm256_loadu_pd (xs)));
}
#endif
} // namespace kelvane::dsp::vectorexp
