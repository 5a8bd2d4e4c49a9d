#pragma once
#include <span>

namespace kelvane
{
// What installing a saved tree and watching for edits need to know of one host parameter. The
// list of parameters itself belongs to the processor, above this folder; it hands its roles down
// (kelvane::params::roles()).
struct ParameterRole
{
    const char* id;
    // A loaded state or preset sets it to exactly 0 or 1 (a switch).
    bool snapsOnLoad;
    // Changing it marks the current preset modified.
    bool marksPresetModified;
};

using ParameterRoles = std::span<const ParameterRole>;
} // namespace kelvane
