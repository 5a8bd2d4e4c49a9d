#pragma once
#include <complex>
#include <cstdint>
#include <vector>

// Spectral measurements on rendered signals: Hann-windowed power spectra averaged over
// half-overlapping windows, and the power of a tone read as the sum of the bins around it.
namespace kelvane::plotdata
{
// In-place radix-2 FFT; the size must be a power of two.

// Average of |X[k]|^2 over the Hann windows of length n that start at `start` and advance by n/2,
// `windows` of them. Bins 0 ... n/2.
std::vector<double> averagedPowerSpectrum (const std::vector<double>& signal, size_t start, int n, int windows);

// Power of the tone at bin k: the bins k-3 ... k+3 (a Hann window's main lobe, with room for the
// slow pitch movement of the tape transport).
double tonePower (const std::vector<double>& spectrum, int bin);

// The peak amplitude of a sine whose averaged Hann power around its bin is `power` (window length n).
double sineAmplitude (double power, int n);

// Tone bins spread evenly on a log-frequency scale between two bins, at least `minSpacing` apart.
std::vector<int> logSpacedBins (int firstBin, int lastBin, int count, int minSpacing);

// A sum of equal sines at the given bins of an n-point window, with fixed pseudo-random phases;
// periodic in n, so any window of n samples holds whole periods of every tone.
std::vector<float> multitone (const std::vector<int>& bins, int n, double amplitude, size_t length, uint32_t phaseSeed);

double toDb (double ratio);
} // namespace kelvane::plotdata
