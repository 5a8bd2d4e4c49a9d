// The clipping curves' four-at-once exponential against the system's std::exp, bit for bit, over
// more than 10^8 arguments: the range the rail curves use (0 down to about −800, densely near 0),
// both sides of every boundary where the evaluation changes path (2^-54, ±512, ±1024, the start of
// subnormal results near −708.4, underflow to zero near −745.1, overflow near 709.8), every kind of
// double as raw bits (NaNs, infinities, subnormals, huge values), and a list of edges.
//
//   kelvane_exp_check     exit 0 when every result is identical, 1 otherwise; 77 (skipped) on a
//                         processor without AVX2 and FMA, where only std::exp is used
#include "dsp/VectorExp.h"
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace
{
// Ten ranges of 10^7 arguments give the 10^8 random checks, on top of the edge list.
constexpr uint64_t kBlocksPerRange = 2500000; // of four arguments: 10^7 per range

// A xorshift generator with a multiplied output; the seed must be nonzero, since an all-zero state
// would only ever produce zeros.
struct Generator
{
    uint64_t state = 0x2545F4914F6CDD1Dull;

    uint64_t bits() noexcept
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        // Only the output is multiplied; the state itself keeps the plain xorshift sequence.
        return state * 0x2545F4914F6CDD1Dull;
    }

    // Uniform on [lo, hi).
    double uniform (double lo, double hi) noexcept { return lo + (hi - lo) * (static_cast<double> (bits() >> 11) * 0x1p-53); }
};

struct Tally
{
    uint64_t checked = 0, different = 0;

    // Calls the four-at-once exponential on all four lanes together, then checks each lane against
    // std::exp separately.
    void check (const double (&x)[4]) noexcept
    {
        double y[4];
        kelvane::dsp::vectorExp4 (x, y);
        for (int i = 0; i < 4; ++i)
        {
            const double expected = std::exp (x[i]);
            ++checked;
            // Comparing bit patterns tells 0 from -0 and lets a NaN match a NaN with the same
            // payload, which == would never allow.
            if (std::bit_cast<uint64_t> (y[i]) != std::bit_cast<uint64_t> (expected))
            {
                // Only the first 20 differences are printed, so a systematic error cannot flood
                // the output.
                if (different < 20)
                    std::printf ("exp(%a): std::exp %a, four-at-once %a\n", x[i], expected, y[i]);
                ++different;
            }
        }
    }
};

template <typename Draw>
void checkRange (Tally& tally, const char* name, Draw draw)
{
    // Subtracting this starting count makes each printed line count only its own range's
    // differences.
    const uint64_t before = tally.different;
    for (uint64_t b = 0; b < kBlocksPerRange; ++b)
    {
        double x[4];
        for (auto& v : x)
            v = draw();
        tally.check (x);
    }
    std::printf ("%-50s %llu different\n", name, static_cast<unsigned long long> (tally.different - before));
}
} // namespace

int main()
{
    // Without AVX2 and FMA the curves never call the vector routine, so there is nothing to
    // compare.
    if (! kelvane::dsp::vectorExpSupported())
    {
        std::printf ("no AVX2 and FMA here: the curves use std::exp alone; nothing to compare\n");
        return 77;
    }

    Tally tally;
    Generator g;
    constexpr double inf = std::numeric_limits<double>::infinity();

    const double edges[] = { 0.0, -0.0, 0x1p-54, -0x1p-54, std::nextafter (0x1p-54, 0.0), -std::nextafter (0x1p-54, 0.0),
                             0x1p-1074, -0x1p-1074, 0x1p-1022, -0x1p-1022, 512.0, -512.0, std::nextafter (512.0, 0.0),
                             -std::nextafter (512.0, 0.0), 1024.0, -1024.0, std::nextafter (1024.0, 0.0),
                             -std::nextafter (1024.0, 0.0), 709.782712893384, 709.7827128933841, 710.0,
                             -708.3964185322641, -708.39641853226414, -745.1332191019411, -745.1332191019412,
                             -745.2, -1e300, 1e300, std::numeric_limits<double>::max(),
                             -std::numeric_limits<double>::max(), inf, -inf, std::numeric_limits<double>::quiet_NaN(),
                             -std::numeric_limits<double>::quiet_NaN(), std::bit_cast<double> (0x7ff0000000000001ull),
                             std::bit_cast<double> (0xfff8000000000123ull), 1.0, -1.0 };
    // The list has 38 entries.
    constexpr int numEdges = static_cast<int> (sizeof (edges) / sizeof (edges[0]));
    for (int i = 0; i < numEdges; i += 4)
    {
        double x[4];
        for (int j = 0; j < 4; ++j)
            x[j] = edges[(i + j) % numEdges];
        tally.check (x);
    }
    std::printf ("%-50s %llu different\n", "edges", static_cast<unsigned long long> (tally.different));

    checkRange (tally, "rails, shallow: [-1, 0)", [&] { return g.uniform (-1.0, 0.0); });
    checkRange (tally, "rails, shallow: [-8, 0)", [&] { return g.uniform (-8.0, 0.0); });
    checkRange (tally, "rails, deep: [-100, 0)", [&] { return g.uniform (-100.0, 0.0); });
    checkRange (tally, "rails, deeper: [-800, 0)", [&] { return g.uniform (-800.0, 0.0); });
    checkRange (tally, "subnormal results and underflow: [-760, -700)", [&] { return g.uniform (-760.0, -700.0); });
    // One bit picks the sign, so half the draws fall on each side of zero, near +512 and near
    // -512.
    checkRange (tally, "either side of +-512: [-520, -504) and (504, 520]", [&] {
        const double v = g.uniform (504.0, 520.0);
        return (g.bits() & 1) != 0 ? v : -v;
    });
    checkRange (tally, "either side of +-1024 and overflow: [700, 1030)", [&] {
        const double v = g.uniform (700.0, 1030.0);
        return (g.bits() & 1) != 0 ? v : -v;
    });
    checkRange (tally, "small: |x| in [2^-60, 2^-40), both signs", [&] {
        // The exponent is -40 minus a value from 0 to 19; a drawn value of 5 scales a number in
        // [1, 2) by 2^-45.
        const double v = std::ldexp (g.uniform (1.0, 2.0), -40 - static_cast<int> (g.bits() % 20));
        return (g.bits() & 1) != 0 ? v : -v;
    });
    checkRange (tally, "every magnitude: 2^e, e in [-64, 11), both signs", [&] {
        // The exponent runs from -64 to 10, so the largest draws lie in [1024, 2048) and reach
        // past the overflow point.
        const double v = std::ldexp (g.uniform (1.0, 2.0), -64 + static_cast<int> (g.bits() % 75));
        return (g.bits() & 1) != 0 ? v : -v;
    });
    // Random 64-bit patterns include NaNs with various payloads, infinities, subnormals and huge
    // magnitudes, which the uniform ranges never produce.
    checkRange (tally, "raw bits: every kind of double", [&] { return std::bit_cast<double> (g.bits()); });

    std::printf ("%llu arguments, %llu different\n", static_cast<unsigned long long> (tally.checked),
                 static_cast<unsigned long long> (tally.different));
    // The exit status depends only on the total count: any single differing bit pattern gives 1.
    return tally.different == 0 ? 0 : 1;
}
