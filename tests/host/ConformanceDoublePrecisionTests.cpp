#include "ConformanceSupport.h"

using namespace kelvane::conformance;

namespace
{
// Runs both instances over the same input, one in float and one in double buffers, block by
// block, and counts output samples where the double result rounded to float is not the float
// result. The inputs are floats, so both paths see the same values.
struct PrecisionRun
{
    int64_t mismatches = 0, nonFinite = 0;
    double worst = 0.0;
};

PrecisionRun runBoth (juce::AudioPluginInstance& floatPlugin, juce::AudioPluginInstance& doublePlugin, const Signal& signal,
                      int64_t totalSamples, const std::vector<int>& blockSizes, int64_t start)
{
    PrecisionRun result;
    const int maxBlock = *std::max_element (blockSizes.begin(), blockSizes.end());
    juce::AudioBuffer<float> single (2, maxBlock);
    juce::AudioBuffer<double> twice (2, maxBlock);
    juce::MidiBuffer midi;
    int64_t done = 0;
    for (int64_t block = 0; done < totalSamples; ++block)
    {
        const int n = (int) std::min<int64_t> (blockSizes[(size_t) (block % (int64_t) blockSizes.size())], totalSamples - done);
        single.setSize (2, n, false, false, true);
        twice.setSize (2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const float x = signal (start + done + i, ch);
                single.setSample (ch, i, x);
                twice.setSample (ch, i, (double) x);
            }
        floatPlugin.processBlock (single, midi);
        doublePlugin.processBlock (twice, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const double y = twice.getSample (ch, i);
                result.nonFinite += ! std::isfinite (y);
                if ((float) y != single.getSample (ch, i))
                    ++result.mismatches;
                result.worst = std::max (result.worst, std::abs (y - (double) single.getSample (ch, i)));
            }
        done += n;
    }
    return result;
}

std::unique_ptr<juce::AudioPluginInstance> loadDouble (double rate)
{
    auto plugin = loadBundle (rate, 512);
    if (plugin != nullptr)
        plugin->setProcessingPrecision (juce::AudioProcessor::doublePrecision);
    return plugin;
}
} // namespace

// The bundle offers 64-bit processing, and in a host that uses it the output is the float path's
// output before its final rounding: rounded to float it is the same, sample for sample, for mono
// and stereo input and with the tape in or out.
TEST (ConformanceDoublePrecision, DoublePathIsTheFloatPathWithoutItsRounding)
{
    constexpr double rate = 48000.0;
    const auto signal = [] (int64_t n, int ch) {
        return 0.6f * (float) std::sin (0.0571 * (double) n + ch) + 0.25f * (float) std::sin (0.0031 * (double) n);
    };

    for (const bool mono : { false, true })
        for (const float tapeIn : { 1.0f, 0.0f })
        {
            SCOPED_TRACE (juce::String (mono ? "mono" : "stereo") + " input, tape " + (tapeIn > 0.5f ? "in" : "out"));
            auto floatPlugin = loadBundle (rate, 512);
            auto doublePlugin = loadDouble (rate);
            ASSERT_NE (floatPlugin, nullptr);
            ASSERT_NE (doublePlugin, nullptr);
            EXPECT_TRUE (doublePlugin->supportsDoublePrecisionProcessing());
            ASSERT_TRUE (doublePlugin->isUsingDoublePrecision());

            // Each instance draws its own noise seed; the state carries it to the other one.
            parameterNamed (*floatPlugin, "Tape In")->setValueNotifyingHost (tapeIn);
            parameterNamed (*floatPlugin, "Gain Mode")->setValueNotifyingHost (1.0f);
            juce::MemoryBlock state;
            floatPlugin->getStateInformation (state);
            doublePlugin->setStateInformation (state.getData(), (int) state.getSize());
            for (auto* plugin : { floatPlugin.get(), doublePlugin.get() })
                ASSERT_TRUE (prepare (*plugin, rate, 512, mono));
            const auto result = runBoth (*floatPlugin, *doublePlugin, signal, 48000, randomBlockSizes (16, 512, 7), 0);
            EXPECT_EQ (result.nonFinite, 0);
            EXPECT_EQ (result.mismatches, 0) << "largest difference " << result.worst;
            EXPECT_GT (result.worst, 0.0) << "the double path should carry more than float precision";
        }
}

// Double buffers can hold values no float can: the ends of the double range, infinities, NaN and
// double denormals still give finite, bounded output, and a tone comes through afterwards.
TEST (ConformanceDoublePrecision, EndsOfTheDoubleRangeGiveFiniteOutput)
{
    constexpr double rate = 44100.0;
    auto plugin = loadDouble (rate);
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (prepare (*plugin, rate, 512));

    const double big = std::numeric_limits<double>::max();
    const std::pair<const char*, std::function<double (int64_t)>> inputs[] = {
        { "largest double, alternating", [=] (int64_t n) { return n % 2 == 0 ? big : -big; } },
        { "1e300 DC", [] (int64_t) { return 1e300; } },
        { "+Inf", [] (int64_t) { return std::numeric_limits<double>::infinity(); } },
        { "-Inf", [] (int64_t) { return -std::numeric_limits<double>::infinity(); } },
        { "NaN", [] (int64_t) { return std::numeric_limits<double>::quiet_NaN(); } },
        { "double denormals", [] (int64_t n) { return n % 2 == 0 ? 1e-310 : -4.9e-324; } },
        { "1e-200 tone", [] (int64_t n) { return 1e-200 * std::sin (0.05 * (double) n); } },
    };

    struct Output
    {
        double peak = 0.0, sumSquares = 0.0;
        int64_t samples = 0, nonFinite = 0;
        double rms() const { return samples > 0 ? std::sqrt (sumSquares / (double) samples) : 0.0; }
    };
    juce::AudioBuffer<double> buffer (2, 441);
    juce::MidiBuffer midi;
    auto play = [&] (const std::function<double (int64_t)>& source, int blocks) {
        Output out;
        for (int b = 0; b < blocks; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (ch, i, source ((int64_t) b * buffer.getNumSamples() + i));
            plugin->processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                {
                    const double y = buffer.getSample (ch, i);
                    if (! std::isfinite (y))
                        ++out.nonFinite;
                    else
                        out.peak = std::max (out.peak, std::abs (y)), out.sumSquares += y * y;
                    ++out.samples;
                }
        }
        return out;
    };
    const auto tone = [] (int64_t n) { return 0.35 * std::sin (0.0745 * (double) n); };

    const double settled = play (tone, 50).rms();
    for (const auto& [what, source] : inputs)
    {
        SCOPED_TRACE (what);
        const auto during = play (source, 50);
        const auto after = play (tone, 100);
        const auto resumed = play (tone, 25);
        for (const auto& out : { during, after, resumed })
        {
            EXPECT_EQ (out.nonFinite, 0);
            EXPECT_LT (out.peak, kOutputBound);
        }
        EXPECT_GT (resumed.rms(), settled * 0.5) << "stuck silent after the bad input";
        EXPECT_LT (resumed.rms(), settled * 2.0);
    }
}
