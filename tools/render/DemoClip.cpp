#include "tools/render/DemoClip.h"
#include <cmath>

juce::AudioBuffer<float> makeDemoClip (double sampleRate)
{
    const int length = (int) (4.0 * sampleRate);
    juce::AudioBuffer<float> clip (2, length);
    clip.clear();

    const double twoPi = juce::MathConstants<double>::twoPi;
    // Four bars of two chords each (A minor, F, C, G), one chord every half second.
    const double chords[8][3] = { { 220.0, 261.63, 329.63 }, { 220.0, 261.63, 329.63 }, { 174.61, 220.0, 261.63 }, { 174.61, 220.0, 261.63 }, { 130.81, 164.81, 196.0 }, { 130.81, 164.81, 196.0 }, { 196.0, 246.94, 293.66 }, { 196.0, 246.94, 293.66 } };
    uint32_t noise = 0x12345678u;

    for (int i = 0; i < length; ++i)
    {
        const double t = i / sampleRate;
        const int step = std::min (7, (int) (t / 0.5));
        const double tc = t - step * 0.5;

        double left = 0.0, right = 0.0;
        for (int v = 0; v < 3; ++v)
        {
            const double f = chords[step][v];
            // A bright pluck: a few harmonics, each decaying faster than the one below.
            double pluck = 0.0;
            for (int h = 1; h <= 6; ++h)
                pluck += std::sin (twoPi * f * h * tc) * std::exp (-tc * (3.0 + 2.0 * h)) / h;
            left += pluck * (v == 0 ? 0.6 : 0.4);
            right += pluck * (v == 2 ? 0.6 : 0.4);
        }

        const double beat = std::fmod (t, 0.5);
        const double kick = std::sin (twoPi * (45.0 + 90.0 * std::exp (-beat * 30.0)) * beat) * std::exp (-beat * 9.0);

        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        const double white = (double) (int32_t) noise / 2147483648.0;
        const double offbeat = std::fmod (t + 0.25, 0.5);
        const double hat = white * std::exp (-offbeat * 60.0) * 0.15;

        clip.setSample (0, i, (float) (0.22 * left + 0.35 * kick + hat));
        clip.setSample (1, i, (float) (0.22 * right + 0.35 * kick + 0.8 * hat));
    }

    // Short fades so the clip starts and ends in silence.
    const int fade = (int) (0.01 * sampleRate);
    clip.applyGainRamp (0, fade, 0.0f, 1.0f);
    clip.applyGainRamp (length - fade, fade, 1.0f, 0.0f);
    return clip;
}
