/*
 * Installs a parameter tree as the live state. replaceParameterTree strips unusable values, hands
 * the tree to the tree state and then calls realignAfterReplaceState, which must run after
 * replaceState because it reads the raw values the new tree just set. It then forces each switch
 * to 0 or 1.
 */
#include "state/LiveState.h"
#include "state/StateXml.h"

void realignAfterReplaceState (juce::AudioProcessorValueTreeState& apvts, kelvane::ParameterRoles roles)
{
    for (const auto& role : roles)
    {
        if (! role.snapsOnLoad)
            continue;

        auto* parameter = apvts.getParameter (role.id);
        auto* raw = apvts.getRawParameterValue (role.id);

        // A role whose id has no parameter or raw value is skipped. Otherwise the threshold rounds
        // to the switch positions: a raw 0.5 becomes 1 and 0.49 becomes 0.
        if (parameter != nullptr && raw != nullptr)
            parameter->setValueNotifyingHost (raw->load() >= 0.5f ? 1.0f : 0.0f);
    }
}

namespace kelvane
{
void replaceParameterTree (juce::AudioProcessorValueTreeState& apvts, juce::ValueTree tree, ParameterRoles roles)
{
    // Only children whose id names an existing parameter are cleaned; other children keep their
    // values.
    static const juce::Identifier idProperty ("id"), valueProperty ("value");

    // The tree state connects a parameter to any child carrying its "id", whatever the child's type.
    for (auto child : tree)
        if (child.hasProperty (valueProperty)
            && apvts.getParameter (child.getProperty (idProperty).toString()) != nullptr
            && ! isFiniteNumber (child.getProperty (valueProperty)))
            child.removeProperty (valueProperty, nullptr);

    apvts.replaceState (tree);
    realignAfterReplaceState (apvts, roles);
}
} // namespace kelvane
