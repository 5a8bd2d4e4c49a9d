// Clicks at bypass transitions: a resume from the panel's Bypass or from the host's bypass fades
// from the dry input to the processed signal, whatever happened while bypassed (preparation,
// reset, release). Measured as the largest step between neighbouring output samples around the
// resume, on a 0.5 sine at 1 kHz, whose own steps are below 0.07 at 48 kHz; a cut from dry to
// processed steps by about 0.4.
#include "plugin/PluginProcessor.h"
#include <gtest/gtest.h>
#include <cmath>
#include <functional>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

struct SineRun
{
    OmbrixProcessor processor;
    juce::MidiBuffer midi;
    long long phase = 0;
    float lastOut = 0.0f;
    bool hasLast = false;
    double largestStep = 0.0;
    bool measuring = false;

    juce::AudioBuffer<float> nextBlock()
    {
        juce::AudioBuffer<float> b (2, kBlock);
        for (int i = 0; i < kBlock; ++i, ++phase)
            for (int ch = 0; ch < 2; ++ch)
                b.setSample (ch, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (double) phase / kRate));
        return b;
    }

    void record (const juce::AudioBuffer<float>& out)
    {
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            const float y = out.getSample (0, i);
            if (measuring && hasLast)
                largestStep = std::max (largestStep, (double) std::abs (y - lastOut));
            lastOut = y;
            hasLast = true;
        }
    }

    void process (int blocks)
    {
        for (int n = 0; n < blocks; ++n)
        {
            auto b = nextBlock();
            processor.processBlock (b, midi);
            record (b);
        }
    }

    void hostBypassed (int blocks)
    {
        for (int n = 0; n < blocks; ++n)
        {
            auto b = nextBlock();
            processor.processBlockBypassed (b, midi);
            record (b);
        }
    }

    void setBypass (bool on) { processor.apvts.getParameter ("bypass")->setValueNotifyingHost (on ? 1.0f : 0.0f); }
};
} // namespace

TEST (BypassTransitions, EveryResumeFadesInWithoutAStep)
{
    struct Case
    {
        const char* name;
        // Runs up to the resume; the step is measured from the last bypassed block on.
        std::function<void (SineRun&)> upToResume;
        std::function<void (SineRun&)> resume;
    };

    const auto unBypass = [] (SineRun& r) { r.setBypass (false); };
    const auto settleBypassed = [] (SineRun& r) {
        r.processor.prepareToPlay (kRate, kBlock);
        r.process (20);
        r.setBypass (true);
        r.process (20);
    };

    const Case cases[] = {
        { "panel bypass off (the plain fade)", settleBypassed, unBypass },
        { "panel bypass off after preparing while bypassed",
          [] (SineRun& r) {
              r.setBypass (true);
              r.processor.prepareToPlay (kRate, kBlock);
              r.process (20);
          },
          unBypass },
        { "panel bypass off after reset() while bypassed",
          [&] (SineRun& r) {
              settleBypassed (r);
              r.processor.reset();
              r.process (4);
          },
          unBypass },
        { "panel bypass off after releaseResources() while bypassed",
          [&] (SineRun& r) {
              settleBypassed (r);
              r.processor.releaseResources();
              r.process (4);
          },
          unBypass },
        { "host bypass released",
          [] (SineRun& r) {
              r.processor.prepareToPlay (kRate, kBlock);
              r.process (20);
              r.hostBypassed (20);
          },
          [] (SineRun&) {} },
        { "host bypass released after preparing during it",
          [] (SineRun& r) {
              r.processor.prepareToPlay (kRate, kBlock);
              r.process (20);
              r.hostBypassed (4);
              r.processor.prepareToPlay (kRate, kBlock);
              r.hostBypassed (4);
          },
          [] (SineRun&) {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SineRun run;
        c.upToResume (run);
        run.measuring = true;
        c.resume (run);
        run.process (20);

        EXPECT_LT (run.largestStep, 0.1);
        EXPECT_GT (run.processor.dsp.bypassMixValue(), 0.999) << "the fade runs to the processed signal";
    }
}
