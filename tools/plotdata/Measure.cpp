/*
 * Measures spectra of rendered signals and builds tone test signals for the plot tool.
 * averagedPowerSpectrum averages Hann-windowed FFT power over half-overlapping windows. tonePower
 * sums the bins around one tone, and sineAmplitude turns that sum back into a peak amplitude.
 * logSpacedBins and multitone produce the input whose tones land exactly on those bins.
 */
#include "tools/plotdata/Measure.h"
#include "tools/common/Fft.h"
#include <juce_core/juce_core.h>
#include <algorithm>
#include <cmath>

namespace kelvane::plotdata
{
namespace
{
constexpr double kTwoPi = 6.283185307179586;
constexpr int kToneHalfWidth = 3;
} // namespace

std::vector<double> averagedPowerSpectrum (const std::vector<double>& signal, size_t start, int n, int windows)
{
    std::vector<double> power ((size_t) n / 2 + 1, 0.0);
    std::vector<std::complex<double>> frame ((size_t) n);
    int used = 0;
    for (int w = 0; w < windows; ++w)
    {
        // Windows advance by n/2; a window that would run past the signal ends the loop, so fewer
        // than `windows` may be averaged.
        const size_t offset = start + (size_t) w * (size_t) (n / 2);
        if (offset + (size_t) n > signal.size())
            break;
        for (int i = 0; i < n; ++i)
        {
            const double hann = 0.5 - 0.5 * std::cos (kTwoPi * i / n);
            frame[(size_t) i] = hann * signal[offset + (size_t) i];
        }
        kelvane::tools::fft (frame, -1);
        for (size_t k = 0; k < power.size(); ++k)
            power[k] += std::norm (frame[k]);
        ++used;
    }
    for (auto& p : power)
        p /= std::max (1, used);
    return power;
}

double tonePower (const std::vector<double>& spectrum, int bin)
{
    double sum = 0.0;
    // Seven bins centred on the tone, clipped at the spectrum's ends.
    for (int k = bin - kToneHalfWidth; k <= bin + kToneHalfWidth; ++k)
        if (k >= 0 && k < (int) spectrum.size())
            sum += spectrum[(size_t) k];
    return sum;
}

double sineAmplitude (double power, int n)
{
    // A sine of amplitude A leaves A^2 n^2 3/32 in the main lobe of a Hann window (Parseval).
    return std::sqrt (power * 32.0 / 3.0) / n;
}

std::vector<int> logSpacedBins (int firstBin, int lastBin, int count, int minSpacing)
{
    std::vector<int> bins;
    for (int i = 0; i < count; ++i)
    {
        const double position = std::exp (std::log ((double) firstBin)
                                          + (std::log ((double) lastBin) - std::log ((double) firstBin)) * i / (count - 1));
        int bin = (int) std::lround (position);
        if (! bins.empty())
            bin = std::max (bin, bins.back() + minSpacing);
        if (bin > lastBin)
            break;
        bins.push_back (bin);
    }
    return bins;
}

std::vector<float> multitone (const std::vector<int>& bins, int n, double amplitude, size_t length, uint32_t phaseSeed)
{
    // A fixed seed gives the same phases on every run.
    juce::Random random ((juce::int64) phaseSeed);
    std::vector<double> phases;
    for (size_t i = 0; i < bins.size(); ++i)
        phases.push_back (kTwoPi * random.nextDouble());

    std::vector<float> signal (length, 0.0f);
    for (size_t i = 0; i < length; ++i)
    {
        double sum = 0.0;
        for (size_t t = 0; t < bins.size(); ++t)
            sum += std::sin (kTwoPi * (double) ((i * (size_t) bins[t]) % (size_t) n) / n + phases[t]);
        signal[i] = (float) (amplitude * sum);
    }
    return signal;
}

double toDb (double ratio)
{
    // The floor maps a zero ratio to -400 dB instead of minus infinity.
    return 20.0 * std::log10 (std::max (ratio, 1e-20));
}
} // namespace kelvane::plotdata
