#pragma once
#include "dsp/Lane2.h"
#include "dsp/Filters.h"
#include "dsp/Random.h"
#include <algorithm>
#include <cmath>
#include <iterator>
#include <type_traits>

// The tape transport, for one channel or both: the played-back signal is written into a circular delay line
// with a little random gain (modulation noise) and read back at a moving position (wow, flutter
// and drift). A fade switches the movement on and off; at rest the line is a one-sample delay.
namespace kelvane::dsp
{
inline constexpr int kTapeLineSize = 8192;
inline constexpr double kMaxTapeDelay = 8190.0;

// Rate-dependent coefficients of the transport, shared by both channels.
struct TransportCoefficients
{
    static constexpr int kNumOscillators = 6;
    static constexpr double kOscillatorHz[kNumOscillators] = { 0.85, 1.4705, 0.5355, 4.8, 6.3, 8.1 };

    double sampleRate = 44100.0;
    double c2k = 0.0, normMod = 1.0;
    double c10 = 0.0, c06 = 0.0, c03 = 0.0;
    double norm10 = 1.0, norm06 = 1.0, norm03 = 1.0;
    double phaseStep[kNumOscillators] {};

    void update (double fs) noexcept
    {
        sampleRate = fs;
        c2k = 1.0 - std::exp (-12566.370614360001 / fs);
        normMod = 1.0 / std::sqrt (c2k * (1.0 / 3.0) / (2.0 - c2k));
        c10 = 1.0 - std::exp (-62.8318530718 / fs);
        c06 = 1.0 - std::exp (-3.769911184308 / fs);
        c03 = 1.0 - std::exp (-1.884955592154 / fs);
        norm10 = unitNorm (c10);
        norm06 = unitNorm (c06);
        norm03 = unitNorm (c03);
        for (int i = 0; i < kNumOscillators; ++i)
            phaseStep[i] = kTwoPi * kOscillatorHz[i] / fs;
    }

    // Scale that brings a uniform draw through two equal one-poles to unit standard deviation.
    static double unitNorm (double c) noexcept
    {
        const double q = 1.0 - c;
        const double q2 = q * q;
        const double c4 = c * c * c * c;
        const double r = 1.0 - q2;
        return 1.0 / (0.57735026919 * std::sqrt (std::max (1e-30, (q2 + 1.0) * c4 / (r * r * r))));
    }
};

// Values of the transport derived once per block.
struct TransportBlock
{
    double modDepth = 0.0;   // modulation-noise depth
    double depthScale = 1.0; // wear and speed scaling of the wow depth

    void update (double wearSm, double biasSm, double slowSpeed) noexcept
    {
        const double under = std::max (0.0, 2.0 * (0.5 - biasSm));
        modDepth = 0.015 * std::pow (under, 1.5) + 0.001 * wearSm;
        depthScale = scaleFor (wearSm, slowSpeed);
    }

    static double scaleFor (double wear, double slowSpeed) noexcept
    {
        return std::min (1.8, 1.0 + 0.35 * std::sqrt (wear) + 0.25 * std::sqrt (slowSpeed));
    }

    // Depth of the speed modulation for the smoothed wow control w.
    double depth (double w) const noexcept { return depthFor (w, depthScale); }

    static double depthFor (double w, double scale) noexcept
    {
        return (0.15 * w + 0.35 * (w * w) + 0.5 * (w * w * w)) * scale;
    }
};

// Cheap sine of a phase in radians (parabolic approximation with one correction term).
inline double fastSine (double phase) noexcept
{
    double p = phase * 0.15915494309189526;
    // A wrapped phase gives p in (0, 1), whose floor is 0: the library floor only for the rest.
    const double whole = p > 0.0 && p < 1.0 ? 0.0 : std::floor (p);
    p = p - whole - 0.5;
    const double b = 16.0 * p * (std::abs (p) - 0.5);
    return b + 0.225 * b * (std::abs (b) - 1.0);
}

// fastSine() of two phases at once, the same operations per lane. Wrapped phases (both in (0, 2π))
// take the vector form; any other phase takes the scalar one, lane by lane.
inline Lane2 fastSine (Lane2 phase) noexcept
{
    const Lane2 p = phase * 0.15915494309189526;
    if ((lessLanes (Lane2(), p) & lessLanes (p, Lane2::broadcast (1.0))).bits() != 3)
        return Lane2 (fastSine (phase.left()), fastSine (phase.right()));
    // The scalar form's p − floor(p) − 0.5 with floor(p) = 0 (p − 0 is p itself).
    const Lane2 q = p - 0.5;
    const Lane2 b = 16.0 * q * (abs (q) - 0.5);
    return b + 0.225 * b * (abs (b) - 1.0);
}

// std::clamp per lane, for one channel (double) or both (Lane2): the same comparisons in the same order.
template <typename T>
inline T clampLanes (T x, double lo, double hi) noexcept
{
    const T low = spread<T> (lo), high = spread<T> (hi);
    return select (lessLanes (x, low), low, select (lessLanes (high, x), high, x));
}

// The delay limited to 1 … kMaxTapeDelay per lane; a NaN delay keeps the last one.
template <typename T>
inline T limitDelay (T delay, T last) noexcept
{
    const T one = spread<T> (1.0), most = spread<T> (kMaxTapeDelay);
    const T limited = select (lessLanes (most, delay), most, delay);
    return select (lessLanes (delay, one), one, select (equalLanes (delay, delay), limited, last));
}

// The transport of one channel (T = double) or of both channels as the lanes of one value
// (T = Lane2). The oscillator phases, the fade and the write position take the same steps from the
// same start in every channel, so they are kept once; each channel has its own delay line,
// filters, drift and generators.
template <typename T>
struct TapeTransportLanes
{
    static constexpr int kChannels = std::is_same_v<T, double> ? 1 : 2;

