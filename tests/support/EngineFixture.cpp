/*
 * Builds a reproducible stereo test signal, runs a copy of it through the engine block by block,
 * and measures the level of a channel and the largest sample difference between two results. All
 * randomness comes from a fixed seed, so repeated calls and repeated runs give identical samples.
 */
#include "support/EngineFixture.h"
#include <algorithm>
#include <cmath>

namespace kelvane::test
{
StereoSignal testSignal (size_t n, double sampleRate, float amplitude)
{
    StereoSignal s (n);
    // Xorshift noise from a fixed seed, so every call with the same arguments returns the same
    // samples.
    uint32_t state = 0x2468ACE1u;
    for (size_t i = 0; i < n; ++i)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Reading the state as signed spreads it over roughly -1 to 1 before scaling to ±0.02. The
        // noise is added on the left and subtracted on the right.
        const double noise = (double) (int32_t) state / 2147483648.0 * 0.02;
        const double t = (double) i / sampleRate;
        s.left[i] = (float) (amplitude * std::sin (2.0 * M_PI * 220.0 * t) + noise);
        s.right[i] = (float) (amplitude * std::sin (2.0 * M_PI * 330.0 * t) - noise);
    }
    return s;
}

StereoSignal run (OmbrixDSP& engine, const StereoSignal& input, int blockSize)
{
    StereoSignal out = input;
    for (size_t start = 0; start < out.size(); start += (size_t) blockSize)
    {
        // Only the last block can be shorter: 1000 samples in blocks of 512 gives 512, then 488.
        const int n = (int) std::min ((size_t) blockSize, out.size() - start);
        engine.processBlock (out.left.data() + start, out.right.data() + start, n);
    }
    return out;
}

double rms (const std::vector<float>& x, size_t from, size_t to)
{
    to = std::min (to, x.size());
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    // An empty range, including from at or past the clamped end, returns 0 instead of dividing by
    // zero.
    return to > from ? std::sqrt (sum / (double) (to - from)) : 0.0;
}

double maxAbsDifference (const StereoSignal& a, const StereoSignal& b)
{
    double d = 0.0;
    // Only the overlapping length is compared, so extra samples in the longer signal are ignored.
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        d = std::max ({ d, std::abs ((double) a.left[i] - b.left[i]), std::abs ((double) a.right[i] - b.right[i]) });
    return d;
}
} // namespace kelvane::test
