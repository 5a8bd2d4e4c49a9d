#pragma once
#include "dsp/OmbrixDSP.h"
#include <vector>

// Helpers for driving the engine directly, without a processor or host.
namespace kelvane::test
{
struct StereoSignal
{
    std::vector<float> left, right;

    explicit StereoSignal (size_t n = 0) : left (n, 0.0f), right (n, 0.0f) {}
    size_t size() const { return left.size(); }
};

// A deterministic test signal: a sine per channel at different frequencies plus a little noise.
StereoSignal testSignal (size_t n, double sampleRate, float amplitude = 0.25f);

// Processes the signal in blocks of blockSize and returns the output.
StereoSignal run (OmbrixDSP& engine, const StereoSignal& input, int blockSize = 512);

double rms (const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX);
double maxAbsDifference (const StereoSignal& a, const StereoSignal& b);
} // namespace kelvane::test
