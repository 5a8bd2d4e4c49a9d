#include "tools/render/TpdfDither.h"
#include <cmath>

TpdfQuantiser::TpdfQuantiser (uint32_t seed, int bits)
    // Offset from the processor's own use of the seed, so dither and tape noise are unrelated.
    : state ((uint64_t) seed * 0x2545F4914F6CDD1Dull + 0x6A09E667F3BCC909ull),
      fullScale (std::ldexp (1.0, bits - 1))
{
}

// splitmix64: one 64-bit draw per sample carries both uniform values of the triangle.
uint64_t TpdfQuantiser::nextRandom() noexcept
{
    state += 0x9E3779B97F4A7C15ull;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

int32_t TpdfQuantiser::quantise (float sample) noexcept
{
    const uint64_t r = nextRandom();
    constexpr double unit = 1.0 / 16777216.0; // 2^-24
    const double a = (double) (r >> 40) * unit;
    const double b = (double) ((r >> 16) & 0xFFFFFFull) * unit;
    const double dither = a - b; // triangular on (-1, 1) steps

    if (std::isnan (sample))
        sample = 0.0f;
    const double stepped = std::floor ((double) sample * fullScale + dither + 0.5);
    const double clipped = std::fmax (-fullScale, std::fmin (fullScale - 1.0, stepped));
    return (int32_t) clipped;
}
