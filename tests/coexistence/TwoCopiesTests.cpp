// Two copies of the VST3 module in one host process, each under a path of its own and so mapped
// as an object of its own (as two plug-ins built on the same framework are), beside the test's own
// copy of the framework.
// They must keep every piece of state to themselves, and unload without hanging.

#include "CoexistenceSupport.h"
#include "host/ConformanceSupport.h"
#include "plugin/PluginProcessor.h"
#include "qn/QnTestHelpers.h"
#include "tools/render/HostedPlugin.h"
#include <gtest/gtest.h>

namespace
{
using namespace std::chrono_literals;
namespace co = kelvane::coexistence;
using kelvane::conformance::hostedState;
using kelvane::conformance::parameterNamed;

const juce::File builtBundle { juce::String (KELVANE_TEST_VST3_BUNDLE) };
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle)
{
    auto loaded = kelvane::hosting::loadVst3 (bundle, sampleRate, blockSize);
    EXPECT_NE (loaded.instance, nullptr) << loaded.error;
    if (loaded.instance != nullptr)
    {
        loaded.instance->setRateAndBufferSizeDetails (sampleRate, blockSize);
        loaded.instance->prepareToPlay (sampleRate, blockSize);
    }
    return std::move (loaded.instance);
}

// A quarter second of a loud two-tone signal, processed from a fresh start; the output as one array.
std::vector<float> render (juce::AudioPluginInstance& plugin)
{
    plugin.releaseResources();
    plugin.prepareToPlay (sampleRate, blockSize);
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int block = 0; block < 48; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
            {
                const double t = (double) (block * blockSize + i) / sampleRate;
                buffer.setSample (ch, i, (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t + ch) + 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 3100.0 * t)));
            }
        plugin.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            out.insert (out.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + blockSize);
    }
    return out;
}

bool allFinite (const std::vector<float>& samples)
{
    return std::all_of (samples.begin(), samples.end(), [] (float x) { return std::isfinite (x); });
}

std::vector<float> parameterValues (juce::AudioPluginInstance& plugin)
{
    std::vector<float> values;
    for (auto* p : plugin.getParameters())
        values.push_back (p->getValue());
    return values;
}

// Opens the plug-in's editor in a desktop window the way a host does and lets it draw.
std::unique_ptr<juce::AudioProcessorEditor> openEditor (juce::AudioPluginInstance& plugin, int x)
{
    std::unique_ptr<juce::AudioProcessorEditor> window (plugin.createEditorIfNeeded());
    if (window != nullptr)
    {
        window->setTopLeftPosition (x, 420);
        window->addToDesktop (0);
        window->setVisible (true);
    }
    return window;
}


// Two copies of the built bundle, each under a path of its own and fresh to this process (an
// earlier test in the same process may have left the built bundle itself mapped), both loaded
// and prepared, with the shared objects behind them.
struct TwoLoadedCopies
{
    co::BundleCopy here { builtBundle }, elsewhere { builtBundle };
    juce::File soA = co::sharedObjectOf (here.bundle());
    juce::File soB = co::sharedObjectOf (elsewhere.bundle());
    std::unique_ptr<juce::AudioPluginInstance> a = load (here.bundle());
    std::unique_ptr<juce::AudioPluginInstance> b = load (elsewhere.bundle());

    bool loaded() const { return here.isValid() && elsewhere.isValid() && a != nullptr && b != nullptr; }

    // Both instances go, as a host closing its session lets them go; a hang ends the test.
    std::chrono::steady_clock::duration unload()
    {
        co::Watchdog watchdog ("unloading two copies of the VST3 module", 20s);
        const auto start = std::chrono::steady_clock::now();
        a->releaseResources();
        b->releaseResources();
        a.reset();
        b.reset();
        qntest::pumpMessages (50);
        return std::chrono::steady_clock::now() - start;
    }
};
} // namespace

