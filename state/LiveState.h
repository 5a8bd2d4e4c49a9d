#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include "state/ParameterRoles.h"

// Installing a parameter tree (from a host chunk, a preset or an A/B slot) as the live state.

// Sets each parameter whose role snaps on load to exactly 1 when its raw value is at least 0.5,
// else 0, notifying the host even when nothing changes. IDs without a parameter are skipped.
void realignAfterReplaceState (juce::AudioProcessorValueTreeState& apvts, kelvane::ParameterRoles roles);

namespace kelvane
{
// Applies a parameter tree to the live state: values of parameters' children that are not finite
// numbers are dropped (the parameter takes its default, as for a missing value), the tree replaces
// the live state, and the switches among `roles` are realigned.
void replaceParameterTree (juce::AudioProcessorValueTreeState& apvts, juce::ValueTree tree, ParameterRoles roles);
} // namespace kelvane
