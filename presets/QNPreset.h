#pragma once
#include <juce_core/juce_core.h>

// One entry of the preset list: a whole parameter tree as XML text under a display name.
struct QNPreset
{
    juce::String name;      // display name; for a user preset the file name without extension
    juce::String stateXml;  // the parameter tree as XML text
    bool isFactory = false; // built-in presets cannot be deleted
};
