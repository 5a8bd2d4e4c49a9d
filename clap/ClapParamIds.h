#pragma once
#include <cstdint>
#include <string_view>

// The numeric CLAP id of a parameter: the 32-bit FNV-1a hash of its string ID's bytes (offset
// basis 2166136261, prime 16777619). Hosts store these ids in their projects, so they are fixed for
// good: they follow from the string IDs alone, never from a parameter's position, and an ID that is
// retired is never reused. A test checks that no two IDs collide and none is CLAP's invalid id.
namespace kelvane::clap
{
constexpr uint32_t paramIdFor (std::string_view stringId) noexcept
{
    uint32_t hash = 2166136261u;
    for (const char c : stringId)
    {
        hash ^= (uint8_t) c;
        hash *= 16777619u;
    }
    return hash;
}
} // namespace kelvane::clap
