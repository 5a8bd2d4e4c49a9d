#include "state/StateVersion.h"
#include "state/StateXml.h"

namespace kelvane
{
int storedStateVersion (const juce::ValueTree& tree)
{
    static const juce::Identifier stateVersionId ("stateVersion");

    // A value read from XML is text; nine digits at most keep the number within an int.
    const auto text = tree.getProperty (stateVersionId).toString().trim();
    const bool wholeNumber = text.isNotEmpty() && text.length() <= 9 && text.containsOnly ("0123456789");
    const int version = wholeNumber ? text.getIntValue() : 1;

    return version >= 1 ? version : 1;
}

void migrateState (juce::ValueTree& tree, int fromVersion)
{
    juce::ignoreUnused (tree, fromVersion);
}

juce::ValueTree parameterTreeInCurrentLayout (const juce::XmlElement& element)
{
    auto tree = parameterTreeFromXml (element);
    migrateState (tree, storedStateVersion (tree));
    return tree;
}
} // namespace kelvane
