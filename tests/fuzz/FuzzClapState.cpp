// The CLAP state stream: any bytes, handed over a few at a time, either load (and then save and
// load back to the same bytes) or are refused with the state unchanged.
#include "FuzzSupport.h"
#include "clap/ClapDescriptor.h"
#include "clap/ClapPlugin.h"
#include <clap/ext/state.h>
#include <cstring>
#include <vector>

namespace
{
struct Input
{
    const uint8_t* data;
    size_t size;
    size_t perCall;
    size_t position = 0;
};

int64_t CLAP_ABI readSome (const clap_istream_t* stream, void* buffer, uint64_t size)
{
    auto& in = *static_cast<Input*> (stream->ctx);
    const size_t n = (size_t) std::min<uint64_t> ({ size, (uint64_t) in.perCall, (uint64_t) (in.size - in.position) });
    std::memcpy (buffer, in.data + in.position, n);
    in.position += n;
    return (int64_t) n;
}

int64_t CLAP_ABI writeAll (const clap_ostream_t* stream, const void* data, uint64_t size)
{
    auto& out = *static_cast<std::vector<uint8_t>*> (stream->ctx);
    const auto* bytes = static_cast<const uint8_t*> (data);
    out.insert (out.end(), bytes, bytes + size);
    return (int64_t) size;
}

const clap_host_t host = { CLAP_VERSION_INIT, nullptr, "fuzz", "", "", "", [] (const clap_host_t*, const char*) -> const void* { return nullptr; },
                           [] (const clap_host_t*) {}, [] (const clap_host_t*) {}, [] (const clap_host_t*) {} };

struct Plugin
{
    kelvane::clap::ClapPlugin* instance;
    const clap_plugin_t* plugin;
    const clap_plugin_state_t* state;

    std::vector<uint8_t> save() const
    {
        std::vector<uint8_t> bytes;
        const clap_ostream_t out { &bytes, writeAll };
        if (! state->save (plugin, &out))
            kelvane::fuzz::fail ("save failed");
        return bytes;
    }

    bool load (const uint8_t* data, size_t size, size_t perCall) const
    {
        Input input { data, size, perCall };
        const clap_istream_t in { &input, readSome };
        return state->load (plugin, &in);
    }
};
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    kelvane::fuzz::initialiseOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const Plugin p = [] {
        auto* instance = new kelvane::clap::ClapPlugin (kelvane::clap::kDescriptor, host);
        const auto* plugin = instance->clapPlugin();
        if (! plugin->init (plugin))
            kelvane::fuzz::fail ("init failed");
        // The user's preset folder is kept out of the run.
        auto& processor = *instance->getProcessor();
        processor.presetManager.reset();
        processor.presetManager = std::make_unique<QNPresetManager> (processor.apvts, kelvane::params::roles(), kelvane::fuzz::scratchFolder().getChildFile ("no-presets"));
        return Plugin { instance, plugin, static_cast<const clap_plugin_state_t*> (plugin->get_extension (plugin, CLAP_EXT_STATE)) };
    }();
    static const std::vector<uint8_t> fresh = p.save();

    // The stream hands over the input in pieces whose size follows from the input itself, so the
    // committed state chunks serve as seeds as they are.
    const size_t perCall = 1 + (size * 2654435761u) % 97;

    if (! p.load (data, size, perCall))
    {
        if (p.save() != fresh)
            kelvane::fuzz::fail ("a refused stream changed the state");
        return 0;
    }
    kelvane::fuzz::checkParameters (*p.instance->getProcessor());

    // What was loaded saves to a stream that loads back to the same bytes.
    const auto saved = p.save();
    if (! p.load (saved.data(), saved.size(), perCall) || p.save() != saved)
        kelvane::fuzz::fail ("a saved state does not load back to itself");

    // Back to the same start for the next input, so a failure reproduces from its input alone.
    if (! p.load (fresh.data(), fresh.size(), fresh.size()))
        kelvane::fuzz::fail ("the fresh state does not load");
    return 0;
}
