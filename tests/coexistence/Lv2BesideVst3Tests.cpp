// The LV2 binary and the VST3 module in one host process, as a session holding both formats has
// them: the LV2 through the system's lilv, the VST3 through the framework's hosting. Each keeps to
// itself, and closing the session unloads both without hanging.

#include "CoexistenceSupport.h"
#include "lv2host/Lv2Host.h"
#include "qn/QnTestHelpers.h"
#include "tools/render/HostedPlugin.h"
#include <gtest/gtest.h>

namespace
{
using namespace std::chrono_literals;
namespace co = kelvane::coexistence;

const juce::File vst3Bundle { juce::String (KELVANE_TEST_VST3_BUNDLE) };
const juce::File lv2Bundle { juce::String (KELVANE_TEST_LV2_BUNDLE) };
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr int numBlocks = 48;
constexpr double sameSoundDb = -10.0, otherSoundDb = -3.0;

float input (int n, int channel)
{
    const double t = (double) n / sampleRate;
    return (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t + channel)
                    + 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 3100.0 * t));
}

// Both channels of a fresh run of the signal above, block after block.
std::vector<float> render (juce::AudioPluginInstance& plugin)
{
    plugin.releaseResources();
    plugin.setRateAndBufferSizeDetails (sampleRate, blockSize);
    plugin.prepareToPlay (sampleRate, blockSize);
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int block = 0; block < numBlocks; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, input (block * blockSize + i, ch));
        plugin.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            out.insert (out.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + blockSize);
    }
    return out;
}

std::vector<float> render (kelvane::lv2host::Lv2Plugin& plugin)
{
    std::vector<float> out;
    std::vector<float> inL (blockSize), inR (blockSize), outL (blockSize), outR (blockSize);
    for (int block = 0; block < numBlocks; ++block)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            inL[(size_t) i] = input (block * blockSize + i, 0);
            inR[(size_t) i] = input (block * blockSize + i, 1);
        }
        plugin.process (inL.data(), inR.data(), outL.data(), outR.data(), blockSize);
        out.insert (out.end(), outL.begin(), outL.end());
        out.insert (out.end(), outR.begin(), outR.end());
    }
    return out;
}

bool allFinite (const std::vector<float>& samples)
{
    return std::all_of (samples.begin(), samples.end(), [] (float x) { return std::isfinite (x); });
}

// How far apart two renders are: the level of their difference against the level of the second,
// in dB. Each instance draws its own tape-noise seed, so two instances at the same settings differ
// by their tape's noise and movement alone (measured -21 to -29 dB here); different settings differ
// by about the signal itself (+5 dB for the change below).
double differenceDb (const std::vector<float>& x, const std::vector<float>& y)
{
    double difference = 0.0, reference = 0.0;
    for (size_t i = 0; i < std::min (x.size(), y.size()); ++i)
    {
        difference += ((double) x[i] - y[i]) * ((double) x[i] - y[i]);
        reference += (double) y[i] * y[i];
    }
    return 10.0 * std::log10 ((difference + 1e-30) / (reference + 1e-30));
}

juce::File lv2SharedObject()
{
    return lv2Bundle.findChildFiles (juce::File::findFiles, false, "*.so").getFirst();
}
} // namespace

TEST (Lv2BesideVst3, BothFormatsKeepToThemselvesAndUnloadCleanly)
{
    QN_REQUIRE_DISPLAY();
    const auto lv2So = lv2SharedObject();
    const auto vst3So = co::sharedObjectOf (vst3Bundle);
    ASSERT_TRUE (lv2So.existsAsFile());
    ASSERT_TRUE (vst3So.existsAsFile());

    std::string error;
    auto lv2 = kelvane::lv2host::Lv2Plugin::load (lv2Bundle.getFullPathName().toStdString(), KELVANE_TEST_LV2_URI,
                                                  sampleRate, blockSize, error);
    ASSERT_NE (lv2, nullptr) << error;
    auto loaded = kelvane::hosting::loadVst3 (vst3Bundle, sampleRate, blockSize);
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;
    auto vst3 = std::move (loaded.instance);
    ASSERT_TRUE (co::isMapped (lv2So));
    ASSERT_TRUE (co::isMapped (vst3So));

    // The same processor behind both formats: at the same settings, the same sound.
    const auto lv2Out = render (*lv2);
    ASSERT_TRUE (allFinite (lv2Out));
    EXPECT_LT (differenceDb (render (*vst3), lv2Out), sameSoundDb);

    // The VST3's editor opens and closes, and its parameters move, while the LV2 runs on.
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (vst3->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->setTopLeftPosition (60, 420);
        editor->addToDesktop (0);
        editor->setVisible (true);
        qntest::pumpMessages (400);
        EXPECT_NE (editor->getPeer(), nullptr);
        for (auto* p : vst3->getParameters())
            if (p->getName (100) == "Input Gain" || p->getName (100) == "Tape In")
                p->setValueNotifyingHost (p->getName (100) == "Tape In" ? 0.0f : 0.95f);
        qntest::pumpMessages (100);
        editor->removeFromDesktop();
    }
    qntest::pumpMessages (100);
    EXPECT_GT (differenceDb (render (*vst3), lv2Out), otherSoundDb);

    // A fresh LV2 instance still sounds as the first did: nothing of the VST3's reached it.
    ASSERT_TRUE (lv2->reinstantiate (error)) << error;
    EXPECT_LT (differenceDb (render (*lv2), lv2Out), sameSoundDb);

    // Closing the session: both go within a few seconds, and the LV2 binary leaves the process.
    // (The VST3's editor drew text, and the framework's per-thread text cache then keeps its module
    // mapped until the host's message thread ends: see TwoCopies for the VST3 unloading.)
    {
        co::Watchdog watchdog ("closing a session with the VST3 and the LV2", 20s);
        const auto start = std::chrono::steady_clock::now();
        vst3->releaseResources();
        vst3.reset();
        lv2.reset();
        qntest::pumpMessages (50);
        EXPECT_LT (std::chrono::steady_clock::now() - start, 5s);
    }
    EXPECT_FALSE (co::isMapped (lv2So));
}
