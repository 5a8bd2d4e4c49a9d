#pragma once
#include <juce_core/juce_core.h>

// One entry of the preset list: a whole parameter tree under a display name, as XML text held in
// memory (factory presets) or in a file read when the preset is loaded (user presets).
struct QNPreset
{
    juce::String name;      // display name; for a user preset the file name without extension
    juce::String stateXml;  // the parameter tree as XML text; empty for a preset in a file
    bool isFactory = false; // built-in presets cannot be deleted
    juce::File file;        // a user preset's file, read whole only when the preset is loaded
};
