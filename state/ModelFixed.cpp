/*
 * Writes the model's fixed constants and its identity into a tree. writeModel first writes the
 * fixed PARAM children, then overwrites "stateVersion" and "model".
 */
#include "state/ModelFixed.h"
#include "state/StateVersion.h"
#include <juce_data_structures/juce_data_structures.h>

namespace kelvane
{
void writeFixedParams (juce::ValueTree& tree)
{
    static const juce::Identifier idProperty ("id"), valueProperty ("value"), paramType ("PARAM");

    for (const auto& row : kFixed)
    {
        // Looks the id up first, so repeated writes update one child instead of adding duplicates.
        auto child = tree.getChildWithProperty (idProperty, juce::String (row.id));

        if (! child.isValid())
        {
            child = juce::ValueTree (paramType);
            child.setProperty (idProperty, juce::String (row.id), nullptr);
            tree.appendChild (child, nullptr);
        }

        // The float is widened to double, so 0.05f is stored as about 0.0500000007, not exactly
        // 0.05.
        child.setProperty (valueProperty, static_cast<double> (row.value), nullptr);
    }
}

void writeModel (juce::ValueTree& tree)
{
    static const juce::Identifier stateVersionId ("stateVersion"), modelId ("model");

    writeFixedParams (tree);
    tree.setProperty (stateVersionId, kStateVersion, nullptr);
    tree.setProperty (modelId, kModelName, nullptr);
}
} // namespace kelvane
