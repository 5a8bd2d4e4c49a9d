// Parameter text typed by a user or sent by a host: every parser gives a finite position on the
// 0 … 1 scale whatever the text, and the text of that position parses back to a position whose
// text is the same.
#include "FuzzSupport.h"
#include "plugin/ParamText.h"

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

    using T = BWParamText;
    struct Pair
    {
        juce::String (*toText) (float);
        float (*fromText) (const juce::String&);
    };
    const Pair pairs[] = {
        { &T::eqLowTextMixer, &T::eqLowValueMixer },
        { &T::eqHighTextMixer, &T::eqHighValueMixer },
        { &T::faderText, &T::faderValue },
        { [] (float v) { return T::inputGainText (v, 100); }, &T::inputGainValue },
    };

    for (const auto& pair : pairs)
    {
        const float v = pair.fromText (text);
        checkPosition (v);
        // The shown text of a position names a position that shows the same text.
        const auto shown = pair.toText (v);
        if (pair.toText (pair.fromText (shown)) != shown)
            kelvane::fuzz::fail ("shown text does not parse back to itself");
    }

    const bool hot = T::gainModeValue (text);
    if (T::gainModeValue (T::gainModeText (hot, 100)) != hot)
        kelvane::fuzz::fail ("gain mode text does not parse back");
    return 0;
}
