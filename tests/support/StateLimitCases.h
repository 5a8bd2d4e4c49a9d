#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <vector>

// Host chunks at and beyond the limits of what the plug-in reads, for the state path of every
// format. What the plug-in accepts it must also save and read back whole, so each case is either
// refused (changing nothing) or accepted, saved and reloaded to the same chunk. Every chunk sets
// Input Gain to kMarkerInputGain, which shows whether a format took it.
namespace kelvane::test
{
inline constexpr float kMarkerInputGain = 0.123f;

struct StateLimitCase
{
    enum class Outcome
    {
        accepted,
        refused,
        either // near a limit: only the round trip is checked
    };

    juce::String what;
    juce::MemoryBlock chunk;
    Outcome outcome;
};

// A chunk of `xml` in the envelope, the text as it is (a host may store any text the readers take:
// ">" stands unescaped in a value, and the plug-in escapes it only when it writes).
inline juce::MemoryBlock chunkOfXmlText (const juce::String& xml)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) xml.getNumBytesAsUTF8());
    out.write (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
    out.writeByte (0);
    return out.getMemoryBlock();
}

// A chunk holding the marker, `foreignChildren` empty elements beside it (a tree the plug-in keeps
// and writes back), a root attribute "pad" and the preset name, each as given, when not empty.
inline juce::MemoryBlock limitCaseChunk (int foreignChildren, const juce::String& pad, const juce::String& presetName)
{
    juce::String xml ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><OmbrixParams stateVersion=\"2\"");
    if (pad.isNotEmpty())
        xml << " pad=\"" << pad << "\"";
    if (presetName.isNotEmpty())
        xml << " presetName=\"" << presetName << "\"";
    xml << "><PARAM id=\"inputGain\" value=\"" << juce::String (kMarkerInputGain) << "\"/>";
    for (int i = 0; i < foreignChildren; ++i)
        xml << "<Extra/>";
    return chunkOfXmlText (xml + "</OmbrixParams>");
}

// A chunk whose tree nests `depth` foreign elements inside each other.
inline juce::MemoryBlock nestedChunk (int depth)
{
    juce::String xml ("<OmbrixParams><PARAM id=\"inputGain\" value=\"" + juce::String (kMarkerInputGain) + "\"/>");
    xml << juce::String::repeatedString ("<Nest>", depth) << juce::String::repeatedString ("</Nest>", depth);
    return chunkOfXmlText (xml + "</OmbrixParams>");
}

inline std::vector<StateLimitCase> stateLimitCases()
{
    using O = StateLimitCase::Outcome;
    const auto repeated = [] (const char* s, int n) { return juce::String::repeatedString (s, n); };
    // The saved tree adds a PARAM child for each of the sixteen parameters and fixed values
    // that the chunk lacks; the readers take at most 256 elements.
    return {
        { "a plain state", limitCaseChunk (0, {}, "My Thing"), O::accepted },
        { "239 foreign elements: 256 once saved", limitCaseChunk (239, {}, {}), O::accepted },
        { "240 foreign elements: 257 once saved", limitCaseChunk (240, {}, {}), O::refused },
        { "250 foreign elements: 267 once saved", limitCaseChunk (250, {}, {}), O::refused },
        { "200 nested elements", nestedChunk (200), O::accepted },
        { "a 900 KB attribute", limitCaseChunk (0, repeated ("x", 900000), {}), O::accepted },
        { "an attribute that fills the chunk", limitCaseChunk (0, repeated ("x", (1 << 20) - 200), {}), O::refused },
        { "200 KB of '>', 800 KB escaped", limitCaseChunk (0, repeated (">", 200000), {}), O::accepted },
        { "300 KB of '>', 1.2 MB escaped", limitCaseChunk (0, repeated (">", 300000), {}), O::refused },
        { "20 KB of '&'", limitCaseChunk (0, repeated ("&amp;", 20000), {}), O::accepted },
        { "239 elements and 900 KB", limitCaseChunk (239, repeated ("y", 900000), {}), O::either },
        { "a preset name of 1000 '>', 4000 bytes escaped", limitCaseChunk (0, {}, repeated (">", 1000)), O::accepted },
        { "a preset name of 1100 '>', 4400 bytes escaped", limitCaseChunk (0, {}, repeated (">", 1100)), O::refused },
        { "a preset name of 300 KB of '>', 1.2 MB escaped", limitCaseChunk (0, {}, repeated (">", 300000)), O::refused },
        { "a preset name of 600 quotes", limitCaseChunk (0, {}, repeated ("&quot;", 600)), O::accepted },
    };
}
} // namespace kelvane::test
