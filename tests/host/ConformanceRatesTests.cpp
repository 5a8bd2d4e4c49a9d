// The built bundle at every sample rate a host may use, with every block size up to 8192 and a
// different size on every block, in the layouts it accepts; the layouts it must refuse refused.
#include "ConformanceSupport.h"

using namespace kelvane::conformance;

namespace
{
const double kRates[] = { 22050.0, 32000.0, 44100.0, 48000.0, 60000.0, 60001.0, 88200.0, 96000.0, 176400.0, 192000.0 };
}

TEST (ConformanceRates, EveryRateEveryBlockSizeBothLayoutsGiveFiniteBoundedSound)
{
    auto plugin = loadBundle();
    ASSERT_NE (plugin, nullptr);
    const auto edges = edgeBlockSizes();

    int rateIndex = 0;
    for (const double rate : kRates)
    {
        for (const bool mono : { false, true })
        {
            SCOPED_TRACE (juce::String (rate) + (mono ? " Hz, mono in" : " Hz, stereo in"));
            // The same instance is re-prepared at each rate, as hosts do when the project rate changes.
            ASSERT_TRUE (prepare (*plugin, rate, 8192, mono));
            EXPECT_EQ (plugin->getTotalNumInputChannels(), mono ? 1 : 2);
            EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);

            const auto signal = sine (997.0, rate, 0.5f);
            // Every edge size once, then a different random size on every block.
            int64_t total = 0;
            for (int s : edges)
                total += s;
            auto stats = run (*plugin, signal, total, edges);
            const auto random = randomBlockSizes (64, 8192, 1000 + rateIndex);
            int64_t randomTotal = 0;
            for (int s : random)
                randomTotal += s;
            const auto more = run (*plugin, signal, randomTotal, random, total);

            for (const auto& s : { stats, more })
            {
                EXPECT_EQ (s.nonFinite, 0);
                EXPECT_LT (s.peak, kOutputBound);
                EXPECT_GT (s.rms(), 0.01) << "a half-scale tone must come out";
            }
        }
        ++rateIndex;
    }
    plugin->releaseResources();
}

TEST (ConformanceRates, MonoInputComesOutOnBothChannels)
{
    auto plugin = loadBundle();
    ASSERT_NE (plugin, nullptr);
    parameterNamed (*plugin, "Tape In")->setValueNotifyingHost (0.0f);   // no per-channel tape noise
    ASSERT_TRUE (prepare (*plugin, 44100.0, 512, true));

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    const auto signal = sine (440.0, 44100.0, 0.4f);
    double difference = 0.0, level = 0.0;
    for (int block = 0; block < 40; ++block)
    {
        for (int i = 0; i < 512; ++i)
        {
            buffer.setSample (0, i, signal (block * 512 + i, 0));
            buffer.setSample (1, i, 0.9f);   // what a host may leave in the unused input channel
        }
        plugin->processBlock (buffer, midi);
        if (block >= 20)
            for (int i = 0; i < 512; ++i)
            {
                difference = std::max (difference, (double) std::abs (buffer.getSample (0, i) - buffer.getSample (1, i)));
                level = std::max (level, (double) std::abs (buffer.getSample (0, i)));
            }
    }
    // Each side carries its own circuit noise floor (a standard deviation of a few 1e-5), so the
    // two sides agree to within that noise, not exactly; a channel fed from the ignored second
    // input would differ by far more.
    EXPECT_GT (level, 0.05);
    EXPECT_LT (difference, 1e-3);
}

TEST (ConformanceRates, LayoutsOtherThanMonoOrStereoInToStereoOutAreRefused)
{
    auto plugin = loadBundle();
    ASSERT_NE (plugin, nullptr);
    using Set = juce::AudioChannelSet;

    EXPECT_TRUE (plugin->checkBusesLayoutSupported (layoutOf (Set::stereo(), Set::stereo())));
    EXPECT_TRUE (plugin->checkBusesLayoutSupported (layoutOf (Set::mono(), Set::stereo())));

    struct Refused
    {
        Set in, out;
        const char* what;
    };
    const Refused refused[] = {
        { Set::mono(), Set::mono(), "mono out" },
        { Set::stereo(), Set::mono(), "stereo in, mono out" },
        { Set::create5point1(), Set::stereo(), "5.1 in" },
        { Set::stereo(), Set::create5point1(), "5.1 out" },
        { Set::quadraphonic(), Set::quadraphonic(), "quad" },
    };
    // A disabled input bus is not tried here: VST3 hosting expresses it as bus deactivation, which
    // the processor's own layout check (covered in the processor tests) never sees.
    for (const auto& r : refused)
    {
        EXPECT_FALSE (plugin->checkBusesLayoutSupported (layoutOf (r.in, r.out))) << r.what;
        EXPECT_FALSE (plugin->setBusesLayout (layoutOf (r.in, r.out))) << r.what;
    }

    // A refused request leaves the instance in its last good layout, still working.
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
    ASSERT_TRUE (prepare (*plugin, 48000.0, 256));
    const auto stats = run (*plugin, sine (220.0, 48000.0, 0.3f), 48000, { 256 });
    EXPECT_EQ (stats.nonFinite, 0);
    EXPECT_GT (stats.rms(), 0.01);
}
