#pragma once
#include <juce_core/juce_core.h>

// Value text of the parameters: knob positions shown and typed in the units of the modelled
// circuit (decibels of the input gain, the tone network and the fader; HOT/CLEAN).
struct BWParamText
{
    static juce::String db1 (double decibels);

    static juce::String eqLowTextMixer (float position);
    static float eqLowValueMixer (const juce::String& text);
    static juce::String eqHighTextMixer (float position);
    static float eqHighValueMixer (const juce::String& text);
    static juce::String faderText (float position);
    static float faderValue (const juce::String& text);

    // The input-gain and gain-mode pairs, with JUCE's attribute signatures.
    static juce::String inputGainText (float position, int maximumStringLength);
    static float inputGainValue (const juce::String& text);
    static juce::String gainModeText (bool hot, int maximumStringLength);
    static bool gainModeValue (const juce::String& text);
};
