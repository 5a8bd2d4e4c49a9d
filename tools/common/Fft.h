#pragma once
#include <complex>
#include <cstddef>
#include <utility>
#include <vector>

// In-place radix-2 FFT for the measuring tools (the length must be a power of two).
// direction -1 is the forward transform (e^-i), +1 the inverse one without the 1/n scaling.
namespace kelvane::tools
{
inline void fft (std::vector<std::complex<double>>& data, int direction)
{
    const size_t n = data.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (data[i], data[j]);
    }
    for (size_t length = 2; length <= n; length <<= 1)
    {
        const double angle = (double) direction * 6.283185307179586 / (double) length;
        for (size_t i = 0; i < n; i += length)
            for (size_t k = 0; k < length / 2; ++k)
            {
                const auto w = std::polar (1.0, angle * (double) k);
                const auto u = data[i + k], v = data[i + k + length / 2] * w;
                data[i + k] = u + v;
                data[i + k + length / 2] = u - v;
            }
    }
}
} // namespace kelvane::tools
