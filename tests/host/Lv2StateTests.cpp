// The LV2's state path, through a minimal LV2 host (tests/lv2host): the same limits and the same
// modified flag as the other formats.
#include "lv2host/Lv2Host.h"
#include "support/StateLimitCases.h"
#include <gtest/gtest.h>
#include <cmath>

namespace
{
// Failure to load is only recorded here and null is returned, so each caller still needs its own
// ASSERT before using the plug-in.
std::unique_ptr<kelvane::lv2host::Lv2Plugin> loadLv2()
{
    std::string error;
    auto plugin = kelvane::lv2host::Lv2Plugin::load (KELVANE_TEST_LV2_BUNDLE, KELVANE_TEST_LV2_URI, 48000.0, 256, error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

// The state text the framework's LV2 wrapper stores is the chunk in its own base-64 form.
juce::MemoryBlock chunkOf (const std::string& stateText)
{
    juce::MemoryBlock chunk;
    // stateTextOf below is the inverse, so a chunk survives a trip through the LV2 state text
    // unchanged.
    chunk.fromBase64Encoding (stateText);
    return chunk;
}

std::string stateTextOf (const juce::MemoryBlock& chunk)
{
    return chunk.toBase64Encoding().toStdString();
}

std::unique_ptr<juce::XmlElement> xmlOf (kelvane::lv2host::Lv2Plugin& plugin)
{
    const auto chunk = chunkOf (plugin.saveState());
    return juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
}

// True only when the saved state parses and a PARAM child with id inputGain holds the marker value
// to within 1e-6; unreadable state or a missing entry counts as not marked.
bool marked (kelvane::lv2host::Lv2Plugin& plugin)
{
    auto xml = xmlOf (plugin);
    if (xml == nullptr)
        return false;
    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        if (param->getStringAttribute ("id") == "inputGain")
            return std::abs (param->getDoubleAttribute ("value") - kelvane::test::kMarkerInputGain) < 1.0e-6;
    return false;
}
} // namespace

TEST (Lv2State, WhatIsAcceptedSavesAndReloadsWhole)
{
    using kelvane::test::StateLimitCase;
    auto plugin = loadLv2();
    ASSERT_NE (plugin, nullptr);

    for (const auto& c : kelvane::test::stateLimitCases())
    {
        SCOPED_TRACE (c.what);
        std::string error;
        // A fresh instance per case keeps a marker left by an earlier accepted case from making a
        // refused one look accepted.
        ASSERT_TRUE (plugin->reinstantiate (error)) << error;
        const auto before = chunkOf (plugin->saveState());
        ASSERT_TRUE (plugin->restoreState (stateTextOf (c.chunk)));
        // restoreState is required to report success even for chunks the plug-in refuses, so
        // acceptance is judged by whether the marker arrived.
        const bool accepted = marked (*plugin);

        // Cases marked either check only the follow-on behaviour, whichever way the plug-in
        // decides.
        if (c.outcome != StateLimitCase::Outcome::either)
        {
            EXPECT_EQ (accepted, c.outcome == StateLimitCase::Outcome::accepted);
        }

        if (! accepted)
        {
            // A refused chunk must leave the saved state identical to the snapshot taken before
            // it.
            EXPECT_EQ (chunkOf (plugin->saveState()), before);
            continue;
        }

        // An accepted state must survive a save, reinstantiate and restore, and then save to the
        // same chunk.
        const auto saved = plugin->saveState();
        ASSERT_TRUE (plugin->reinstantiate (error)) << error;
        ASSERT_TRUE (plugin->restoreState (saved));
        EXPECT_TRUE (marked (*plugin));
        EXPECT_EQ (chunkOf (plugin->saveState()), chunkOf (saved));
    }
}

// A host automating a parameter (a patch:Set message with a block) with no editor ever opened
// saves the preset marked modified.
TEST (Lv2State, AutomationWithoutAnEditorMarksThePresetModified)
{
    auto plugin = loadLv2();
    ASSERT_NE (plugin, nullptr);
    auto xml = xmlOf (*plugin);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("presetName") + " " + xml->getStringAttribute ("presetDirty"), "Init 0");

    std::vector<float> in (256, 0.0f), outL (256), outR (256);
    // The parameter change is queued as a message and only applied once a block is processed, so
    // one block of silence follows; both inputs share the same silent buffer.
    plugin->setParameter (KELVANE_TEST_LV2_URI ":inputGain", 0.803f);
    plugin->process (in.data(), in.data(), outL.data(), outR.data(), 256);

    xml = xmlOf (*plugin);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("presetName") + " " + xml->getStringAttribute ("presetDirty"), "Init 1");
    EXPECT_NEAR (xml->getChildByAttribute ("id", "inputGain")->getDoubleAttribute ("value"), 0.803, 1.0e-6);
}
