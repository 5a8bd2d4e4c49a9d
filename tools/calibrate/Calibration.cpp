/*
 * Builds one period of pink test noise, runs it through a fresh engine for each table point and
 * reports the change in mean power in dB, negated and clamped. makeTestSignal runs first, and its
 * result is passed unchanged to every measurement. Each point builds its own engine, so points and
 * threads share nothing beyond the row slots and the index counter. measureRow spreads the sixteen
 * input points of a row over threads, and formatValue turns each result into table text.
 */
#include "tools/calibrate/Calibration.h"
#include "tools/common/Fft.h"
#include "dsp/AutoGainLUT.h"
#include "dsp/OmbrixDSP.h"
#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <thread>

namespace kelvane::calibrate
{
namespace
{
using Complex = std::complex<double>;

// Sums x squared in double and divides by n; both callers pass one whole period.
double meanPower (const float* x, size_t n)
{
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i)
        sum += static_cast<double> (x[i]) * x[i];
    return sum / static_cast<double> (n);
}

constexpr int kBlockSize = 512;
} // namespace

std::vector<float> makeTestSignal()
{
    const size_t n = size_t { 1 } << kPeriodOrder;
    std::vector<Complex> bins (n);
    // The fixed start state makes every run produce the same phases and the same signal.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    // Bins stop below n/2 so each kept bin has a distinct mirror at n - k; with n = 32768 the kept
    // band runs from bin 15 (about 20.2 Hz) to bin 14861.
    for (size_t k = 1; k < n / 2; ++k)
    {
        // The generator advances for every bin, skipped ones included, so a bin's phase depends
        // only on its index.
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        const double f = static_cast<double> (k) * kSampleRate / static_cast<double> (n);
        if (f < kLowHz || f > kHighHz)
            continue;
        // The top 53 bits of the state divided by 2^53 give a fraction in [0, 1).
        const double phase = 2.0 * M_PI * static_cast<double> (state >> 11) / 9007199254740992.0;
        bins[k] = std::polar (1.0 / std::sqrt (f / 1000.0), phase); // −3 dB per octave
        // Mirroring each bin as its conjugate makes the inverse transform real, so only real parts
        // are used below.
        bins[n - k] = std::conj (bins[k]);
    }
    kelvane::tools::fft (bins, +1);

    double power = 0.0;
    for (const auto& b : bins)
        power += b.real() * b.real();
    // The mean square of one period gives the RMS, and this factor sets it to kTestLevelDb; it
    // also absorbs the missing 1/n of the inverse transform.
    const double scale = std::pow (10.0, kTestLevelDb / 20.0) / std::sqrt (power / static_cast<double> (n));

    std::vector<float> signal (n);
    for (size_t i = 0; i < n; ++i)
        signal[i] = static_cast<float> (bins[i].real() * scale);
    return signal;
}

float knobForLevel (float levelDb)
{
    float lo = 0.0f, hi = 1.0f;
    // Sixty halvings of [0, 1] reach float resolution; the search relies on inputLevelDb rising
    // with the knob position.
    for (int i = 0; i < 60; ++i)
    {
        const float mid = 0.5f * (lo + hi);
        if (Bramwyn::AutoGainLUT::Mixer::inputLevelDb (mid) < levelDb)
            lo = mid;
        else
            hi = mid;
    }
    return 0.5f * (lo + hi);
}

double levelChangeDb (const Point& p, const std::vector<float>& signal)
{
    // A fresh engine per point keeps filter and tape state from leaking between points and lets
    // threads work independently.
    auto engine = std::make_unique<OmbrixDSP>();
    engine->inputGain = knobForLevel (Bramwyn::AutoGainLUT::Mixer::kInputDb[std::clamp (p.inputIndex, 0, kNumInput - 1)]);
    engine->lowGain = engine->highGain = 0.5f;
    engine->outputLevel = 0.715f;
    engine->gainMode = p.hot;
    engine->tapeIn = p.tapeIn;
    // Row 0 gives drive 0 and row 15 gives full drive.
    engine->tapeDrive = static_cast<float> (std::clamp (p.driveRow, 0, kNumDrive - 1)) / 15.0f;
    engine->bias = 0.5f;
    engine->slowSpeed = 0.0f; // the fast tape speed
    engine->wear = 0.0f;
    engine->tapeType = 1.0f;
    engine->wowFlutter = 0.05f;
    engine->autoGain = false;
    engine->updateAutoGainTargets();
    engine->prepare (kSampleRate);

    const size_t period = signal.size();
    // Two periods: the first lets the engine settle, the second is measured.
    std::vector<float> left (2 * period), right (2 * period);
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = right[i] = signal[i % period];
    for (size_t start = 0; start < left.size(); start += kBlockSize)
    {
        const int n = static_cast<int> (std::min<size_t> (kBlockSize, left.size() - start));
        // Processing is in place, so left and right hold the output afterwards.
        engine->processBlock (left.data() + start, right.data() + start, n);
    }

    const double out = 0.5 * (meanPower (left.data() + period, period) + meanPower (right.data() + period, period));
    const double in = meanPower (signal.data(), period);
    // Example: output power half the input power gives about -3.01 dB.
    return 10.0 * std::log10 (out / in);
}

double compensationDb (const Point& p, const std::vector<float>& signal)
{
    // A measured change of +24 dB yields -24, which is clamped to -18.
    return std::clamp (-levelChangeDb (p, signal), -kLimitDb, kLimitDb);
}

Row measureRow (bool hot, bool tapeIn, int driveRow, const std::vector<float>& signal, int jobs)
{
    Row row {};
    std::atomic<int> next { 0 };
    // Each thread takes the next unclaimed input index from the shared counter until all 16 are
    // taken; every index is written by exactly one thread, so row needs no lock.
    auto work = [&] {
        for (int i = next++; i < kNumInput; i = next++)
            row[(size_t) i] = compensationDb ({ hot, tapeIn, driveRow, i }, signal);
    };
    std::vector<std::thread> threads;
    // The calling thread also works, so jobs below 2 adds no threads and jobs above 16 is capped.
    for (int t = 1; t < std::clamp (jobs, 1, kNumInput); ++t)
        threads.emplace_back (work);
    work();
    for (auto& t : threads)
        t.join();
    return row;
}

std::string formatValue (double db)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.4f", db);
    std::string s (text);
    // Example: 1.5 prints as 1.5000, is trimmed to 1.5 and becomes 1.5f; 2.0 trims to "2." and
    // becomes 2.0f.
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.push_back ('0');
    // A tiny negative value prints as -0.0000 and would otherwise come out as -0.0f.
    if (s == "-0.0")
        s = "0.0";
    return s + "f";
}
} // namespace kelvane::calibrate
