#pragma once
#include <cmath>

// Filter forms shared by the stages: one-pole coefficients, direct-form-I biquads designed with
// the audio-EQ cookbook, and the 4-point Lagrange read of a circular delay line.
namespace kelvane::dsp
{
inline constexpr double kTwoPi = 6.28318530718;

// Coefficient of a smoother with time constant tau seconds.
inline double smootherCoefficient (double tau, double sampleRate) noexcept
{
    return 1.0 - std::exp (-1.0 / (tau * sampleRate));
}

// Coefficient of a one-pole low-pass with corner frequency f.
inline double onePoleCoefficient (double f, double sampleRate) noexcept
{
    return 1.0 - std::exp (-kTwoPi * f / sampleRate);
}

struct BiquadCoefficients
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

    // Cookbook designs, normalised by a0; alpha defaults to 0.5 * 0.707 * sin(w0).
    static double defaultAlpha (double w0) noexcept { return 0.5 * 0.707 * std::sin (w0); }

    static BiquadCoefficients lowPass (double f, double sampleRate) noexcept
    {
        const double w0 = kTwoPi * f / sampleRate;
        const double cw = std::cos (w0), alpha = defaultAlpha (w0);
        const double a0 = 1.0 + alpha;
        return { (1.0 - cw) / 2.0 / a0, (1.0 - cw) / a0, (1.0 - cw) / 2.0 / a0, -2.0 * cw / a0, (1.0 - alpha) / a0 };
    }

    static BiquadCoefficients highPass (double f, double sampleRate) noexcept
    {
        const double w0 = kTwoPi * f / sampleRate;
        const double cw = std::cos (w0), alpha = defaultAlpha (w0);
        const double a0 = 1.0 + alpha;
        return { (1.0 + cw) / 2.0 / a0, -(1.0 + cw) / a0, (1.0 + cw) / 2.0 / a0, -2.0 * cw / a0, (1.0 - alpha) / a0 };
    }

    // Peaking EQ with a given alpha and amplitude A = 10^(gain/40).
    static BiquadCoefficients peaking (double f, double sampleRate, double alpha, double A) noexcept
    {
        const double w0 = kTwoPi * f / sampleRate;
        const double cw = std::cos (w0);
        const double a0 = 1.0 + alpha / A;
        return { (1.0 + alpha * A) / a0, -2.0 * cw / a0, (1.0 - alpha * A) / a0, -2.0 * cw / a0, (1.0 - alpha / A) / a0 };
    }
};

// Direct form I state of one channel (T = double) or of both channels as the lanes of one value.
template <typename T>
struct BiquadLanes
{
    T x1 {}, x2 {}, y1 {}, y2 {};

    void clear() noexcept { x1 = x2 = y1 = y2 = T {}; }

    // `tiny` is the 1e-20 some stages add to keep the recursion out of denormals.
    T process (const BiquadCoefficients& c, T x, double tiny = 0.0) noexcept
    {
        const T y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2 + tiny;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

using Biquad = BiquadLanes<double>;

// 4-point Lagrange read at position r of a circular buffer whose size is a power of two.
template <int Size>
inline double lagrangeRead (const float* line, double r) noexcept
{
    static_assert ((Size & (Size - 1)) == 0, "size must be a power of two");
    // Truncation is the floor of a positive position (exact below 2^31); the library floor for the rest.
    const double fl = r > 0.0 && r < 2147483648.0 ? static_cast<double> (static_cast<int> (r)) : std::floor (r);
    const int n = static_cast<int> (fl);
    const double a = r - fl;
    const double xm1 = line[(n - 1) & (Size - 1)];
    const double x0 = line[n & (Size - 1)];
    const double x1 = line[(n + 1) & (Size - 1)];
    const double x2 = line[(n + 2) & (Size - 1)];
    return -a * (a - 1.0) * (a - 2.0) / 6.0 * xm1 + (a + 1.0) * (a - 1.0) * (a - 2.0) / 2.0 * x0
           - a * (a + 1.0) * (a - 2.0) / 2.0 * x1 + a * (a + 1.0) * (a - 1.0) / 6.0 * x2;
}
} // namespace kelvane::dsp
