#include "host/ConformanceSupport.h"
#include "plugin/PluginProcessor.h"
#include "presets/QNPresetManager.h"
#include "tools/render/HostedPlugin.h"
#include <gtest/gtest.h>

namespace
{
const juce::File bundle { juce::String (KELVANE_TEST_VST3_BUNDLE) };

using kelvane::conformance::hostedState;
using kelvane::conformance::parameterNamed;
} // namespace

// A host saves one instance's state in its project and restores it into a second instance: the
// second ends with the same parameters and the same preset identity, and writes the same chunk.
TEST (HostedState, SavedInOneInstanceRestoresIntoAnother)
{
    auto first = kelvane::hosting::loadVst3 (bundle, 48000.0, 256);
    auto second = kelvane::hosting::loadVst3 (bundle, 48000.0, 256);
    ASSERT_NE (first.instance, nullptr) << first.error;
    ASSERT_NE (second.instance, nullptr) << second.error;
    auto& a = *first.instance;
    auto& b = *second.instance;

    // Give the first instance a preset identity ("Fader Heat", edited) the way a project would.
    {
        OmbrixProcessor builder;
        builder.presetManager->selectPreset (2);
        builder.apvts.getParameter ("highGain")->setValueNotifyingHost (0.25f);
        builder.presetManager->publishPendingFlags();
        juce::MemoryBlock chunk;
        builder.getStateInformation (chunk);
        const auto wrapped = kelvane::hosting::wrapComponentState (chunk);
        a.setStateInformation (wrapped.getData(), (int) wrapped.getSize());
    }

    // Then automate a few parameters through the host's view of them.
    parameterNamed (a, "Input Gain")->setValueNotifyingHost (0.321f);
    parameterNamed (a, "Tape In")->setValueNotifyingHost (0.0f);
    parameterNamed (a, "Auto Gain")->setValueNotifyingHost (1.0f);

    const auto saved = hostedState (a);
    b.setStateInformation (saved.getData(), (int) saved.getSize());

    const auto& pa = a.getParameters();
    const auto& pb = b.getParameters();
    ASSERT_EQ (pa.size(), pb.size());
    for (int i = 0; i < pa.size(); ++i)
        EXPECT_EQ (pb[i]->getValue(), pa[i]->getValue()) << pa[i]->getName (100);
    EXPECT_FLOAT_EQ (parameterNamed (b, "Input Gain")->getValue(), 0.321f);
    EXPECT_EQ (parameterNamed (b, "Gain Mode")->getValue(), 1.0f);
    EXPECT_EQ (parameterNamed (b, "Tape In")->getValue(), 0.0f);

    const auto chunkA = kelvane::hosting::unwrapComponentState (saved);
    const auto chunkB = kelvane::hosting::unwrapComponentState (hostedState (b));
    auto xmlA = juce::AudioProcessor::getXmlFromBinary (chunkA.getData(), (int) chunkA.getSize());
    auto xmlB = juce::AudioProcessor::getXmlFromBinary (chunkB.getData(), (int) chunkB.getSize());
    ASSERT_NE (xmlA, nullptr);
    ASSERT_NE (xmlB, nullptr);
    EXPECT_EQ (xmlB->getStringAttribute ("presetName"), "Fader Heat");
    EXPECT_TRUE (xmlB->getBoolAttribute ("presetDirty"));
    EXPECT_TRUE (xmlB->isEquivalentTo (xmlA.get(), false))
        << xmlA->toString() << "\n" << xmlB->toString();
}

// A chunk the plug-in cannot read, delivered by the host, leaves the instance as it was.
TEST (HostedState, AGarbledProjectChunkChangesNothing)
{
    auto loaded = kelvane::hosting::loadVst3 (bundle, 44100.0, 128);
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;
    auto& plugin = *loaded.instance;
    parameterNamed (plugin, "EQ High")->setValueNotifyingHost (0.9f);
    const auto before = kelvane::hosting::unwrapComponentState (hostedState (plugin));

    juce::MemoryBlock garbage (before);
    static_cast<char*> (garbage.getData())[0] ^= 0x20; // magic broken
    const auto wrapped = kelvane::hosting::wrapComponentState (garbage);
    plugin.setStateInformation (wrapped.getData(), (int) wrapped.getSize());

    EXPECT_EQ (kelvane::hosting::unwrapComponentState (hostedState (plugin)), before);
}
