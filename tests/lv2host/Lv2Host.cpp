/*
 * A small LV2 host built on lilv. `load` finds the plug-in in a bundle, fills a heap-held `State`
 * with the URID map and unmap, the buffer-size options and one float slot per port, checks for
 * exactly two audio inputs and two audio outputs, and then instantiates. Each `process` call
 * connects the caller's four audio pointers, writes the queued `setParameter` changes into every
 * atom input as patch:Set events, and runs one block. `saveState` and `restoreState` pass a single
 * string through the plug-in's state interface.
 */
#include "Lv2Host.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kelvane::lv2host
{
namespace
{
// URIs to numbers and back, as the plug-in asks for them.
struct UridTable
{
    // Each URI is stored once, and its URID is its index plus one, so 0 is never handed out. For
    // example, the first URI mapped gets 1 and the third gets 3.
    std::vector<std::string> uris;

    // This is a linear search, so mapping the same URI again returns the same number. A new URI is
    // appended at the end.
    static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& table = *static_cast<UridTable*> (handle);
        for (size_t i = 0; i < table.uris.size(); ++i)
            if (table.uris[i] == uri)
                return (LV2_URID) (i + 1);
        table.uris.emplace_back (uri);
        return (LV2_URID) table.uris.size();
    }

    // Returns nullptr for 0 and for any number that was never given out.
    static const char* unmap (LV2_URID_Unmap_Handle handle, LV2_URID urid)
    {
        auto& table = *static_cast<UridTable*> (handle);
        return urid >= 1 && urid <= table.uris.size() ? table.uris[urid - 1].c_str() : nullptr;
    }
};

// Atom buffers: sequences in and out of the plug-in, 64-bit aligned.
constexpr size_t atomCapacity = 8192;
} // namespace

// The option and feature structures point into this object, so it stays at one heap address behind
// the unique_ptr for as long as the plug-in lives.
struct Lv2Plugin::State
{
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    double sampleRate = 0.0;
    // The options entries point at these three values, so the plug-in reads them from here.
    // `minBlock` is 1 and the sequence size is the capacity of one atom buffer.
    int32_t maxBlock = 0, minBlock = 1, sequenceSize = (int32_t) atomCapacity;

    UridTable urids;
    LV2_URID_Map map { &urids, &UridTable::map };
    LV2_URID_Unmap unmap { &urids, &UridTable::unmap };
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature { LV2_URID__map, &map };
    LV2_Feature unmapFeature { LV2_URID__unmap, &unmap };
    LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, nullptr };
    // The list ends with a nullptr entry, as lilv expects of a feature list. `load` fills it in.
    const LV2_Feature* features[5] {};

    std::vector<uint32_t> audioIn, audioOut;
    std::vector<float> controls;
    // Each entry is paired with `atomPorts` at the same index. Using uint64_t storage keeps the
    // sequences 8-byte aligned.
    std::vector<std::vector<uint64_t>> atomBuffers;
    std::vector<std::pair<uint32_t, bool>> atomPorts; // port, is input
    // Parameter changes waiting for the next run: property and value.
    std::vector<std::pair<LV2_URID, float>> pendingChanges;

    // The instance is freed before the world that owns the plugin description.
    ~State()
    {
        freeInstance();
        if (world != nullptr)
            lilv_world_free (world);
    }

    // Deactivates before freeing. It does nothing when there is no instance, so calling it twice
    // is harmless.
    void freeInstance()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
            instance = nullptr;
        }
    }

    // Any earlier instance is torn down first, so `reinstantiate` starts from a fresh plug-in that
    // reads the same option values.
    bool instantiate (std::string& error)
    {
        freeInstance();
        instance = lilv_plugin_instantiate (plugin, sampleRate, features);
        if (instance == nullptr)
        {
            error = "the plug-in refused to instantiate";
            return false;
        }
        // `controls` has one slot per port, so every port index gets a location here, audio and
        // atom ports included. The atom ports are then moved to their own buffers, and `process`
        // reconnects the audio ports.
        for (uint32_t port = 0; port < (uint32_t) controls.size(); ++port)
            lilv_instance_connect_port (instance, port, &controls[port]);
        for (size_t i = 0; i < atomPorts.size(); ++i)
            lilv_instance_connect_port (instance, atomPorts[i].first, atomBuffers[i].data());
        lilv_instance_activate (instance);
        return true;
    }

    // Runs before every block. Input sequences are rebuilt from `pendingChanges`, and output
    // sequences are reset so the plug-in sees how much room it can write into.
    void prepareAtomBuffers()
    {
        for (size_t i = 0; i < atomPorts.size(); ++i)
        {
            auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (atomBuffers[i].data());
            if (atomPorts[i].second)
            {
                // The pending parameter changes as patch:Set objects at the block's start.
                LV2_Atom_Forge forge;
                lv2_atom_forge_init (&forge, &map);
                // The forge writes no more than one buffer's capacity.
                lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (atomBuffers[i].data()), atomCapacity);
                LV2_Atom_Forge_Frame sequenceFrame;
                // Unit 0 makes the event times audio frames.
                lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);
                for (const auto& [property, value] : pendingChanges)
                {
                    // Every change is stamped at frame 0, in the order it was queued. If the same
                    // property was queued twice, both events are sent and the later one comes
                    // last.
                    lv2_atom_forge_frame_time (&forge, 0);
                    LV2_Atom_Forge_Frame objectFrame;
                    lv2_atom_forge_object (&forge, &objectFrame, 0, UridTable::map (&urids, LV2_PATCH__Set));
                    lv2_atom_forge_key (&forge, UridTable::map (&urids, LV2_PATCH__property));
                    lv2_atom_forge_urid (&forge, property);
                    lv2_atom_forge_key (&forge, UridTable::map (&urids, LV2_PATCH__value));
                    lv2_atom_forge_float (&forge, value);
                    lv2_atom_forge_pop (&forge, &objectFrame);
                }
                lv2_atom_forge_pop (&forge, &sequenceFrame);
            }
            else
            {
                // An output sequence is given to the plug-in as an empty Chunk whose size is the
                // room left after the atom header.
                sequence->atom.size = (uint32_t) (atomCapacity - sizeof (LV2_Atom));
                sequence->atom.type = UridTable::map (&urids, LV2_ATOM__Chunk);
            }
        }
    }
};

