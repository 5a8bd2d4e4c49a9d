#pragma once
#include "dsp/Lane2.h"
#include "dsp/Filters.h"
#include "dsp/Random.h"
#include "dsp/Shapers.h"
#include <algorithm>
#include <cmath>
#include <iterator>
#include <type_traits>

// The end of the tape machine, for one channel or both: random dropouts that dip and dull the sound, a
// hiss of three filtered noises that partly follows the signal, the 0.8 soft ceiling with
// anti-aliasing, and the crossfade against the tape's input that implements the tape-in switch.
namespace kelvane::dsp
{
inline constexpr int kFirstDropoutGap = 44100;

// floor(x) as a sample count; values that are not numbers or out of range become 0 or the limit.
inline int floorToCount (double x) noexcept
{
    if (! (x > 0.0))
        return 0;
    if (x >= 1.0e9)
        return 1000000000;
    return static_cast<int> (std::floor (x));
}

// Rate- and control-dependent coefficients, shared by both channels.
struct TapeNoiseCoefficients
{
    double sampleRate = 44100.0;
    double cFall = 0.0, cRise = 0.0;
    BiquadCoefficients hissMid, rumble, hissHigh, hissPlay;
    double c8k = 0.0, c30 = 0.0;

    void update (double fs, double tapeType, const BiquadCoefficients& playLp) noexcept
    {
        const double T = tapeType;
        sampleRate = fs;
        cFall = 1.0 - std::exp (-1.0 / (0.002 * fs));
        cRise = 1.0 - std::exp (-1.0 / (0.006 * fs));

        const double fMid = std::min (0.45 * fs, 3200.0 * (1.0 - T) + 4000.0 * T);
        const double w0 = kTwoPi * fMid / fs;
        hissMid = BiquadCoefficients::peaking (fMid, fs, std::sin (w0) / 0.6,
                                               std::pow (10.0, (1.5 * (1.0 - T) + T) / 40.0));
        rumble = BiquadCoefficients::lowPass (std::min (0.45 * fs, 400.0), fs);
        hissHigh = BiquadCoefficients::highPass (std::min (0.45 * fs, 4500.0), fs);
        hissPlay = playLp;
        c8k = 1.0 - std::exp (-50265.482457440005 / fs);
        c30 = 1.0 - std::exp (-1.0 / (0.03 * fs));
    }
};

// Values derived once per block from the smoothed wear and bias.
struct TapeNoiseBlock
{
    double wear = 0.0; // the block's smoothed wear W
    double hissLevel = 0.0;
    double rumbleMix = 0.0, highMix = 0.0;
    double gapScale = 5.0; // longest gap between dropouts, in seconds

    void update (double wearSm, double biasSm, double slowSpeed, double tapeType) noexcept
    {
        const double W = wearSm, T = tapeType;
        const double under = std::max (0.0, 2.0 * (0.5 - biasSm));
        const double worn = std::max (0.0, W - 0.45) / 0.55;
        wear = W;
        hissLevel = (1.0 + 0.6 * slowSpeed) * ((0.0003 * (1.0 - T) + 0.00015 * T) * worn + 0.018 * (worn * worn * worn))
                    * (1.0 + 2.0 * under);
        rumbleMix = 0.008 * (W * W);
        highMix = 0.005 * (W * W);
        gapScale = 5.0 - 4.7 * (W * W);
    }
};

// The end of the machine for one channel (T = double) or for both as the lanes of one value
// (T = Lane2). The dropout schedule and the ceiling's branches stay per channel.
template <typename T>
struct TapeNoiseLanes
{
    static constexpr int kChannels = std::is_same_v<T, double> ? 1 : 2;

    T dropGain, dropTarget; // the state starts as clear() sets it
    int dropGap[kChannels], dropLeft[kChannels];
    T dull {};
    BiquadLanes<T> hissMid, rumble, hissHigh, hissPlay;
    T hissLp {};
    T env {};
    CeilingStage ceiling[kChannels];

    TapeNoiseLanes() noexcept { clear(); }

    void clear() noexcept
    {
        dropGain = dropTarget = spread<T> (1.0);
        std::fill (std::begin (dropGap), std::end (dropGap), kFirstDropoutGap);
        std::fill (std::begin (dropLeft), std::end (dropLeft), 0);
        dull = hissLp = env = T {};
        hissMid.clear();
        rumble.clear();
        hissHigh.clear();
        hissPlay.clear();
        for (auto& stage : ceiling)
            stage.clear();
    }

