#pragma once
#include "presets/QNPreset.h"
#include <vector>

namespace kelvane
{
// One row of the factory table: the four knob positions and three switches a preset sets; every
// other value comes from the model's fixed table, and "bypass" is off.
struct FactoryPresetRow
{
    const char* name;
    float inputGain, lowGain, highGain, outputLevel;
    int gainMode, tapeIn, autoGain;
};

inline constexpr int kNumFactoryPresets = 4;

inline constexpr FactoryPresetRow kFactoryPresets[kNumFactoryPresets] = {
    { "Init", 0.5f, 0.5f, 0.5f, 0.735f, 0, 1, 0 },
    { "Trim Crunch", 0.849f, 0.5f, 0.5f, 0.762f, 0, 1, 1 },
    { "Fader Heat", 0.5f, 0.65f, 0.5f, 0.676f, 1, 1, 1 },
    { "Desk Only", 0.5f, 0.5f, 0.56f, 0.665f, 0, 0, 0 },
};

// The factory presets in table order, built with the model's fixed values.
std::vector<QNPreset> makeFactoryPresets();
} // namespace kelvane

// The text of a preset: an "OmbrixParams" tree with "stateVersion" (kStateVersion), "model" "MIXER" and sixteen
// PARAM children in a fixed order, each value stored as a double (whole numbers for the integers),
// written in JUCE's default XML text format.
juce::String makePresetXML (float inputGain, float lowGain, float highGain,
                            float tapeDrive, float wowFlutter, float wear, float bias, float blend,
                            float outputLevel,
                            int gainMode, int tapeIn, int speed, int tapeType, int dbxOn, int autoGain);
