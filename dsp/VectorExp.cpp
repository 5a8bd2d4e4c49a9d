#include "dsp/VectorExp.h"
#include "dsp/ExpTable.h"
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
 #include <immintrin.h>
 #define KELVANE_VECTOR_EXP 1
 #define KELVANE_TARGET_AVX2_FMA __attribute__ ((target ("avx2,fma")))
#else
 #define KELVANE_VECTOR_EXP 0
#endif

namespace kelvane::dsp
{
namespace
{
// exp(x) = 2^(k/128) · exp(r): k = round(x · 128/ln 2), r = x − k · ln 2/128 (ln 2/128 in a high
// and a low part), exp(r) − 1 ≈ r + C2·r² + C3·r³ + C4·r⁴ + C5·r⁵ (minimax on |r| ≤ ln 2/256).
constexpr double kInvLn2N = std::bit_cast<double> (0x40671547652b82feull);   // 128 / ln 2
constexpr double kNegLn2HiN = std::bit_cast<double> (0xbf762e42fefa0000ull); // −ln 2 / 128, high bits
constexpr double kNegLn2LoN = std::bit_cast<double> (0xbd0cf79abc9e3b3aull); // the rest
constexpr double kShift = std::bit_cast<double> (0x4338000000000000ull);     // 1.5 · 2^52: rounds to integer
constexpr double kC2 = std::bit_cast<double> (0x3fdffffffffffdbdull);
constexpr double kC3 = std::bit_cast<double> (0x3fc555555555543cull);
constexpr double kC4 = std::bit_cast<double> (0x3fa55555cf172b91ull);
constexpr double kC5 = std::bit_cast<double> (0x3f81111167a4d017ull);

// Biased exponent fields: below 2^-54 exp(x) rounds to 1 + x; from 512 on the result may leave the
// normal range, so the scale needs care.
constexpr uint64_t kTinyTop = 0x3c9, kLargeTop = 0x408;

#if KELVANE_VECTOR_EXP
// One value outside the common range, given the common path's tmp, scale bits and k: what glibc's
// special cases return (x + 1 when tiny, 0 or inf beyond ±1024, the rescaled result from 512 on).
KELVANE_TARGET_AVX2_FMA double specialCase (double x, double tmp, uint64_t sbits, uint64_t ki) noexcept
{
    const uint64_t ux = std::bit_cast<uint64_t> (x);
    const uint64_t abstop = (ux >> 52) & 0x7ff;
    if (abstop < kTinyTop)
        return x + 1.0;
    if (abstop > kLargeTop)
    {
        if (ux == std::bit_cast<uint64_t> (-std::numeric_limits<double>::infinity()))
            return 0.0;
        if (abstop == 0x7ff)
            return x + 1.0; // +inf, or a NaN
        return (ux >> 63) != 0 ? 0.0 : std::numeric_limits<double>::infinity();
    }

    if ((ki & 0x80000000u) == 0)
    {
        // k > 0: the scale's exponent may have overflowed; scale down by 2^1009 and back.
        const double scale = std::bit_cast<double> (sbits - (1009ull << 52));
        const double y = _mm_cvtsd_f64 (_mm_fmadd_sd (_mm_set_sd (scale), _mm_set_sd (tmp), _mm_set_sd (scale)));
        return y * 0x1p1009;
    }

    // k < 0: the result may be subnormal; round it once, in the normal range, before scaling.
    const double scale = std::bit_cast<double> (sbits + (1022ull << 52));
    const double scaledTmp = scale * tmp;
    double y = scale + scaledTmp;
    if (1.0 > y)
    {
        const double hi = y + 1.0;
        double lo = (scale - y) + scaledTmp;
        lo = ((1.0 - hi) + y) + lo;
        y = (lo + hi) - 1.0;
        if (y == 0.0)
            return 0.0;
    }
    return y * 0x1p-1022;
}

KELVANE_TARGET_AVX2_FMA void exp4Fma (const double* xs, double* ys) noexcept
{
    const __m256d x = _mm256_loadu_pd (xs);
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

    const __m256i index = _mm256_slli_epi64 (_mm256_and_si256 (ki, _mm256_set1_epi64x (127)), 1);
    const auto* table = reinterpret_cast<const long long*> (kExpTable);
    const __m256d tail = _mm256_castsi256_pd (_mm256_i64gather_epi64 (table, index, 8));
    const __m256i sbits = _mm256_add_epi64 (_mm256_i64gather_epi64 (table + 1, index, 8), _mm256_slli_epi64 (ki, 45));

    const __m256d p23 = _mm256_fmadd_pd (r, _mm256_set1_pd (kC3), _mm256_set1_pd (kC2));
    const __m256d tailPlusR = _mm256_add_pd (r, tail);
    const __m256d r2 = _mm256_mul_pd (r, r);
    const __m256d p45 = _mm256_fmadd_pd (r, _mm256_set1_pd (kC5), _mm256_set1_pd (kC4));
    const __m256d low = _mm256_fmadd_pd (p23, r2, tailPlusR);
    const __m256d r4 = _mm256_mul_pd (r2, r2);
    const __m256d tmp = _mm256_fmadd_pd (r4, p45, low);
    const __m256d scale = _mm256_castsi256_pd (sbits);
    _mm256_storeu_pd (ys, _mm256_fmadd_pd (scale, tmp, scale));

    if (special != 0)
    {
        alignas (32) double tmps[4];
        alignas (32) uint64_t scales[4], ks[4];
        _mm256_store_pd (tmps, tmp);
        _mm256_store_si256 (reinterpret_cast<__m256i*> (scales), sbits);
        _mm256_store_si256 (reinterpret_cast<__m256i*> (ks), ki);
        for (int i = 0; i < 4; ++i)
            if ((special >> i) & 1)
                ys[i] = specialCase (xs[i], tmps[i], scales[i], ks[i]);
    }
}

bool processorRunsExp4() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
}

// Arguments for the self-check: the clipping curves' range, both sides of every special-case
// boundary, and values that reach the subnormal and overflow results.
bool agreesWithStdExp() noexcept
{
    constexpr double edges[] = { 0.0, -0.0, 1e-300, -1e-300, 0x1p-54, -0x1p-54, 0x1p-55, 1.0, -1.0, 0.5,
                                 -0.3465735902799726, 511.9, -511.9, 512.0, -512.0, 709.7, 709.79, 710.0,
                                 -708.3, -708.4, -720.0, -744.0, -745.1, -745.2, -1023.9, -1024.0, 1024.0,
                                 -1e5, 1e5, std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::denorm_min() };
    constexpr int numEdges = static_cast<int> (sizeof (edges) / sizeof (edges[0]));
    constexpr int count = 4096;
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < count; i += 4)
    {
        double x[4], y[4];
        for (int j = 0; j < 4; ++j)
        {
            const int n = i + j;
            if (n < numEdges)
            {
                x[j] = edges[n];
                continue;
            }
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            const double unit = static_cast<double> (state >> 11) * 0x1p-53;
            x[j] = n % 2 == 0 ? -800.0 * unit : -4.0 * unit; // deep and shallow into the rails
        }
        exp4Fma (x, y);
        for (int j = 0; j < 4; ++j)
            if (std::bit_cast<uint64_t> (y[j]) != std::bit_cast<uint64_t> (std::exp (x[j])))
                return false;
    }
    return true;
}
#endif

