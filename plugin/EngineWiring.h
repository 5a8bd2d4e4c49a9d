#pragma once
#include "dsp/OmbrixDSP.h"
#include "plugin/ParameterTable.h"
#include "state/ModelFixed.h"
#include <span>
#include <string_view>

// How each value the audio path reads reaches the engine: one wire per host parameter or fixed
// value whose row says Reach::engine, none for a state-only one. The processor loads every wired
// value once per block and hands it to its wire; the compiler checks the wires against both tables
// (a row without its wire, or a wire without its row, does not build), and a test moves each wired
// value alone and sees the output change (EngineWiring.EachEngineValueMovesTheOutput).
namespace kelvane::wiring
{
struct Wire
{
    const char* id;                                      // a host parameter's or a fixed value's ID
    void (*toEngine) (OmbrixDSP&, float value) noexcept; // sets the engine's copy of the control
};

// A switch counts as on from half way.
constexpr bool isOn (float value) noexcept { return value >= 0.5f; }

// clang-format off
inline constexpr Wire kWires[] = {
    { "inputGain",   [] (OmbrixDSP& e, float v) noexcept { e.inputGain = v; } },
    { "lowGain",     [] (OmbrixDSP& e, float v) noexcept { e.lowGain = v; } },
    { "highGain",    [] (OmbrixDSP& e, float v) noexcept { e.highGain = v; } },
    { "gainMode",    [] (OmbrixDSP& e, float v) noexcept { e.gainMode = isOn (v); } },
    { "tapeDrive",   [] (OmbrixDSP& e, float v) noexcept { e.tapeDrive = v; } },
    { "wowFlutter",  [] (OmbrixDSP& e, float v) noexcept { e.wowFlutter = v; } },
    { "wear",        [] (OmbrixDSP& e, float v) noexcept { e.wear = v; } },
    { "bias",        [] (OmbrixDSP& e, float v) noexcept { e.bias = v; } },
    { "speed",       [] (OmbrixDSP& e, float v) noexcept { e.slowSpeed = v; } },
    { "tapeType",    [] (OmbrixDSP& e, float v) noexcept { e.tapeType = v; } },
    { "tapeIn",      [] (OmbrixDSP& e, float v) noexcept { e.tapeIn = isOn (v); } },
    { "outputLevel", [] (OmbrixDSP& e, float v) noexcept { e.outputLevel = v; } },
    { "bypass",      [] (OmbrixDSP& e, float v) noexcept { e.bypass = isOn (v); } },
    { "autoGain",    [] (OmbrixDSP& e, float v) noexcept { e.autoGain = isOn (v); } },
};
// clang-format on

inline constexpr int kCount = (int) std::size (kWires);

// The index of the wire of `id` in `wires`; -1 when none has it.
constexpr int indexOf (std::string_view id, std::span<const Wire> wires = kWires)
{
    for (size_t i = 0; i < wires.size(); ++i)
        if (id == wires[i].id)
            return (int) i;
    return -1;
}

// The index of the wire of `id`, evaluated while compiling: an ID without a wire does not build.
consteval int wireOf (std::string_view id)
{
    const int index = indexOf (id);
    if (index < 0)
        throw "no wire has this id";
    return index;
}

// True when the wires and the two tables agree: each wire names exactly one row of either table,
// no ID has two wires, every row that reaches the engine has a wire and no state-only row has one.
constexpr bool wiresMatchRows (std::span<const params::Parameter> parameters, std::span<const FixedValue> fixed,
                               std::span<const Wire> wires)
{
    auto rowsNamed = [&] (std::string_view id) {
        int rows = 0;
        for (const auto& row : parameters)
            rows += id == row.id ? 1 : 0;
        for (const auto& row : fixed)
            rows += id == row.id ? 1 : 0;
        return rows;
    };
    auto wiresNamed = [&] (std::string_view id) {
        int count = 0;
        for (const auto& wire : wires)
            count += id == wire.id ? 1 : 0;
        return count;
    };
    auto wiredAsItsReachSays = [&] (std::string_view id, Reach reach) {
        return wiresNamed (id) == (reach == Reach::engine ? 1 : 0);
    };

    for (const auto& wire : wires)
        if (wire.toEngine == nullptr || rowsNamed (wire.id) != 1)
            return false;
    for (const auto& row : parameters)
        if (! wiredAsItsReachSays (row.id, row.reach))
            return false;
    for (const auto& row : fixed)
        if (! wiredAsItsReachSays (row.id, row.reach))
            return false;
    return true;
}

static_assert (wiresMatchRows (params::table(), kFixed, kWires),
               "every parameter and fixed value that reaches the engine needs exactly one wire here, and a "
               "state-only one none");
} // namespace kelvane::wiring