    float line[kChannels][kTapeLineSize] {};
    int writeIndex = 0;
    double phase[TransportCoefficients::kNumOscillators] {};
    double fade = 0.0;
    T modNoise {};
    T flut1 {}, flut2 {}, wow1 {}, wow2 {}, amp1 {}, amp2 {};
    T drift {};
    T lastDelay {};

    void clear() noexcept
    {
        for (auto& channelLine : line)
            std::fill (std::begin (channelLine), std::end (channelLine), 0.0f);
        writeIndex = 0;
        std::fill (std::begin (phase), std::end (phase), 0.0);
        fade = 0.0;
        modNoise = flut1 = flut2 = wow1 = wow2 = amp1 = amp2 = drift = lastDelay = T {};
    }

    // Writes h, advances the transport one sample and returns the played-back sample; gens holds
    // one set of generators per channel.
    KELVANE_INLINE T process (T h, double wowDepth, double fadeStep, const TransportCoefficients& c,
                              const TransportBlock& block, ChannelGenerators* gens) noexcept
    {
        // Modulation noise on the write side.
        const T n = drawLanes<T> (gens, &ChannelGenerators::print);
        modNoise = modNoise + c.c2k * (n - modNoise) + 1e-20;
        const T written = (c.normMod * block.modDepth * modNoise + 1.0) * h;
        for (int ch = 0; ch < kChannels; ++ch)
            line[ch][writeIndex] = static_cast<float> (lane (written, ch));
        writeIndex = (writeIndex + 1) & (kTapeLineSize - 1);

        for (int i = 0; i < TransportCoefficients::kNumOscillators; ++i)
        {
            phase[i] += c.phaseStep[i];
            if (phase[i] > 6.28318)
                phase[i] -= 6.28318;
        }

        const double D = block.depth (wowDepth);
        if (D > 0.001 && fade < 1.0)
            fade = std::min (1.0, std::max (0.0, fade + fadeStep));
        else if (D <= 0.001 && fade > 0.0)
            fade = std::max (0.0, fade - fadeStep);

        T delay = spread<T> (1.0);
        if (fade != 0.0)
            delay = movingDelay (D, c, gens);

        lastDelay = delay;
        const T r = static_cast<double> (writeIndex) - delay - 1.0;
        T d {};
        for (int ch = 0; ch < kChannels; ++ch)
        {
            double rc = lane (r, ch);
            if (rc < 0.0)
                rc += kTapeLineSize;
            setLane (d, ch, lagrangeRead<kTapeLineSize> (line[ch], rc));
        }

        if (fade > 0.0 && fade < 1.0)
        {
            T d1 {};
            for (int ch = 0; ch < kChannels; ++ch)
                setLane (d1, ch, line[ch][(writeIndex - 2) & (kTapeLineSize - 1)]);
            d = d1 + (d - d1) * fade;
        }
        return d;
    }

private:
    // Oscillators (phases 0…5: 0.85, 1.4705, 0.5355, 4.8, 6.3, 8.1 Hz), filtered random wow and
    // flutter, and drift, as a delay in samples.
    KELVANE_INLINE T movingDelay (double D, const TransportCoefficients& c, ChannelGenerators* gens) noexcept
    {
        const T v = drawLanes<T> (gens, &ChannelGenerators::wow);
        flut1 = flut1 + c.c10 * (v - flut1) + 1e-20;
        flut2 = flut2 + c.c10 * (flut1 - flut2) + 1e-20;
        wow1 = wow1 + c.c06 * (v - wow1) + 1e-20;
        wow2 = wow2 + c.c06 * (wow1 - wow2) + 1e-20;
        amp1 = amp1 + c.c03 * (v - amp1) + 1e-20;
        amp2 = amp2 + c.c03 * (amp1 - amp2) + 1e-20;
        const T rf = 0.6 * clampLanes (c.norm10 * flut2, -3.0, 3.0);
        const T rw = 0.35 * clampLanes (c.norm06 * wow2, -3.0, 3.0);
        const T a = 1.0 + 0.25 * clampLanes (c.norm03 * amp2, -2.0, 2.0);

        // The flutter sum (0.15·sin φ5 + 0.55·sin φ3 + 0.3·sin φ4) in the left lane and the wow sum
        // (0.1·sin φ2 + 0.65·sin φ0 + 0.25·sin φ1) in the right: per lane the scalar operations in
        // their order, so every build gives the scalar sums bit for bit.
        const Lane2 sums = Lane2 (0.15, 0.1) * fastSine (Lane2 (phase[5], phase[2]))
                           + Lane2 (0.55, 0.65) * fastSine (Lane2 (phase[3], phase[0]))
                           + Lane2 (0.3, 0.25) * fastSine (Lane2 (phase[4], phase[1]));
        const double flutterSines = sums.left();
        const double wowSines = sums.right();
        const T flutter = 0.66 * (flutterSines * a + rf);
        const T wow = 0.66 * (wowSines * a + rw);
        drift = 0.9999 * drift + 1e-4 * drawLanes<T> (gens, &ChannelGenerators::drift);

        const T delay = (D * (0.003 * wow + 0.0003 * flutter + 0.0008 * drift) + 0.00944 * D) * c.sampleRate + 2.0;
        return limitDelay (delay, lastDelay);
    }
};

// One channel's transport.
using TapeTransport = TapeTransportLanes<double>;
} // namespace kelvane::dsp
