#pragma once
#include <bit>
#include <cassert>
#include <cstdint>

// Code compiled for AVX2 and FMA (the clipping path's wider form) takes the kernels below inline.
// x86 with GCC or Clang only.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
 #include <immintrin.h>
 #define KELVANE_VECTOR_EXP 1
 #define KELVANE_TARGET_AVX2_FMA __attribute__ ((target ("avx2,fma")))
#else
 #define KELVANE_VECTOR_EXP 0
#endif

// The wider builds' exponential: within 2 ulp of exp (the baseline build calls std::exp), with
// its small table held in registers instead of memory, so that no lane needs a scalar index
// or a load. exp(x) = 2^(k/N) · exp(r): k = round(x · N/ln 2), r = x − k · ln 2/N (ln 2/N in a high
// and a low part, |r| ≤ ln 2/(2N)), 2^(k/N) = 2^⌊k/N⌋ · 2^(j/N) with j = k mod N taken from a table
// of N entries by a permute, and exp(r) ≈ 1 + r + r²·(c2 + c3·r + … ). The table holds each 2^(j/N)
// rounded (its bits less j's share of the exponent, so adding k shifted into the exponent field
// gives the scale) and its rounding error as a relative tail. Constants: bench/fit-exp-kernel.py.
//
// Domain: [−708, 709], where the result is a normal number, so that no special-value path is
// needed. The caller keeps its arguments there (the clipping curves' lie in [−38, 0]); a value
// beyond, an infinity or a NaN gives a meaningless result. Debug builds check it. A clamp in the
// kernel cost 13 % of its time, so it is left to the callers, which bound their arguments anyway.
namespace kelvane::dsp::fastexp
{
inline constexpr double kLowest = -708.0, kHighest = 709.0;

// ln 2 in a high part (whose product with any k in the domain is exact) and the rest, and 1 / ln 2;
// the kernels divide them by N (exact: powers of two).
inline constexpr double kNegLn2Hi = std::bit_cast<double> (0xbf762e42fefa0000ull) * 128.0; // −ln 2, high bits
inline constexpr double kNegLn2Lo = std::bit_cast<double> (0xbd0cf79abc9e3b3aull) * 128.0; // the rest
inline constexpr double kInvLn2 = std::bit_cast<double> (0x40671547652b82feull) / 128.0;   // 1 / ln 2
inline constexpr double kShift = std::bit_cast<double> (0x4338000000000000ull);            // 1.5 · 2^52: rounds to integer

// Four entries (the AVX2 form, one 32-bit permute per table): |r| ≤ ln 2/8, degree 8, the
// polynomial's own error at most 0.11 · 2^-53.
struct Table4
{
    static constexpr int kShiftBits = 50; // 52 − log2 4
    static constexpr uint64_t kScaleBits[4] = { 0x3ff0000000000000ull, 0x3fef06fe0a31b715ull, 0x3feea09e667f3bcdull, 0x3feee89f995ad3adull };
    static constexpr uint64_t kTail[4] = { 0x0000000000000000ull, 0x3c834d754db0abb6ull, 0xbc93b3efbf5e2228ull, 0x3c8c1a7792cb3387ull };
    static constexpr uint64_t kC[7] = { 0x3fe0000000000000ull, 0x3fc5555555556748ull, 0x3fa5555555555c83ull, 0x3f8111110c65a277ull,
                                        0x3f56c16c13051822ull, 0x3f2a02d71c4b5e0dull, 0x3efa0298e7bb2eabull }; // c2 … c8
};

// Eight entries (the AVX-512 form, one 64-bit permute per table): |r| ≤ ln 2/16, degree 7, the
// polynomial's own error at most 0.09 · 2^-53.
struct Table8
{
    static constexpr int kShiftBits = 49; // 52 − log2 8
    static constexpr uint64_t kScaleBits[8] = { 0x3ff0000000000000ull, 0x3fef72b83c7d517bull, 0x3fef06fe0a31b715ull, 0x3feebfdad5362a27ull,
                                                0x3feea09e667f3bcdull, 0x3feeace5422aa0dbull, 0x3feee89f995ad3adull, 0x3fef5818dcfba487ull };
    static constexpr uint64_t kTail[8] = { 0x0000000000000000ull, 0xbc801b15eaa59348ull, 0x3c834d754db0abb6ull, 0x3c7690cebb7aafb0ull,
                                           0xbc93b3efbf5e2228ull, 0x3c8db72fc1f0eab4ull, 0x3c8c1a7792cb3387ull, 0x3c74a385a63d07a7ull };
    static constexpr uint64_t kC[6] = { 0x3fe000000000002eull, 0x3fc555555555556aull, 0x3fa5555554e945dbull,
                                        0x3f81111110e10a41ull, 0x3f56c1b70f434f0full, 0x3f2a01e2bdf0ac83ull }; // c2 … c7
};

inline constexpr double coefficient (uint64_t bits) noexcept { return std::bit_cast<double> (bits); }

#if KELVANE_VECTOR_EXP
// exp of each of four values within 2 ulp (on a processor with AVX2 and FMA), in registers.
KELVANE_TARGET_AVX2_FMA inline __m256d exp4 (__m256d x) noexcept
{
    using T = Table4;
    assert (_mm256_movemask_pd (_mm256_and_pd (_mm256_cmp_pd (x, _mm256_set1_pd (kLowest), _CMP_GE_OQ),
                                               _mm256_cmp_pd (x, _mm256_set1_pd (kHighest), _CMP_LE_OQ)))
            == 0xf);

    const __m256d shift = _mm256_set1_pd (kShift);
    __m256d kd = _mm256_fmadd_pd (x, _mm256_set1_pd (kInvLn2 * 4.0), shift);
    const __m256i ki = _mm256_castpd_si256 (kd);
    kd = _mm256_sub_pd (kd, shift);
    __m256d r = _mm256_fmadd_pd (kd, _mm256_set1_pd (kNegLn2Hi / 4.0), x);
    r = _mm256_fmadd_pd (kd, _mm256_set1_pd (kNegLn2Lo / 4.0), r);

    // The 32-bit permute takes each entry as two halves: indices 2j and 2j + 1 (it reads the low
    // three bits only, so the rest of k's bits may stay).
    const __m256i twiceK = _mm256_add_epi32 (_mm256_shuffle_epi32 (ki, 0xa0), _mm256_shuffle_epi32 (ki, 0xa0));
    const __m256i index = _mm256_add_epi32 (twiceK, _mm256_set_epi32 (1, 0, 1, 0, 1, 0, 1, 0));
    const __m256i tailBits = _mm256_permutevar8x32_epi32 (_mm256_loadu_si256 (reinterpret_cast<const __m256i*> (T::kTail)), index);
    const __m256i scaleBits = _mm256_permutevar8x32_epi32 (_mm256_loadu_si256 (reinterpret_cast<const __m256i*> (T::kScaleBits)), index);
    const __m256d tail = _mm256_castsi256_pd (tailBits);
    const __m256d scale = _mm256_castsi256_pd (_mm256_add_epi64 (scaleBits, _mm256_slli_epi64 (ki, T::kShiftBits)));

    // c2 + c3 r + … + c8 r⁶ by Estrin's scheme.
    const __m256d r2 = _mm256_mul_pd (r, r);
    const __m256d p23 = _mm256_fmadd_pd (r, _mm256_set1_pd (coefficient (T::kC[1])), _mm256_set1_pd (coefficient (T::kC[0])));
    const __m256d p45 = _mm256_fmadd_pd (r, _mm256_set1_pd (coefficient (T::kC[3])), _mm256_set1_pd (coefficient (T::kC[2])));
    const __m256d p67 = _mm256_fmadd_pd (r, _mm256_set1_pd (coefficient (T::kC[5])), _mm256_set1_pd (coefficient (T::kC[4])));
    const __m256d r4 = _mm256_mul_pd (r2, r2);
    const __m256d p2345 = _mm256_fmadd_pd (p45, r2, p23);
    const __m256d p678 = _mm256_fmadd_pd (_mm256_set1_pd (coefficient (T::kC[6])), r2, p67);
    const __m256d p = _mm256_fmadd_pd (p678, r4, p2345);
    const __m256d tmp = _mm256_fmadd_pd (p, r2, _mm256_add_pd (r, tail));
    return _mm256_fmadd_pd (scale, tmp, scale);
}

// y[i] = exp (x[i]) within 2 ulp for four values (on a processor with AVX2 and FMA).
KELVANE_TARGET_AVX2_FMA inline void exp4 (const double* xs, double* ys) noexcept { _mm256_storeu_pd (ys, exp4 (_mm256_loadu_pd (xs))); }

