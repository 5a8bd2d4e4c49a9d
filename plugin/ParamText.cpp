#include "plugin/ParamText.h"

// Placeholder formatting until the circuit laws land.
juce::String BWParamText::db1 (double x)
{
    if (std::abs (x) < 0.05)
        return "0.0 dB";
    return (x > 0 ? "+" : "") + juce::String (x, 1) + " dB";
}
juce::String BWParamText::eqLowTextMixer (float v) { return juce::String (v, 3); }
float BWParamText::eqLowValueMixer (const juce::String& s) { return s.getFloatValue(); }
juce::String BWParamText::eqHighTextMixer (float v) { return juce::String (v, 3); }
float BWParamText::eqHighValueMixer (const juce::String& s) { return s.getFloatValue(); }
juce::String BWParamText::faderText (float v) { return juce::String (v, 3); }
float BWParamText::faderValue (const juce::String& s) { return s.getFloatValue(); }
juce::String BWParamText::inputGainText (float v, int) { return juce::String (v, 3); }
float BWParamText::inputGainValue (const juce::String& s) { return s.getFloatValue(); }
juce::String BWParamText::gainModeText (bool hot, int) { return hot ? "HOT" : "CLEAN"; }
bool BWParamText::gainModeValue (const juce::String& s)
{
    if (s.containsIgnoreCase ("HOT"))
        return true;
    if (s.containsIgnoreCase ("CLEAN"))
        return false;
    return s.retainCharacters ("0123456789.+-").getDoubleValue() >= 0.5;
}
