// Parameter text typed by a user or sent by a host: every parser gives a finite position on the
// 0 … 1 scale whatever the text, and the text of that position parses back to a position whose
// text is the same.
#include "FuzzSupport.h"
#include "plugin/ParameterTable.h"

namespace
{
// Valid UTF-8 is taken as it is; other bytes are read as UTF-16 code units, the way a VST3 host
// hands text over.
juce::String textOf (const uint8_t* data, size_t size)
{
    const auto* chars = reinterpret_cast<const char*> (data);
    if (juce::CharPointer_UTF8::isValidString (chars, (int) size))
        return juce::String::fromUTF8 (chars, (int) size);

    juce::String text;
    for (size_t i = 0; i + 1 < size; i += 2)
    {
        const auto unit = (juce::juce_wchar) (data[i] | (data[i + 1] << 8));
        if (unit != 0 && juce::CharPointer_UTF32::canRepresent (unit) && ! (unit >= 0xd800 && unit <= 0xdfff))
            text += juce::String::charToString (unit);
    }
    return text;
}

void checkPosition (float v)
{
    if (! std::isfinite (v) || v < 0.0f || v > 1.0f)
        kelvane::fuzz::fail ("parsed position outside 0...1");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto text = textOf (data, size);

    // Every value text of the parameter table: a knob's parser gives a finite position whose text
    // parses back to the same text; a switch's text of what it parsed parses back to the same state.
    for (const auto& row : kelvane::params::table())
    {
        const auto& t = row.text;
        if (t.knobToText != nullptr && t.knobFromText != nullptr)
        {
            const float v = t.knobFromText (text);
            checkPosition (v);
            const auto shown = t.knobToText (v, 100);
            if (t.knobToText (t.knobFromText (shown), 100) != shown)
                kelvane::fuzz::fail ("shown text does not parse back to itself");
        }
        if (t.toggleToText != nullptr && t.toggleFromText != nullptr)
        {
            const bool on = t.toggleFromText (text);
            if (t.toggleFromText (t.toggleToText (on, 100)) != on)
                kelvane::fuzz::fail ("switch text does not parse back");
        }
    }
    return 0;
}
