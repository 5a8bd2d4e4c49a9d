#include "state/SavedForms.h"
#include "state/StateChunk.h"
#include "state/StateXml.h"
#include <cstring>

namespace kelvane
{
namespace
{
// Longer than any number the plug-in writes: a parameter value or the editor scale (a float widened
// to double, at most 23 characters as JUCE writes it) or the noise seed (a 32-bit integer).
const juce::String longestNumber ("-0.000012345678901234567");

// The largest form of `tree` as the live state: a PARAM child for every parameter (the tree state
// adds those that are missing), each holding the longest number.
juce::ValueTree largestLiveTree (const juce::ValueTree& tree, ParameterRoles roles)
{
    static const juce::Identifier idProperty ("id"), valueProperty ("value"), paramType ("PARAM");

    auto largest = tree.createCopy();

    for (const auto& role : roles)
    {
        auto child = largest.getChildWithProperty (idProperty, juce::String (role.id));

        if (! child.isValid())
        {
            child = juce::ValueTree (paramType);
            child.setProperty (idProperty, juce::String (role.id), nullptr);
            largest.appendChild (child, nullptr);
        }

        child.setProperty (valueProperty, longestNumber, nullptr);
    }

    return largest;
}

int countElements (const juce::ValueTree& tree)
{
    int count = 1;
    for (const auto& child : tree)
        count += countElements (child);
    return count;
}
} // namespace

bool presetNameFits (const juce::String& name)
{
    juce::XmlElement element ("n");
    element.setAttribute ("v", name);
    const auto format = juce::XmlElement::TextFormat().singleLine().withoutHeader();
    const auto escaped = element.toString (format).getNumBytesAsUTF8() - std::strlen ("<n v=\"\"/>");
    return escaped <= (size_t) kMaxPresetNameXmlBytes;
}

bool treeFitsEverySavedForm (const juce::ValueTree& tree, ParameterRoles roles)
{
    const auto largest = largestLiveTree (tree, roles);

    // The writer's XML always passes the readers' other checks (no document type, no processing
    // instruction, only the references it writes itself, valid UTF-8); what its size and its
    // elements are is what can fail them. Each element is written as one start tag, the only "<"
    // the readers count, since the writer escapes every "<" in a value.
    if (countElements (largest) > kMaxStateXmlElements)
        return false;

    // The preset text (also an A/B slot's): the tree as the preset writer writes it.
    if (largest.toXmlString().getNumBytesAsUTF8() > (size_t) kMaxStateXmlBytes)
        return false;

    // The host chunk, with the longest preset name the plug-in carries: the envelope's 8 bytes
    // and zero byte around the text.
    const auto chunk = encodeStateChunk (largest, { longestNumber, longestNumber,
                                                    juce::String::repeatedString ("x", kMaxPresetNameXmlBytes), true });
    return chunk.getSize() >= 9 && chunk.getSize() - 9 <= (size_t) kMaxStateXmlBytes;
}
} // namespace kelvane
