#pragma once
#include <juce_data_structures/juce_data_structures.h>

// The version of the parameter tree's layout, written into every state and preset text, and the
// step that brings a tree of an older layout up to the current one before it is applied.
namespace kelvane
{
// The layout written by this release. Raise it with the first change to what a stored value means
// (a control law, a parameter's range), and teach migrateState the step from the old layout.
inline constexpr int kStateVersion = 2;

// A tree's "stateVersion" property. Trees of the first layout carried none and count as 1, and so
// does a value that is not a whole number from 1 up.
int storedStateVersion (const juce::ValueTree& tree);

// Rewrites `tree`, stored with layout `fromVersion`, into the current layout. Every layout up to
// kStateVersion stores the same values with the same meaning, so there is nothing to rewrite yet;
// a tree from a newer layout is left as it is and applied as far as its values are understood.
void migrateState (juce::ValueTree& tree, int fromVersion);

// The value tree of a parameter-tree element (parameterTreeFromXml) brought to the current layout:
// what a host chunk or a preset text is read into before it is applied.
juce::ValueTree parameterTreeInCurrentLayout (const juce::XmlElement& element);
} // namespace kelvane