Lv2Plugin::Lv2Plugin (std::unique_ptr<State> s) : state (std::move (s)) {}
Lv2Plugin::~Lv2Plugin() = default;

std::unique_ptr<Lv2Plugin> Lv2Plugin::load (const std::string& bundleFolder, const std::string& uri, double sampleRate,
                                            int maxBlockSize, std::string& error)
{
    // From here on, every early return frees the world through `State`'s destructor.
    auto s = std::make_unique<State>();
    s->sampleRate = sampleRate;
    s->maxBlock = maxBlockSize;
    s->world = lilv_world_new();

    auto folder = bundleFolder;
    // Adds a trailing '/' so the file URI names the bundle's folder. An empty string becomes "/".
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    LilvNode* bundleUri = lilv_new_file_uri (s->world, nullptr, folder.c_str());
    lilv_world_load_bundle (s->world, bundleUri);
    lilv_node_free (bundleUri);

    LilvNode* pluginUri = lilv_new_uri (s->world, uri.c_str());
    s->plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (s->world), pluginUri);
    lilv_node_free (pluginUri);
    if (s->plugin == nullptr)
    {
        error = "no plug-in " + uri + " in " + bundleFolder;
        return nullptr;
    }

    const auto intType = UridTable::map (&s->urids, LV2_ATOM__Int);
    // Each option is an instance-level 32-bit atom:Int that points at a `State` field, so the
    // plug-in reads the live value.
    const auto option = [&] (const char* key, int32_t* value) {
        return LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, UridTable::map (&s->urids, key), sizeof (int32_t), intType, value };
    };
    // The list ends with an all-zero entry. The vector is not resized after this, so the pointer
    // taken from `data()` stays valid.
    s->options = { option (LV2_BUF_SIZE__maxBlockLength, &s->maxBlock), option (LV2_BUF_SIZE__minBlockLength, &s->minBlock),
                   option (LV2_BUF_SIZE__sequenceSize, &s->sequenceSize),
                   LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
    s->optionsFeature.data = s->options.data();
    s->features[0] = &s->mapFeature;
    s->features[1] = &s->unmapFeature;
    s->features[2] = &s->boundedFeature;
    s->features[3] = &s->optionsFeature;
    s->features[4] = nullptr;

    // Every port gets somewhere to read or write: audio as the caller's buffers, control ports
    // their default values, atom ports empty sequences.
    const auto numPorts = lilv_plugin_get_num_ports (s->plugin);
    std::vector<float> defaults (numPorts);
    // lilv writes NaN for ports that have no default, and the loop below turns those into 0.
    lilv_plugin_get_port_ranges_float (s->plugin, nullptr, nullptr, defaults.data());
    s->controls.assign (numPorts, 0.0f);
    LilvNode* audioClass = lilv_new_uri (s->world, LV2_CORE__AudioPort);
    LilvNode* atomClass = lilv_new_uri (s->world, LV2_ATOM__AtomPort);
    LilvNode* inputClass = lilv_new_uri (s->world, LV2_CORE__InputPort);
    for (uint32_t i = 0; i < numPorts; ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (s->plugin, i);
        // Ports that are not inputs count as outputs for both the audio and the atom lists.
        const bool input = lilv_port_is_a (s->plugin, port, inputClass);
        if (lilv_port_is_a (s->plugin, port, audioClass))
            (input ? s->audioIn : s->audioOut).push_back (i);
        else if (lilv_port_is_a (s->plugin, port, atomClass))
        {
            s->atomPorts.emplace_back (i, input);
            // Gives each atom port its own zeroed buffer of `atomCapacity` bytes.
            s->atomBuffers.emplace_back (atomCapacity / sizeof (uint64_t), 0);
        }
        s->controls[i] = std::isnan (defaults[i]) ? 0.0f : defaults[i];
    }
    lilv_node_free (audioClass);
    lilv_node_free (atomClass);
    lilv_node_free (inputClass);
    // Both lists must have exactly two ports, because `process` addresses them as index 0 and
    // index 1.
    if (s->audioIn.size() != 2 || s->audioOut.size() != 2)
    {
        error = "expected two audio inputs and two audio outputs";
        return nullptr;
    }

    if (! s->instantiate (error))
        return nullptr;
    // Uses `new` because the constructor is private.
    return std::unique_ptr<Lv2Plugin> (new Lv2Plugin (std::move (s)));
}

