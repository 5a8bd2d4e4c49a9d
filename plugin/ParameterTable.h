#pragma once
#include "plugin/ParamText.h"
#include "state/ParameterRoles.h"
#include "state/Reach.h"
#include <array>
#include <span>
#include <string_view>

// The host parameters, one row each, in the order the host sees them. The processor's layout
// (createParams), the switches a loaded state snaps, the preset manager's watch list and every
// tool and test that walks the parameters read this table. A new parameter is a new row here and
// a wire into the engine (plugin/EngineWiring.h), unless its row says it is state-only; the
// compiler refuses a row the wiring misses. CONTRIBUTING.md lists every step.
// The model's fixed values are not parameters and keep their own table (kelvane::kFixed).
namespace kelvane::params
{
enum class Kind {
    knob,  // a position from 0 to 1 in steps of 0.001
    toggle // a switch: off or on
};

// A parameter's value text; null functions leave JUCE's own (a switch then reads "On"/"Off").
struct ValueText
{
    juce::String (*knobToText) (float position, int maximumStringLength) = nullptr;
    float (*knobFromText) (const juce::String&) = nullptr;
    juce::String (*toggleToText) (bool on, int maximumStringLength) = nullptr;
    bool (*toggleFromText) (const juce::String&) = nullptr;
};

struct Parameter
{
    const char* id;
    const char* name;
    Kind kind;
    float defaultValue; // a knob position, or 0/1 for a switch
    ValueText text;
    bool snapsOnLoad;         // a loaded state or preset sets it to exactly 0 or 1
    bool marksPresetModified; // changing it marks the current preset modified
    Reach reach;              // read by the audio path, or state-only
};

// A value-text pair of a knob or of a switch, for the rows below.
constexpr ValueText knobText (juce::String (*toText) (float, int), float (*fromText) (const juce::String&))
{
    return { toText, fromText, nullptr, nullptr };
}

constexpr ValueText toggleText (juce::String (*toText) (bool, int), bool (*fromText) (const juce::String&))
{
    return { nullptr, nullptr, toText, fromText };
}

// A text function of one argument in JUCE's two-argument form (the length limit is not needed).
template <juce::String (*toText) (float)>
juce::String withLength (float position, int) { return toText (position); }

// clang-format off
inline constexpr Parameter kParameters[] = {
    // id            name            kind          default  value text                                                                            snaps  marks modified  reach
    { "inputGain",   "Input Gain",   Kind::knob,   0.5f,    knobText (&BWParamText::inputGainText, &BWParamText::inputGainValue),                   false, true,  Reach::engine },
    { "lowGain",     "EQ Low",       Kind::knob,   0.5f,    knobText (&withLength<&BWParamText::eqLowTextMixer>, &BWParamText::eqLowValueMixer),   false, true,  Reach::engine },
    { "highGain",    "EQ High",      Kind::knob,   0.5f,    knobText (&withLength<&BWParamText::eqHighTextMixer>, &BWParamText::eqHighValueMixer), false, true,  Reach::engine },
    { "gainMode",    "Gain Mode",    Kind::toggle, 0.0f,    toggleText (&BWParamText::gainModeText, &BWParamText::gainModeValue),                  true,  true,  Reach::engine },
    { "tapeIn",      "Tape In",      Kind::toggle, 1.0f,    {},                                                                                    true,  true,  Reach::engine },
    { "outputLevel", "Output Level", Kind::knob,   0.735f,  knobText (&withLength<&BWParamText::faderText>, &BWParamText::faderValue),             false, true,  Reach::engine },
    { "bypass",      "Bypass",       Kind::toggle, 0.0f,    {},                                                                                    true,  false, Reach::engine },
    { "autoGain",    "Auto Gain",    Kind::toggle, 0.0f,    {},                                                                                    true,  false, Reach::engine },
};
// clang-format on

inline constexpr int kCount = (int) std::size (kParameters);

// The table, for code that walks the parameters.
constexpr std::span<const Parameter> table() { return kParameters; }

// The row's index, or -1 for an ID that names no parameter.
constexpr int indexOf (std::string_view id)
{
    for (int i = 0; i < kCount; ++i)
        if (id == kParameters[i].id)
            return i;
    return -1;
}

// The row of `id`, or null.
constexpr const Parameter* find (std::string_view id)
{
    const int i = indexOf (id);
    return i < 0 ? nullptr : &kParameters[i];
}

inline constexpr auto kRoles = [] {
    std::array<ParameterRole, (size_t) kCount> roles {};
    for (size_t i = 0; i < roles.size(); ++i)
        roles[i] = { kParameters[i].id, kParameters[i].snapsOnLoad, kParameters[i].marksPresetModified };
    return roles;
}();

// What the state and the preset manager need of each row.
constexpr ParameterRoles roles() { return kRoles; }
} // namespace kelvane::params
