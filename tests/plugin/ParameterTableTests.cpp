// The parameter table against everything built from it or kept beside it: the processor's layout,
// the factory presets, the switches a loaded state snaps, the preset manager's watch list and the
// fuzz dictionary.
#include "plugin/ParameterTable.h"
#include "plugin/PluginProcessor.h"
#include "presets/FactoryPresets.h"
#include "presets/QNPresetManager.h"
#include "state/ModelFixed.h"
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace params = kelvane::params;

TEST (ParameterTable, EveryIdOnceAndNoneIsAFixedValue)
{
    // insert returns false in .second when the ID is already present, which is how a duplicate row
    // is caught.
    std::set<std::string> seen;
    for (const auto& row : params::table())
    {
        EXPECT_TRUE (seen.insert (row.id).second) << row.id << " twice";
        // A parameter and a fixed value must never share an ID, so a lookup by ID finds only one
        // of them.
        for (const auto& fixed : kelvane::kFixed)
            EXPECT_STRNE (row.id, fixed.id);
        // find must return the address of the row inside the table itself, not of an equal copy.
        EXPECT_EQ (params::find (row.id), &row);
        // A toggle's default must be exactly 0 or 1; a knob may default anywhere.
        EXPECT_TRUE (row.kind == params::Kind::knob || (row.defaultValue == 0.0f || row.defaultValue == 1.0f)) << row.id;
        // A loaded state snaps exactly the switches: a knob between steps stays where it was put.
        EXPECT_EQ (row.snapsOnLoad, row.kind == params::Kind::toggle) << row.id;
    }
    // "tapeDrive" is a fixed value, so a search of the table misses it, and the empty ID has no
    // index.
    EXPECT_EQ (params::find ("tapeDrive"), nullptr);
    EXPECT_EQ (params::indexOf (""), -1);
    // roles() must match table() row for row, with the same IDs, in the same order and with the
    // same two flags.
    ASSERT_EQ (params::roles().size(), params::table().size());
    for (size_t i = 0; i < params::roles().size(); ++i)
    {
        EXPECT_STREQ (params::roles()[i].id, params::table()[i].id);
        EXPECT_EQ (params::roles()[i].snapsOnLoad, params::table()[i].snapsOnLoad);
        EXPECT_EQ (params::roles()[i].marksPresetModified, params::table()[i].marksPresetModified);
    }
}

TEST (ParameterTable, TheProcessorHasTheTablesParametersInItsOrder)
{
    OmbrixProcessor p;
    const auto& parameters = p.getParameters();
    ASSERT_EQ (parameters.size(), params::kCount);

    for (int i = 0; i < params::kCount; ++i)
    {
        const auto& row = params::table()[(size_t) i];
        // Every parameter must be ranged, and exactly the toggle rows must be AudioParameterBool.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getParameterID(), row.id);
        EXPECT_EQ (parameter->getName (100), row.name);
        EXPECT_EQ (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr, row.kind == params::Kind::toggle) << row.id;
        EXPECT_EQ (p.apvts.getRawParameterValue (row.id)->load(), row.defaultValue) << row.id;

        // The host's text is the row's own.
        for (const float position : { 0.0f, 0.3f, 0.5f, 1.0f })
        {
            // position is normalised. At 0.3 a knob must show knobToText of convertFrom0to1(0.3),
            // and a toggle must show false; at 0.5 a toggle shows true.
            const auto shown = parameter->getText (position, 100);
            if (row.text.knobToText != nullptr)
            {
                EXPECT_EQ (shown, row.text.knobToText (parameter->convertFrom0to1 (position), 100)) << row.id;
            }
            if (row.text.toggleToText != nullptr)
            {
                EXPECT_EQ (shown, row.text.toggleToText (position >= 0.5f, 100)) << row.id;
            }
        }
    }
}

TEST (ParameterTable, EveryFactoryPresetCarriesEveryParameter)
{
    for (const auto& preset : kelvane::makeFactoryPresets())
    {
        // Each factory preset's stateXml must parse before its children are read.
        const auto xml = juce::parseXML (preset.stateXml);
        ASSERT_NE (xml, nullptr) << preset.name;
        for (const auto& row : params::table())
        {
            const auto* child = xml->getChildByAttribute ("id", row.id);
            ASSERT_NE (child, nullptr) << preset.name << " lacks " << row.id;
            // The fallback of -1 makes a missing value attribute fail the 0 to 1 check below.
            const double value = child->getDoubleAttribute ("value", -1.0);
            EXPECT_TRUE (value >= 0.0 && value <= 1.0) << preset.name << " " << row.id;
            if (row.kind == params::Kind::toggle)
            {
                // A toggle stored in a preset must hold exactly 0 or 1.
                EXPECT_TRUE (value == 0.0 || value == 1.0) << preset.name << " " << row.id;
            }
        }
    }
}

// A state holding 0.7 for every parameter: the rows that snap come back as exactly 1, the others
// keep 0.7; then each parameter moved alone marks the preset modified exactly when its row says so.
TEST (ParameterTable, LoadingSnapsAndEditsMarkModifiedAsTheRowsSay)
{
    OmbrixProcessor p;
    juce::MemoryBlock chunk;
    p.getStateInformation (chunk);
    auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
    ASSERT_NE (xml, nullptr);
    for (const auto& row : params::table())
        xml->getChildByAttribute ("id", row.id)->setAttribute ("value", 0.7);
    // The edited XML goes back through the same binary form a host stores, so setStateInformation
    // reads it as it would a saved session.
    juce::AudioProcessor::copyXmlToBinary (*xml, chunk);
    p.setStateInformation (chunk.getData(), (int) chunk.getSize());

    for (const auto& row : params::table())
    {
        const float raw = p.apvts.getRawParameterValue (row.id)->load();
        // A snapping row turns the stored 0.7 into exactly 1.
        if (row.snapsOnLoad)
            EXPECT_EQ (raw, 1.0f) << row.id;
        else
            EXPECT_NEAR (raw, 0.7f, 1.0e-6f) << row.id;
    }

    for (const auto& row : params::table())
    {
        // The flag is cleared before each parameter, so only that parameter's change can set it.
        p.presetManager->modifiedPending = false;
        auto* parameter = p.apvts.getParameter (row.id);
        // The value moves to the far end so that it always changes: a parameter at 0.5 goes to 1,
        // and one at 0.7 goes to 0.
        parameter->setValueNotifyingHost (parameter->getValue() > 0.5f ? 0.0f : 1.0f);
        EXPECT_EQ (p.presetManager->modifiedPending.load(), row.marksPresetModified) << row.id;
    }
}

TEST (ParameterTable, TheFuzzDictionaryNamesEveryParameterAndFixedValue)
{
    // KELVANE_SOURCE_DIR is joined to the path at compile time, so the dictionary is read from the
    // source tree.
    const auto dictionary = juce::File (KELVANE_SOURCE_DIR "/tests/fuzz/state.dict").loadFileAsString();
    ASSERT_TRUE (dictionary.isNotEmpty());
    const auto lines = juce::StringArray::fromLines (dictionary);
    for (const auto& row : params::table())
        EXPECT_TRUE (lines.contains ("\"" + juce::String (row.id) + "\"")) << row.id;
    for (const auto& fixed : kelvane::kFixed)
        EXPECT_TRUE (lines.contains ("\"" + juce::String (fixed.id) + "\"")) << fixed.id;
}
