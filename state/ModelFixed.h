#pragma once
#include "state/Reach.h"
#include <iterator>
#include <string_view>

namespace juce
{
class ValueTree;
}

// The tape-section controls this product does not expose: constants of the model that the audio
// path reads like parameters and that states and presets carry as PARAM children.
namespace kelvane
{
struct FixedValue
{
    const char* id;
    float value;
    Reach reach;
};

// clang-format off
inline constexpr FixedValue kFixed[] = {
    { "tapeDrive",  0.3f,  Reach::engine    },
    { "wowFlutter", 0.05f, Reach::engine    },
    { "wear",       0.15f, Reach::engine    },
    { "bias",       0.5f,  Reach::engine    },
    { "speed",      1.0f,  Reach::engine    }, // 1 the slow tape speed, 0 the fast one
    { "tapeType",   1.0f,  Reach::engine    },
    { "dbxOn",      0.0f,  Reach::stateOnly },
    { "blend",      0.0f,  Reach::stateOnly },
};
// clang-format on

inline constexpr int kNumFixed = (int) std::size (kFixed);

// The value of the fixed row `id`, evaluated while compiling: a name that no row has is a compile
// error (the loop falls through to the throw, which no constant expression may reach), never a
// quiet 0.
consteval float fixedValue (std::string_view id)
{
    for (const auto& row : kFixed)
        if (id == row.id)
            return row.value;
    throw "no fixed value has this id";
}

// The "model" property of every state and preset text.
inline constexpr const char* kModelName = "MIXER";

// Writes every fixed value into `tree` as a PARAM child (created at the end when missing).
void writeFixedParams (juce::ValueTree& tree);

// Writes the model into `tree`: the fixed PARAM children, "stateVersion" (kStateVersion) and
// "model" (kModelName), whatever the tree held before.
void writeModel (juce::ValueTree& tree);
} // namespace kelvane
