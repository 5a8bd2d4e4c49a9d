#pragma once
#include <iterator>

namespace kelvane::test
{
// The host parameters of release 1.0.0, pinned on purpose (not read from the parameter table):
// hosts store automation and projects by these IDs and places, and users know these names and
// defaults, so a later table must keep them as its first rows, unchanged. A new parameter comes
// after them; the tests take the count and the rest from the table.
struct ReleasedParameter
{
    const char* id;
    const char* name;
    float defaultValue;
    bool isSwitch;
};

inline constexpr ReleasedParameter kReleasedParameters[] = {
    { "inputGain", "Input Gain", 0.5f, false }, { "lowGain", "EQ Low", 0.5f, false },
    { "highGain", "EQ High", 0.5f, false },     { "gainMode", "Gain Mode", 0.0f, true },
    { "tapeIn", "Tape In", 1.0f, true },        { "outputLevel", "Output Level", 0.735f, false },
    { "bypass", "Bypass", 0.0f, true },         { "autoGain", "Auto Gain", 0.0f, true },
};

inline constexpr int kNumReleasedParameters = (int) std::size (kReleasedParameters);
} // namespace kelvane::test
