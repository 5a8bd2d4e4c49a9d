#pragma once
#include <juce_data_structures/juce_data_structures.h>
#include "state/ParameterRoles.h"

// Whether a parameter tree may become the live state: every text the plug-in may later write from
// it (the host chunk, a user preset file, an A/B slot) must pass the readers' limits, so that what
// the plug-in accepts it can always save and read back. The texts are judged at their largest: the
// values the plug-in rewrites (parameters, editor scale, noise seed) at their longest and the
// longest preset name it may carry.
namespace kelvane
{
// The longest preset name a host chunk may carry, in bytes of its escaped XML text. A name the
// plug-in gives itself (a factory name, a preset file's name) is far shorter.
inline constexpr int kMaxPresetNameXmlBytes = 4096;

// Whether `name`, escaped as an XML attribute value, fits in kMaxPresetNameXmlBytes.
bool presetNameFits (const juce::String& name);

// Whether `tree`, installed as the live state with the parameters of `roles`, can be written as a
// host chunk (with any preset name that fits) and as a preset text that the readers accept.
bool treeFitsEverySavedForm (const juce::ValueTree& tree, ParameterRoles roles);
} // namespace kelvane
