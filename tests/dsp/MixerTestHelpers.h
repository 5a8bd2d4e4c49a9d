#pragma once
#include "dsp/OmbrixDSP.h"
#include <cmath>
#include <complex>
#include <vector>

// Shared by the mixer, output-amplifier and automatic-gain tests: level measurement of a sine and
// an engine set up with the tape switched out.
namespace kelvane::test::mixer
{
// Amplitude of the component at frequency f in x[from, to), by correlation (use whole periods).
template <typename Sample>
double amplitudeAt (const std::vector<Sample>& x, double f, double fs, size_t from, size_t to)
{
    const auto step = std::polar (1.0, -2.0 * M_PI * f / fs);
    std::complex<double> sum, phasor = 1.0;
    for (size_t n = from; n < to; ++n, phasor *= step)
        sum += (double) x[n] * phasor;
    return 2.0 * std::abs (sum) / (double) (to - from);
}

inline double db (double ratio) { return 20.0 * std::log10 (ratio); }

inline std::vector<float> sine (size_t n, double f, double fs, double amplitude)
{
    std::vector<float> x (n);
    for (size_t i = 0; i < n; ++i)
        x[i] = (float) (amplitude * std::sin (2.0 * M_PI * f * (double) i / fs));
    return x;
}

// Control copies of a channel with the tape switched out.
struct Controls
{
    float inputGain = 0.5f, lowGain = 0.5f, highGain = 0.5f, outputLevel = 0.715f;
    bool hot = false;
    double sampleRate = 44100.0;
};

inline void configure (OmbrixDSP& engine, const Controls& c)
{
    engine.seed = 12345u;
    engine.inputGain = c.inputGain;
    engine.lowGain = c.lowGain;
    engine.highGain = c.highGain;
    engine.outputLevel = c.outputLevel;
    engine.gainMode = c.hot;
    engine.tapeIn = false;
    engine.bypass = false;
    engine.prepare (c.sampleRate);
}

// Runs the same signal on both channels through a freshly prepared engine; returns the left output.
inline std::vector<float> render (const Controls& c, std::vector<float> left, int blockSize = 256)
{
    OmbrixDSP engine;
    configure (engine, c);
    std::vector<float> right = left;
    for (size_t start = 0; start < left.size(); start += (size_t) blockSize)
    {
        const int n = (int) std::min ((size_t) blockSize, left.size() - start);
        engine.processBlock (left.data() + start, right.data() + start, n);
    }
    return left;
}
} // namespace kelvane::test::mixer
