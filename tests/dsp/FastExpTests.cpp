#include "dsp/FastExpKernel.h"
#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

#if KELVANE_VECTOR_EXP
namespace
{
namespace fastexp = kelvane::dsp::fastexp;

// Distance of y from the exact exp(x) (a long double reference) in units in the last place of
// the double nearest to it.
double ulpError (double x, double y)
{
    const long double exact = std::exp (static_cast<long double> (x));
    const double nearest = static_cast<double> (exact);
    const double ulp = std::nextafter (nearest, std::numeric_limits<double>::infinity()) - nearest;
    return static_cast<double> (std::abs (static_cast<long double> (y) - exact) / ulp);
}

// The arguments the kernels must serve: 4·10^6 spread over the clipping curves' range
// [−38, 0] (half of them within [−1, 0]), both ends, −0, and each side of the points where k
// changes (x = (k + ½) · ln 2/N for the table sizes used), then 10^6 over the whole domain.
std::vector<double> arguments()
{
    std::vector<double> xs { 0.0, -0.0, -38.0, std::nextafter (-38.0, 0.0), -0x1p-60, -0x1p-1000, fastexp::kLowest, fastexp::kHighest };
    uint64_t state = 0x2545F4914F6CDD1Dull;
    const auto uniform = [&state] (double lo, double hi) {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return lo + (hi - lo) * (static_cast<double> ((state * 0x2545F4914F6CDD1Dull) >> 11) * 0x1p-53);
    };
    for (int i = 0; i < 2000000; ++i)
        xs.push_back (uniform (-38.0, 0.0));
    for (int i = 0; i < 2000000; ++i)
        xs.push_back (uniform (-1.0, 0.0));
    for (int n : { 4, 8 })
        for (int k = -38 * n * 2; k <= 0; ++k)
        {
            const double edge = (k + 0.5) * std::log (2.0) / n;
            double below = edge, above = edge;
            for (int step = 0; step < 4; ++step)
            {
                below = std::nextafter (below, -1000.0);
                above = std::nextafter (above, 1000.0);
                xs.insert (xs.end(), { below, above });
            }
        }
    for (int i = 0; i < 1000000; ++i)
        xs.push_back (uniform (fastexp::kLowest, fastexp::kHighest));
    while (xs.size() % 8 != 0)
        xs.push_back (-1.0);
    return xs;
}

template <typename Kernel>
void expectWithinOneUlp (Kernel kernel, int width)
{
    const auto xs = arguments();
    double worst = 0.0, worstAt = 0.0;
    double y[8];
    for (size_t i = 0; i < xs.size(); i += static_cast<size_t> (width))
    {
        kernel (xs.data() + i, y);
        for (int lane = 0; lane < width; ++lane)
            if (const double e = ulpError (xs[i + static_cast<size_t> (lane)], y[lane]); ! (e <= worst))
                worst = e, worstAt = xs[i + static_cast<size_t> (lane)];
    }
    // The engine's rule allows 2 ulp; these forms stay under 0.8, so the test holds them to 1,
    // which also catches a wrong table tail (about 1.5 ulp) that 2 would let through.
    EXPECT_LE (worst, 1.0) << "at x = " << worstAt;
    std::printf ("largest error %.3f ulp at x = %a\n", worst, worstAt);
}

} // namespace

TEST (FastExp, FourLanesWithinOneUlp)
{
    if (! __builtin_cpu_supports ("avx2") || ! __builtin_cpu_supports ("fma"))
        GTEST_SKIP() << "this processor has no AVX2 and FMA";
    expectWithinOneUlp ([] (const double* x, double* y) { fastexp::exp4 (x, y); }, 4);
}

TEST (FastExp, EightLanesWithinOneUlp)
{
    if (! __builtin_cpu_supports ("avx512f") || ! __builtin_cpu_supports ("avx512dq") || ! __builtin_cpu_supports ("avx512vl"))
        GTEST_SKIP() << "this processor has no AVX-512";
    expectWithinOneUlp ([] (const double* x, double* y) { fastexp::exp8 (x, y); }, 8);
}
#endif