 #define KELVANE_TARGET_AVX512 __attribute__ ((target ("avx512f,avx512dq,avx512bw,avx512vl,avx2,fma")))

// exp of each of eight values within 2 ulp (on a processor with AVX-512 F), in registers: the
// eight-entry tables each fill one register, the permute takes k's low bits as they are.
KELVANE_TARGET_AVX512 inline __m512d exp8 (__m512d x) noexcept
{
    using T = Table8;
    assert (_mm512_cmp_pd_mask (x, _mm512_set1_pd (kLowest), _CMP_GE_OQ) == 0xff
            && _mm512_cmp_pd_mask (x, _mm512_set1_pd (kHighest), _CMP_LE_OQ) == 0xff);

    const __m512d shift = _mm512_set1_pd (kShift);
    __m512d kd = _mm512_fmadd_pd (x, _mm512_set1_pd (kInvLn2 * 8.0), shift);
    const __m512i ki = _mm512_castpd_si512 (kd);
    kd = _mm512_sub_pd (kd, shift);
    __m512d r = _mm512_fmadd_pd (kd, _mm512_set1_pd (kNegLn2Hi / 8.0), x);
    r = _mm512_fmadd_pd (kd, _mm512_set1_pd (kNegLn2Lo / 8.0), r);

    // The two-table permute with the same table twice reads the same eight entries whatever k's
    // fourth bit, and the shift with an all-ones zeroing mask is the plain shift: the plain forms'
    // header leaves their pass-through operand undefined, which the compiler warns about.
    const __m512d tails = _mm512_loadu_pd (reinterpret_cast<const double*> (T::kTail));
    const __m512d scales = _mm512_loadu_pd (reinterpret_cast<const double*> (T::kScaleBits));
    const __m512d tail = _mm512_permutex2var_pd (tails, ki, tails);
    const __m512i scaleBits = _mm512_castpd_si512 (_mm512_permutex2var_pd (scales, ki, scales));
    const __m512d scale = _mm512_castsi512_pd (_mm512_add_epi64 (scaleBits, _mm512_maskz_slli_epi64 (0xff, ki, T::kShiftBits)));

    // c2 + c3 r + … + c7 r⁵ by Estrin's scheme.
    const __m512d r2 = _mm512_mul_pd (r, r);
    const __m512d p23 = _mm512_fmadd_pd (r, _mm512_set1_pd (coefficient (T::kC[1])), _mm512_set1_pd (coefficient (T::kC[0])));
    const __m512d p45 = _mm512_fmadd_pd (r, _mm512_set1_pd (coefficient (T::kC[3])), _mm512_set1_pd (coefficient (T::kC[2])));
    const __m512d p67 = _mm512_fmadd_pd (r, _mm512_set1_pd (coefficient (T::kC[5])), _mm512_set1_pd (coefficient (T::kC[4])));
    const __m512d r4 = _mm512_mul_pd (r2, r2);
    const __m512d p2345 = _mm512_fmadd_pd (p45, r2, p23);
    const __m512d p = _mm512_fmadd_pd (p67, r4, p2345);
    const __m512d tmp = _mm512_fmadd_pd (p, r2, _mm512_add_pd (r, tail));
    return _mm512_fmadd_pd (scale, tmp, scale);
}

// y[i] = exp (x[i]) within 2 ulp for eight values (on a processor with AVX-512 F).
KELVANE_TARGET_AVX512 inline void exp8 (const double* xs, double* ys) noexcept { _mm512_storeu_pd (ys, exp8 (_mm512_loadu_pd (xs))); }
#endif
} // namespace kelvane::dsp::fastexp
