#include "host/ConformanceSupport.h"
#include "plugin/PluginProcessor.h"
#include "presets/QNPresetManager.h"
#include "support/StateLimitCases.h"
#include "tools/render/HostedPlugin.h"
#include <gtest/gtest.h>
#include <cmath>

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

// What the VST3 accepts it saves and restores whole; a state whose saved form would pass the
// readers' limits is refused whole (a host sees no error from a VST3: the instance stays as it was).
TEST (HostedState, WhatIsAcceptedSavesAndReloadsWhole)
{
    using kelvane::test::StateLimitCase;
    const auto marked = [] (juce::AudioPluginInstance& plugin) {
        return std::abs (parameterNamed (plugin, "Input Gain")->getValue() - kelvane::test::kMarkerInputGain) < 1.0e-6f;
    };

    for (const auto& c : kelvane::test::stateLimitCases())
    {
        SCOPED_TRACE (c.what);
        auto first = kelvane::hosting::loadVst3 (bundle, 48000.0, 256);
        ASSERT_NE (first.instance, nullptr) << first.error;
        auto& a = *first.instance;
        const auto before = kelvane::hosting::unwrapComponentState (hostedState (a));
        const auto wrapped = kelvane::hosting::wrapComponentState (c.chunk);
        a.setStateInformation (wrapped.getData(), (int) wrapped.getSize());
        const bool accepted = marked (a);

        if (c.outcome != StateLimitCase::Outcome::either)
        {
            EXPECT_EQ (accepted, c.outcome == StateLimitCase::Outcome::accepted);
        }

        if (! accepted)
        {
            EXPECT_EQ (kelvane::hosting::unwrapComponentState (hostedState (a)), before);
            continue;
        }

        const auto saved = hostedState (a);
        auto second = kelvane::hosting::loadVst3 (bundle, 48000.0, 256);
        ASSERT_NE (second.instance, nullptr) << second.error;
        second.instance->setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_TRUE (marked (*second.instance));
        EXPECT_EQ (kelvane::hosting::unwrapComponentState (hostedState (*second.instance)),
                   kelvane::hosting::unwrapComponentState (saved));
    }
}

// A host automating a parameter of an instance whose editor was never opened saves the preset
// marked modified.
TEST (HostedState, AutomationWithoutAnEditorMarksThePresetModified)
{
    auto loaded = kelvane::hosting::loadVst3 (bundle, 48000.0, 256);
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;
    auto& plugin = *loaded.instance;
    const auto presetOf = [&plugin] {
        const auto chunk = kelvane::hosting::unwrapComponentState (hostedState (plugin));
        auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
        return xml == nullptr ? juce::String ("(no state)")
                              : xml->getStringAttribute ("presetName") + " " + xml->getStringAttribute ("presetDirty");
    };
    EXPECT_EQ (presetOf(), "Init 0");

    plugin.prepareToPlay (48000.0, 256);
    parameterNamed (plugin, "Input Gain")->setValueNotifyingHost (0.803f);
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    plugin.processBlock (buffer, midi);
    plugin.releaseResources();

    EXPECT_EQ (presetOf(), "Init 1");
}
