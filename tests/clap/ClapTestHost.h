#pragma once
#include "clap/ClapAbiExtensions.h"
#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin-factory.h>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// A small CLAP host of our own for the tests: it loads the built bundle with dlopen and talks to
// it through the ABI alone, the way a host application would.
namespace kelvane::claptest
{
// The built bundle, loaded once per process and kept (hosts never unload plug-ins mid-session).
class Bundle
{
public:
    static Bundle& get();
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;
    void* handle = nullptr;
    std::string error;

private:
    Bundle();
};

struct HostOptions
{
    // With timer support the plug-in runs its message loop on the host's main thread; with
    // descriptor support too, JUCE's descriptors are handed to the host.
    bool timerSupport = false;
    bool fdSupport = false;
    // The checks of strict hosts, each a test failure: a timer or descriptor registered before the
    // host has looked up the plug-in's extensions (that is, during init) or without the plug-in
    // extension that receives it, unregistering what was not registered, registering a descriptor
    // twice, a main-thread call on another thread, and anything left registered after destroy.
    bool strict = true;
};

// A parameter value event at a sample of the block.
struct ParamChange
{
    uint32_t time;
    clap_id id;
    double value;
};

// An event the plug-in sent to the host.
struct OutputEvent
{
    uint16_t type;
    clap_id id;
    double value;
};

// One plug-in instance with the host object it was created with.
class Instance
{
public:
    explicit Instance (HostOptions options = {});
    ~Instance();
    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    const clap_plugin_audio_ports_t* ports = nullptr;
    const clap_plugin_audio_ports_config_t* portsConfig = nullptr;
    const clap_plugin_gui_t* gui = nullptr;
    const clap_plugin_latency_t* latency = nullptr;
    const clap_plugin_tail_t* tail = nullptr;

    bool activate (double sampleRate, uint32_t maxFrames);
    // Selects an audio-ports configuration (0 stereo, 1 mono in).
    bool selectConfig (clap_id id);
    void deactivate();

    // Processes `numFrames` in place in `channels` (stereo; with a mono input the left channel
    // is the input), with the given events. Float or double buffers.
    void process (float* const* channels, uint32_t numFrames, const std::vector<ParamChange>& changes = {});
    void process (double* const* channels, uint32_t numFrames, const std::vector<ParamChange>& changes = {});
    void flush (const std::vector<ParamChange>& changes);

    // The state through streams that move at most `maxPerCall` bytes a call; a load stream
    // reports an error once `failAt` bytes have been read (-1: never).
    std::vector<uint8_t> save (size_t maxPerCall = SIZE_MAX, bool* ok = nullptr);
    bool load (const std::vector<uint8_t>& bytes, size_t maxPerCall = SIZE_MAX, int64_t failAt = -1);

    double value (clap_id id) const;
    clap_id idOf (const std::string& name) const;

    // Runs the host's main loop for a while: a main-thread callback the plug-in asked for, its
    // timers and the descriptors registered with it. Always runs the loop at least once.
    void pump (int milliseconds);

    // What the plug-in asked of the host.
    int rescans = 0;
    int callbackRequests = 0;
    int flushRequests = 0;
    std::vector<std::pair<uint32_t, uint32_t>> resizeRequests;
    std::vector<OutputEvent> outputEvents;
    std::map<clap_id, uint32_t> timers;
    std::map<int, uint32_t> fds;

private:
    template <typename Sample>
    void processImpl (Sample* const* channels, uint32_t numFrames, const std::vector<ParamChange>& changes);
    static const void* hostExtension (const clap_host_t* host, const char* id);

    // A strict host's complaint: a test failure naming what the plug-in did.
    void misbehaved (const std::string& what) const;

    HostOptions options;
    clap_host_t host {};
    // Set once init has returned and the host has looked up the plug-in's extensions.
    bool extensionsKnown = false;
    const void* timerExtension = nullptr;
    const void* fdExtension = nullptr;
    std::atomic<bool> mainThreadCallbackPending { false };
    clap_id nextTimer = 1;
    int64_t steadyTime = 0;
    bool monoInput = false;
};
} // namespace kelvane::claptest