bool Lv2Plugin::reinstantiate (std::string& error)
{
    return state->instantiate (error);
}

// The audio pointers are reconnected on every call, so the caller may pass different buffers each
// time.
void Lv2Plugin::process (const float* inL, const float* inR, float* outL, float* outR, int numSamples)
{
    auto* instance = state->instance;
    lilv_instance_connect_port (instance, state->audioIn[0], const_cast<float*> (inL));
    lilv_instance_connect_port (instance, state->audioIn[1], const_cast<float*> (inR));
    lilv_instance_connect_port (instance, state->audioOut[0], outL);
    lilv_instance_connect_port (instance, state->audioOut[1], outR);
    state->prepareAtomBuffers();
    // The changes are cleared once they are written, so each queued change reaches the plug-in in
    // one block only.
    state->pendingChanges.clear();
    lilv_instance_run (instance, (uint32_t) numSamples);
}

// Only queues the change. It has no effect until the next `process` call.
void Lv2Plugin::setParameter (const std::string& parameterUri, float value)
{
    state->pendingChanges.emplace_back (UridTable::map (&state->urids, parameterUri.c_str()), value);
}

namespace
{
// Shared by the store and retrieve callbacks through the state handle.
struct StoredText
{
    LV2_URID stringType;
    std::string text;
    // Records whether the plug-in asked for the text during a restore.
    bool handedBack = false;
};
} // namespace

std::string Lv2Plugin::saveState()
{
    const auto* iface = static_cast<const LV2_State_Interface*> (
        lilv_instance_get_extension_data (state->instance, LV2_STATE__interface));
    // A plug-in without a state interface or a save function yields an empty string.
    if (iface == nullptr || iface->save == nullptr)
        return {};
    StoredText stored { UridTable::map (&state->urids, LV2_ATOM__String), {} };
    // Every value is reported as stored, but only string atoms are kept. If several strings are
    // stored, the last one wins. `strnlen` drops the terminating NUL that is counted in `size`.
    const auto store = [] (LV2_State_Handle handle, uint32_t, const void* value, size_t size, uint32_t type, uint32_t) {
        auto& s = *static_cast<StoredText*> (handle);
        if (type == s.stringType && value != nullptr)
            s.text.assign (static_cast<const char*> (value), strnlen (static_cast<const char*> (value), size));
        return LV2_STATE_SUCCESS;
    };
    const LV2_Feature* none[] = { nullptr };
    iface->save (lilv_instance_get_handle (state->instance), store, &stored, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, none);
    return stored.text;
}

bool Lv2Plugin::restoreState (const std::string& text)
{
    const auto* iface = static_cast<const LV2_State_Interface*> (
        lilv_instance_get_extension_data (state->instance, LV2_STATE__interface));
    // Returns false when the plug-in cannot restore state at all.
    if (iface == nullptr || iface->restore == nullptr)
        return false;
    StoredText stored { UridTable::map (&state->urids, LV2_ATOM__String), text };
    // Only a string is handed back, so a plug-in that first asks for another kind of value (the
    // framework asks for a program number) finds none.
    const auto retrieve = [] (LV2_State_Handle handle, uint32_t, size_t* size, uint32_t* type, uint32_t* flags) -> const void* {
        auto& s = *static_cast<StoredText*> (handle);
        *size = s.text.size() + 1;
        *type = s.stringType;
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        s.handedBack = true;
        return s.text.c_str();
    };
    const LV2_Feature* none[] = { nullptr };
    // Restoring succeeds only if the plug-in reports success and has also fetched the text.
    return iface->restore (lilv_instance_get_handle (state->instance), retrieve, &stored, 0, none) == LV2_STATE_SUCCESS
           && stored.handedBack;
}
} // namespace kelvane::lv2host
