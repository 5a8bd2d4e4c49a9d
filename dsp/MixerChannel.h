#pragma once
#include "dsp/EllipticOSChain2.h"
#include "dsp/MixerInput.h"
#include "dsp/MixerTone.h"
#include "dsp/Random.h"

// The mixer channel circuit: the input amplifier and the tone stage, run at F times the host rate
// between an up-sampler and a down-sampler, then the tone stage's host-rate output section.
namespace kelvane::dsp
{
struct MixerChannel
{
    MixerInput input;
    MixerTone tone;
    EllipticOSChain2<double> upSampler, downSampler;
    int osFactor = 8;

    // Rate constants and the oversampling filters; forces the next tone design.
    void prepare (double sampleRate, int factor) noexcept
    {
        osFactor = factor;
        upSampler.configure (factor);
        downSampler.configure (factor);
        input.prepare (sampleRate, factor);
        tone.prepare (sampleRate, factor);
    }

    void clear() noexcept
    {
        input.clear();
        tone.clear();
        upSampler.clear();
        downSampler.clear();
    }

    // Block start: redesigns the tone filter when the smoothed EQ pots or the rate changed.
    void designTone (double eqLowPot, double eqHighPot) noexcept { tone.design (eqLowPot, eqHighPot); }

    // Derived values of the input amplifier from the snapped smoothers.
    void snap (double mixerPot, double gainModeSm) noexcept { input.snap (mixerPot, gainModeSm); }

    // One host sample of both channels: cleaned input x to mixer output m.
    void process (const double x[2], double m[2], double mixerPot, double gainModeSm, double inputLinear,
                  ChannelGenerators gens[2]) noexcept
    {
        input.update (mixerPot, gainModeSm);

        const double factor = static_cast<double> (osFactor);
        double up[2];
        for (int ch = 0; ch < 2; ++ch)
            up[ch] = factor * input.pad (ch, x[ch], inputLinear);

        double z[2] = { 0.0, 0.0 };
        for (int j = 0; j < osFactor; ++j)
        {
            // Zero insertion: the host sample enters at j = 0, zeros follow.
            double sub[2] = { up[0], up[1] };
            if (j == 0)
                upSampler.process (sub);
            else
                upSampler.processZero (sub);

            for (int ch = 0; ch < 2; ++ch)
            {
                const auto s = input.process (ch, sub[ch]);
                z[ch] = tone.process (ch, s.u);
                input.advance (ch, s);
            }

            // The down-sampler runs on every sub-sample; the last output is kept.
            downSampler.process (z);
        }

        for (int ch = 0; ch < 2; ++ch)
            m[ch] = tone.finish (ch, z[ch], gens[ch].gaussian.next());
    }

    // Gain-mode compensation handed to the output amplifier.
    double outComp() const noexcept { return input.outComp; }
};
} // namespace kelvane::dsp
