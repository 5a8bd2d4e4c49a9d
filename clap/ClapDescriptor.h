#pragma once
#include <clap/plugin.h>

// The one plug-in this bundle describes. Its id is the product's bundle identifier, which hosts
// store in their projects: fixed for good.
namespace kelvane::clap
{
extern const clap_plugin_descriptor_t kDescriptor;
} // namespace kelvane::clap
