#include "dsp/VectorExp.h"
#include "dsp/VectorExpKernel.h"
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kelvane::dsp
{
#if KELVANE_VECTOR_EXP
namespace vectorexp
{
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
} // namespace vectorexp
#endif

namespace
{
#if KELVANE_VECTOR_EXP
using vectorexp::exp4Fma;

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
