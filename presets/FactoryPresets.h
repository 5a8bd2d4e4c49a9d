#pragma once
#include "presets/QNPreset.h"
#include "state/ModelFixed.h"
#include <vector>

namespace kelvane
{
// Every value a preset text holds, by its PARAM id ("bypass" is always written off). Build it with
// designated initialisers, so that a renamed or moved field fails to compile instead of giving a
// number another meaning; gainMode, tapeIn, dbxOn and autoGain are switches (0 or 1), speed and
// tapeType choice indexes (speed 1 the slow tape speed).
struct PresetValues
{
    float inputGain, lowGain, highGain, tapeDrive, wowFlutter, wear, bias, blend, outputLevel;
    int gainMode, tapeIn, speed, tapeType, dbxOn, autoGain;
};

// One row of the factory table: the four knob positions and three switches a preset sets; every
// other value comes from the model's fixed table, and "bypass" is off.
struct FactoryPresetRow
{
    const char* name;
    float inputGain, lowGain, highGain, outputLevel;
    int gainMode, tapeIn, autoGain;
};

// clang-format off
inline constexpr FactoryPresetRow kFactoryPresets[] = {
    { .name = "Init",        .inputGain = 0.5f,   .lowGain = 0.5f,  .highGain = 0.5f,  .outputLevel = 0.735f, .gainMode = 0, .tapeIn = 1, .autoGain = 0 },
    { .name = "Trim Crunch", .inputGain = 0.849f, .lowGain = 0.5f,  .highGain = 0.5f,  .outputLevel = 0.762f, .gainMode = 0, .tapeIn = 1, .autoGain = 1 },
    { .name = "Fader Heat",  .inputGain = 0.5f,   .lowGain = 0.65f, .highGain = 0.5f,  .outputLevel = 0.676f, .gainMode = 1, .tapeIn = 1, .autoGain = 1 },
    { .name = "Desk Only",   .inputGain = 0.5f,   .lowGain = 0.5f,  .highGain = 0.56f, .outputLevel = 0.665f, .gainMode = 0, .tapeIn = 0, .autoGain = 0 },
};
// clang-format on

inline constexpr int kNumFactoryPresets = (int) std::size (kFactoryPresets);

// Every value of a factory row's preset: the row's own and the model's fixed values. The one
// place a factory row becomes a whole preset, for the preset texts and for the tests that set the
// engine up as a preset would.
constexpr PresetValues presetValues (const FactoryPresetRow& row)
{
    return { .inputGain = row.inputGain,
             .lowGain = row.lowGain,
             .highGain = row.highGain,
             .tapeDrive = fixedValue ("tapeDrive"),
             .wowFlutter = fixedValue ("wowFlutter"),
             .wear = fixedValue ("wear"),
             .bias = fixedValue ("bias"),
             .blend = fixedValue ("blend"),
             .outputLevel = row.outputLevel,
             .gainMode = row.gainMode,
             .tapeIn = row.tapeIn,
             .speed = (int) fixedValue ("speed"),
             .tapeType = (int) fixedValue ("tapeType"),
             .dbxOn = (int) fixedValue ("dbxOn"),
             .autoGain = row.autoGain };
}

// The factory presets in table order, built with the model's fixed values.
std::vector<QNPreset> makeFactoryPresets();
} // namespace kelvane

// The text of a preset: an "OmbrixParams" tree with "stateVersion" (kStateVersion), "model" "MIXER" and sixteen
// PARAM children in a fixed order, each value stored as a double (whole numbers for the integers),
// written in JUCE's default XML text format.
juce::String makePresetXML (const kelvane::PresetValues& values);

// The same from fifteen positional values, in PresetValues' order; kept with this signature for the
// callers that rely on it. New code passes a PresetValues.
juce::String makePresetXML (float inputGain, float lowGain, float highGain,
                            float tapeDrive, float wowFlutter, float wear, float bias, float blend,
                            float outputLevel,
                            int gainMode, int tapeIn, int speed, int tapeType, int dbxOn, int autoGain);