TEST (TwoCopies, Vst3CopiesKeepParametersStateAndSoundApartAndUnload)
{
    TwoLoadedCopies copies;
    ASSERT_TRUE (copies.loaded());
    auto& a = *copies.a;
    auto& b = *copies.b;
    // Two objects in the process, not one object counted twice.
    ASSERT_TRUE (co::isMapped (copies.soA));
    ASSERT_TRUE (co::isMapped (copies.soB));

    // Both process, and from the same state (which holds the noise seed each instance draws) give
    // the same samples.
    {
        const auto state = hostedState (a);
        b.setStateInformation (state.getData(), (int) state.getSize());
    }
    const auto outA = render (a);
    const auto outB = render (b);
    ASSERT_TRUE (allFinite (outA));
    ASSERT_EQ (outA, outB);

    // Parameters moved in the first leave the second's parameters, state and sound alone.
    const auto valuesB = parameterValues (b);
    const auto stateB = hostedState (b);
    const auto stateA = hostedState (a);
    const std::pair<const char*, float> moves[] = { { "Input Gain", 0.9f }, { "Tape In", 0.0f }, { "Output Level", 0.3f } };
    for (const auto& [name, value] : moves)
    {
        auto* p = parameterNamed (a, name);
        ASSERT_NE (p, nullptr) << name;
        p->setValueNotifyingHost (value);
    }
    qntest::pumpMessages (50);
    EXPECT_EQ (parameterValues (b), valuesB);
    EXPECT_EQ (hostedState (b), stateB);
    EXPECT_NE (hostedState (a), stateA);
    EXPECT_NE (render (a), outA);
    EXPECT_EQ (render (b), outB);

    // A state restored into the second takes effect there and leaves the first as it is.
    const auto movedA = hostedState (a);
    {
        OmbrixProcessor builder;
        builder.apvts.getParameter ("gainMode")->setValueNotifyingHost (1.0f);
        builder.apvts.getParameter ("lowGain")->setValueNotifyingHost (0.8f);
        juce::MemoryBlock chunk;
        builder.getStateInformation (chunk);
        const auto wrapped = kelvane::hosting::wrapComponentState (chunk);
        b.setStateInformation (wrapped.getData(), (int) wrapped.getSize());
    }
    qntest::pumpMessages (50);
    EXPECT_EQ (parameterNamed (b, "Gain Mode")->getValue(), 1.0f);
    EXPECT_NE (hostedState (b), stateB);
    EXPECT_EQ (hostedState (a), movedA);
    EXPECT_EQ (parameterNamed (a, "Gain Mode")->getValue(), 0.0f);

    // Unloaded, both modules leave the process: neither holds a symbol the dynamic linker shares
    // process-wide, which would pin it in memory for good.
    EXPECT_LT (copies.unload(), 5s);
    EXPECT_FALSE (co::isMapped (copies.soA));
    EXPECT_FALSE (co::isMapped (copies.soB));
}

// Both editors open at once, draw and close, and the session then closes in time. (Once an editor
// has drawn text, the framework's per-thread text cache registers a destructor on the host's
// message thread, and the C library keeps a module with such a destructor mapped until that thread
// ends; so here the modules are released, not necessarily unmapped.)
TEST (TwoCopies, BothEditorsOpenAndCloseAndTheSessionClosesInTime)
{
    QN_REQUIRE_DISPLAY();
    TwoLoadedCopies copies;
    ASSERT_TRUE (copies.loaded());
    {
        auto editorA = openEditor (*copies.a, 40);
        auto editorB = openEditor (*copies.b, 600);
        ASSERT_NE (editorA, nullptr);
        ASSERT_NE (editorB, nullptr);
        qntest::pumpMessages (400);
        EXPECT_NE (editorA->getPeer(), nullptr);
        EXPECT_NE (editorB->getPeer(), nullptr);

        // A control moved while both are open shows in its own editor's processor only.
        parameterNamed (*copies.a, "Gain Mode")->setValueNotifyingHost (1.0f);
        qntest::pumpMessages (100);
        EXPECT_EQ (parameterNamed (*copies.b, "Gain Mode")->getValue(), 0.0f);
        EXPECT_TRUE (allFinite (render (*copies.a)));
        EXPECT_TRUE (allFinite (render (*copies.b)));

        editorA->removeFromDesktop();
        editorB->removeFromDesktop();
    }
    qntest::pumpMessages (100);
    EXPECT_EQ (copies.a->getActiveEditor(), nullptr);
    EXPECT_EQ (copies.b->getActiveEditor(), nullptr);

    EXPECT_LT (copies.unload(), 5s);
}
