#pragma once
#include "dsp/Lane2.h"
#include "dsp/Shapers.h"
#include <cmath>

// The output amplifier: fader and automatic gain into a coupling high-pass, an amplifier stage of
// gain 69/14 clipping on rail curve C and held free of offset by a low-frequency servo, and the
// output coupling network.
namespace kelvane::dsp
{
struct OutputAmp
{
    static constexpr double inScale = 1.2329462716990143;
    static constexpr double outScale = 0.6512569710598048;

    struct Channel
    {
        double hpO = 0.0;            // input coupling high-pass
        RailStage rail;              // rail stage (previous input)
        double lp1 = 0.0, lp2 = 0.0; // low-passes of the amplifier output
    };

    Channel channels[2];
    double cO = 0.0, c1 = 0.0, c2 = 0.0;

    void prepare (double sampleRate) noexcept
    {
        cO = 1.0 - std::exp (-1.0 / (0.8841360000000001 * sampleRate));
        c1 = 1.0 - std::exp (-1.0 / (0.11415360000000001 * sampleRate));
        c2 = 1.0 - std::exp (-1.0 / (0.06091464174215045 * sampleRate));
    }

    void clear() noexcept
    {
        for (auto& c : channels)
            c = Channel {};
    }

    // One host sample of both channels. autoGain and autoGainAmount are this sample's values of the
    // two automatic-gain ramps; outComp is the input amplifier's gain-mode compensation.
    KELVANE_INLINE void process (const double t[2], double o[2], float autoGain, float autoGainAmount, double faderGain,
                                 double outComp) noexcept
    {
        const double a = autoGain;
        const double s = autoGainAmount;
        const double rest = 1.0f - autoGainAmount; // formed in single precision
        const double gain = faderGain * outComp;

        for (int ch = 0; ch < 2; ++ch)
        {
            auto& c = channels[ch];
            const double x = t[ch];
            const double e = (x * a * s + x * rest) * inScale * gain - c.hpO;
            c.hpO = c.hpO + cO * e;
            const double in = 4.928571428571429 * e - 3.928571428571429 * c.lp1; // 69/14 and 55/14
            const double y = c.rail.process (in, kRailC);
            const double f = y + 0.0004950785430041449 * (y * y) - 0.0001869574959112243 * (y * y * y);
            o[ch] = (f - c.lp2) * outScale;
            c.lp1 = c.lp1 + c1 * (f - c.lp1);
            c.lp2 = c.lp2 + c2 * (f - c.lp2);
        }
    }
};
} // namespace kelvane::dsp