bool chooseVectorExp() noexcept
{
#if KELVANE_VECTOR_EXP
    return processorRunsExp4() && agreesWithStdExp();
#else
    return false;
#endif
}
} // namespace

bool vectorExpSupported() noexcept
{
#if KELVANE_VECTOR_EXP
    static const bool supported = processorRunsExp4();
    return supported;
#else
    return false;
#endif
}

bool vectorExpInUse() noexcept
{
    static const bool inUse = chooseVectorExp();
    return inUse;
}

void vectorExp4 (const double* x, double* y) noexcept
{
#if KELVANE_VECTOR_EXP
    exp4Fma (x, y);
#else
    for (int i = 0; i < 4; ++i)
        y[i] = std::exp (x[i]);
#endif
}

void exp4 (const double* x, double* y) noexcept
{
#if KELVANE_VECTOR_EXP
    if (vectorExpInUse())
    {
        exp4Fma (x, y);
        return;
    }
#endif
    for (int i = 0; i < 4; ++i)
        y[i] = std::exp (x[i]);
}

void expMany (const double* x, double* y, int count) noexcept
{
#if KELVANE_VECTOR_EXP
    if (vectorExpInUse())
    {
        int i = 0;
        for (; i + 4 <= count; i += 4)
            exp4Fma (x + i, y + i);
        const int rest = count - i;
        if (rest > 0)
        {
            // The last one to three values, padded with -1 (which takes the common path).
            const double xs[4] = { x[i], rest > 1 ? x[i + 1] : -1.0, rest > 2 ? x[i + 2] : -1.0, -1.0 };
            double ys[4];
            exp4Fma (xs, ys);
            y[i] = ys[0];
            if (rest > 1)
                y[i + 1] = ys[1];
            if (rest > 2)
                y[i + 2] = ys[2];
        }
        return;
    }
#endif
    for (int i = 0; i < count; ++i)
        y[i] = std::exp (x[i]);
}
} // namespace kelvane::dsp
