// The bundle's one exported symbol, `clap_entry`, and the factory it leads to.
#include "clap/ClapDescriptor.h"
#include "clap/ClapPlugin.h"
#include <clap/entry.h>
#include <clap/plugin-factory.h>
#include <cstring>

namespace
{
using kelvane::clap::kDescriptor;

uint32_t CLAP_ABI pluginCount (const clap_plugin_factory_t*)
{
    return 1;
}

const clap_plugin_descriptor_t* CLAP_ABI pluginDescriptor (const clap_plugin_factory_t*, uint32_t index)
{
    // Only index 0 exists, matching pluginCount's single plug-in.
    return index == 0 ? &kDescriptor : nullptr;
}

const clap_plugin_t* CLAP_ABI createPlugin (const clap_plugin_factory_t*, const clap_host_t* host, const char* id)
{
    // A null host or id, an id other than this descriptor's, or a host version the CLAP library
    // deems incompatible all yield nullptr.
    if (host == nullptr || id == nullptr || std::strcmp (id, kDescriptor.id) != 0
        || ! clap_version_is_compatible (host->clap_version))
        return nullptr;
    // The plug-in object is heap-allocated, and the host receives only its clap_plugin_t view.
    return (new kelvane::clap::ClapPlugin (kDescriptor, *host))->clapPlugin();
}

const clap_plugin_factory_t factory = { pluginCount, pluginDescriptor, createPlugin };

bool CLAP_ABI entryInit (const char*)
{
    return true;
}

void CLAP_ABI entryDeinit() {}

const void* CLAP_ABI entryFactory (const char* id)
{
    // Only the plug-in factory is offered; a null id or any other id gets nullptr.
    return id != nullptr && std::strcmp (id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &factory : nullptr;
}
} // namespace

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = { CLAP_VERSION_INIT, entryInit, entryDeinit, entryFactory };
