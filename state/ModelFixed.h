#pragma once
#include <juce_data_structures/juce_data_structures.h>

// The tape-section controls this product does not expose: constants of the model that the audio
// path reads like parameters and that states and presets carry as PARAM children.
namespace kelvane
{
struct FixedValue
{
    const char* id;
    float value;
};

inline constexpr int kNumFixed = 8;

inline constexpr FixedValue kFixed[kNumFixed] = {
    { "tapeDrive", 0.3f },
    { "wowFlutter", 0.05f },
    { "wear", 0.15f },
    { "bias", 0.5f },
    { "speed", 1.0f },
    { "tapeType", 1.0f },
    { "dbxOn", 0.0f },
    { "blend", 0.0f },
};

// The value of the row whose id equals `id` exactly; 0 when none does.
float fixedValue (const char* id) noexcept;

// The "model" property of every state and preset text.
inline constexpr const char* kModelName = "MIXER";

// Writes every fixed value into `tree` as a PARAM child (created at the end when missing).
void writeFixedParams (juce::ValueTree& tree);

// Writes the model into `tree`: the fixed PARAM children, "stateVersion" (kStateVersion) and
// "model" (kModelName), whatever the tree held before.
void writeModel (juce::ValueTree& tree);
} // namespace kelvane
