/*
 * Checks the value text of the processor's host-facing parameters in both directions. One table
 * maps knob positions to the text a host shows, and another maps typed text back to positions with
 * a per-case tolerance. The shared decibel formatter gets its own checks, and a final test walks
 * each knob's full travel to make sure text and position round-trip.
 */
#include "plugin/ParamText.h"
#include "plugin/ParameterTable.h"
#include "plugin/PluginProcessor.h"
#include <gtest/gtest.h>

// Value text of the parameters, both directions, through the real parameters the host sees.

namespace
{
// Pairs a normalised 0…1 position with the exact text `getText` must return for it.
struct TextCase
{
    const char* id;
    float position;
    const char* text;
};

// Position → text as a host displays it.
const TextCase kTexts[] = {
    { "inputGain", 0.0f, "-inf dB" },    { "inputGain", 0.0001f, "-inf dB" }, { "inputGain", 0.25f, "-18.1 dB" },
    { "inputGain", 0.5f, "0.0 dB" },     { "inputGain", 0.6f, "+3.8 dB" },    { "inputGain", 0.75f, "+13.1 dB" },
    { "inputGain", 1.0f, "+40.1 dB" },   { "lowGain", 0.5f, "0.0 dB" },       { "lowGain", 0.0f, "-9.1 dB" },
    { "lowGain", 1.0f, "+9.5 dB" },      { "highGain", 0.5f, "0.0 dB" },      { "highGain", 0.0f, "-10.7 dB" },
    { "highGain", 1.0f, "+10.2 dB" },    { "outputLevel", 0.049f, "-inf dB" }, { "outputLevel", 0.05f, "-60.0 dB" },
    { "outputLevel", 0.5f, "-6.3 dB" },  { "outputLevel", 0.715f, "0.0 dB" }, { "outputLevel", 0.735f, "+0.4 dB" },
    { "outputLevel", 1.0f, "+6.0 dB" },  { "gainMode", 1.0f, "HOT" },         { "gainMode", 0.0f, "CLEAN" },
};

// A tolerance of 0 requires the exact position. Non-zero tolerances cover text that was rounded
// when shown, such as "+13.1" coming back near 0.75.
struct ParseCase
{
    const char* id;
    const char* text;
    float position;
    float tolerance;
};

// Text typed by a user → position.
const ParseCase kParses[] = {
    { "inputGain", "line", 0.5f, 0.0f },       { "inputGain", "-inf dB", 0.0f, 0.0f },
    { "inputGain", "0", 0.5f, 1e-6f },         { "inputGain", "+100", 1.0f, 0.0f },
    { "inputGain", "loud", 0.5f, 1e-6f },      { "inputGain", "-18.06 dB", 0.25f, 1e-4f },
    { "inputGain", "+13.1", 0.75f, 2e-3f },    { "lowGain", "-20", 0.0f, 0.0f },
    { "lowGain", "+20", 1.0f, 0.0f },          { "lowGain", "0", 0.5f, 1e-6f },
    { "highGain", "-20", 0.0f, 0.0f },         { "highGain", "+20", 1.0f, 0.0f },
    { "highGain", "0 dB", 0.5f, 1e-6f },       { "outputLevel", "-inf", 0.0f, 0.0f },
    { "outputLevel", "0", 0.715f, 1e-6f },     { "outputLevel", "+12", 1.0f, 0.0f },
    { "outputLevel", "-100", 0.05f, 1e-6f },   { "outputLevel", "+0.4 dB", 0.735f, 1e-3f },
    { "gainMode", "hot", 1.0f, 0.0f },         { "gainMode", "HoT", 1.0f, 0.0f },
    { "gainMode", "Clean", 0.0f, 0.0f },       { "gainMode", "1", 1.0f, 0.0f },
    { "gainMode", "", 0.0f, 0.0f },
};
} // namespace

// Values within ±0.05 dB show as "0.0 dB" with no sign. Other positive values carry an explicit
// '+'.
TEST (ParamText, DecibelFormatterRoundsToOneDecimalWithoutNegativeZero)
{
    EXPECT_EQ (BWParamText::db1 (0.049), "0.0 dB");
    EXPECT_EQ (BWParamText::db1 (-0.049), "0.0 dB");
    EXPECT_EQ (BWParamText::db1 (3.0), "+3.0 dB");
    EXPECT_EQ (BWParamText::db1 (-12.0), "-12.0 dB");
}

// Both loops fetch each parameter by ID first, so a missing ID fails that case instead of
// dereferencing null.
TEST (ParamText, HostParametersShowAndAcceptTheCircuitUnits)
{
    OmbrixProcessor processor;
    for (const auto& c : kTexts)
    {
        auto* parameter = processor.apvts.getParameter (c.id);
        ASSERT_NE (parameter, nullptr) << c.id;
        EXPECT_EQ (parameter->getText (c.position, 32), juce::String (c.text)) << c.id << " at " << c.position;
    }
    for (const auto& c : kParses)
    {
        auto* parameter = processor.apvts.getParameter (c.id);
        ASSERT_NE (parameter, nullptr) << c.id;
        EXPECT_NEAR (parameter->getValueForText (c.text), c.position, c.tolerance) << c.id << " from '" << c.text << "'";
    }
}

TEST (ParamText, TextOfEveryPositionParsesBackToThatPosition)
{
    // Round trip over the whole travel: the shown text (one decimal) must lead back to a position
    // that shows the same text, so typing what the host shows never moves a knob visibly.
    for (const auto& row : kelvane::params::table())
    {
        // Switch-like parameters such as gainMode are skipped. Only knobs have a continuous travel
        // to walk.
        if (row.kind != kelvane::params::Kind::knob)
            continue;
        const auto* id = row.id;
        // Each knob gets a fresh processor, so no state carries over from the previous row.
        OmbrixProcessor processor;
        auto* parameter = processor.apvts.getParameter (id);
        // Steps of 7 cover the positions 0, 0.007 and so on up to 0.994, which is 143 positions
        // per knob.
        for (int step = 0; step <= 1000; step += 7)
        {
            const float position = (float) step / 1000.0f;
            const auto text = parameter->getText (position, 32);
            const float back = parameter->getValueForText (text);
            // This compares the text again, not the position, because text rounded to one decimal
            // maps back to a nearby position rather than the same one.
            EXPECT_EQ (parameter->getText (back, 32), text) << id << " at " << position;
        }
    }
}