    // Finishes the played-back sample d; Ah is the tape's input for the tape-in crossfade; gens
    // holds one set of generators per channel.
    KELVANE_INLINE T process (T d, T Ah, double tapeMix, const TapeNoiseCoefficients& c, const TapeNoiseBlock& block,
                              ChannelGenerators* gens) noexcept
    {
        const T rate = select (lessLanes (dropTarget, dropGain), spread<T> (c.cFall), spread<T> (c.cRise));
        dropGain = dropGain + (dropTarget - dropGain) * rate;
        dull = dull + 0.15 * (d - dull) + 1e-20;

        // The noise sources run on every sample, whatever the hiss level, so the generators'
        // sequences do not depend on the settings.
        const T wMid = drawLanes<T> (gens, &ChannelGenerators::noise);
        const T wHigh = drawLanes<T> (gens, &ChannelGenerators::noise);
        const T wLow = drawLanes<T> (gens, &ChannelGenerators::drift);
        const T hm = hissMid.process (c.hissMid, wMid, 1e-20);
        const T rb = rumble.process (c.rumble, wLow, 1e-20);
        const T hh = hissHigh.process (c.hissHigh, wHigh, 1e-20);

        T hiss = block.hissLevel * (hm + block.rumbleMix * rb + block.highMix * hh);
        if (block.hissLevel > 0.0)
            hiss = hissPlay.process (c.hissPlay, hiss, 1e-20);

        hissLp = hissLp + c.c8k * (hiss - hissLp) + 1e-20;
        using std::abs;
        env = env + c.c30 * (abs (d) - env) + 1e-20;

        const double W = block.wear;
        const T sig = dropGain * (d + 0.7 * (1.0 - dropGain) * (dull - d));
        const T follow = 3.0 * env; // std::min (1.0, follow) per lane
        const T level = select (lessLanes (follow, spread<T> (1.0)), follow, spread<T> (1.0));
        const T noise = (hiss * (1.0 - 0.5 * W) + 0.5 * W * hissLp) * (0.4 + 0.6 * level);
        const T u = sig + noise;
        T k {};
        for (int ch = 0; ch < kChannels; ++ch)
            setLane (k, ch, ceiling[ch].process (lane (u, ch), 0.8));
        return tapeMix * (k - Ah) + Ah;
    }

    // Dropout scheduling, run after the samples of all channels.
    void advanceDropouts (const TapeNoiseCoefficients& c, const TapeNoiseBlock& block, ChannelGenerators* gens) noexcept
    {
        if (block.wear <= 0.15)
        {
            dropTarget = spread<T> (1.0);
            std::fill (std::begin (dropLeft), std::end (dropLeft), 0);
            return;
        }

        for (int ch = 0; ch < kChannels; ++ch)
            advanceDropout (ch, c, block, gens[ch]);
    }

private:
    void advanceDropout (int ch, const TapeNoiseCoefficients& c, const TapeNoiseBlock& block, ChannelGenerators& gen) noexcept
    {
        if (dropLeft[ch] >= 1)
        {
            if (dropLeft[ch]-- == 1)
                setLane (dropTarget, ch, 1.0);
            return;
        }

        if (dropGap[ch]-- > 1)
            return;

        const double W2 = block.wear * block.wear;
        const double fs = c.sampleRate;
        const double u1 = gen.noise.next();
        const double u2 = gen.noise.next();
        const double u3 = gen.noise.next();
        dropGap[ch] = std::max (floorToCount (0.2 * fs), floorToCount ((0.5 * std::abs (u1) + 0.5) * block.gapScale * fs));
        const double depthDb = std::min (18.0, 12.0 * W2 * std::abs (u2) + 3.0);
        setLane (dropTarget, ch, std::pow (10.0, -depthDb / 20.0));
        const int length = floorToCount ((27.0 * W2 * std::abs (u3) + 3.0) * fs / 1000.0);
        dropLeft[ch] = length < 2 ? 1 : length;
    }
};

// One channel's end of the machine.
using TapeNoise = TapeNoiseLanes<double>;
} // namespace kelvane::dsp
