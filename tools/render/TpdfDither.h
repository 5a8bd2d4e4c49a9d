#pragma once
#include <cstdint>

// Rounds float samples to `bits`-bit integers with triangular (TPDF) dither of ±1 step, drawn
// from a generator seeded by the render's seed, so a reduced-depth render is repeatable.
// Values beyond full scale clip; a NaN becomes 0.
class TpdfQuantiser
{
public:
    TpdfQuantiser (uint32_t seed, int bits);

    // The sample as an integer in [-2^(bits-1), 2^(bits-1) - 1].
    int32_t quantise (float sample) noexcept;

private:
    uint64_t nextRandom() noexcept;

    uint64_t state;
    double fullScale;
};
