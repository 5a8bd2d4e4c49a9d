/*
 * Implements the test host that loads the CLAP bundle with dlopen and drives plug-in instances
 * through the ABI alone. Bundle::get loads the library once and records the main thread. Each
 * Instance fills a clap_host_t whose host_data points back at itself, so every static host
 * callback finds its instance through instanceOf. Host extensions are static tables; timer and
 * descriptor support are offered only when the HostOptions ask for them, and in strict mode each
 * misuse becomes a test failure. Calls made under AudioThreadScope are reported to the plug-in as
 * audio-thread calls, and other calls on the recorded thread as main-thread calls.
 */
#include "ClapTestHost.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <poll.h>
#include <thread>

namespace kelvane::claptest
{
namespace
{
// Set only while an AudioThreadScope lives, so thread_check can tell audio-thread calls apart even
// though the tests make every call from one thread.
thread_local bool onAudioThread = false;
// Recorded by the Bundle constructor, that is, by the first thread to call Bundle::get; the thread
// checks compare against it.
std::thread::id mainThread;

// Marks the calls made while it lives as audio-thread calls; it does not nest, since the
// destructor clears the flag rather than restoring the previous value.
struct AudioThreadScope
{
    AudioThreadScope() { onAudioThread = true; }
    ~AudioThreadScope() { onAudioThread = false; }
};

// Valid only for hosts built by Instance, whose host_data is the owning Instance.
Instance& instanceOf (const clap_host_t* host)
{
    return *static_cast<Instance*> (host->host_data);
}

// Rescans and flush requests are counted for the tests to check; clear requests are ignored.
const clap_host_params_t hostParams = {
    [] (const clap_host_t* h, clap_param_rescan_flags) { ++instanceOf (h).rescans; },
    [] (const clap_host_t*, clap_id, clap_param_clear_flags) {},
    [] (const clap_host_t* h) { ++instanceOf (h).flushRequests; },
};

// is_main_thread requires both the recorded thread and no AudioThreadScope; is_audio_thread looks
// only at the scope.
const clap_host_thread_check_t hostThreadCheck = {
    [] (const clap_host_t*) { return std::this_thread::get_id() == mainThread && ! onAudioThread; },
    [] (const clap_host_t*) { return onAudioThread; },
};

// Resize requests are recorded and granted; resize-hint changes, show and hide requests and close
// notices are accepted without action.
const clap_host_gui_t hostGui = {
    [] (const clap_host_t*) {},
    [] (const clap_host_t* h, uint32_t w, uint32_t height) {
        instanceOf (h).resizeRequests.emplace_back (w, height);
        return true;
    },
    [] (const clap_host_t*) { return true; },
    [] (const clap_host_t*) { return true; },
    [] (const clap_host_t*, bool) {},
};

const clap_host_latency_t hostLatency = { [] (const clap_host_t*) {} };
const clap_host_state_t hostState = { [] (const clap_host_t*) {} };

// Backing store for an input event list; the clap_input_events_t built over it points at it, so it
// must outlive the process or flush call that reads it.
struct EventList
{
    std::vector<clap_event_param_value_t> events;
};

uint32_t CLAP_ABI listSize (const clap_input_events_t* list)
{
    return (uint32_t) static_cast<const EventList*> (list->ctx)->events.size();
}

// An out-of-range index yields nullptr instead of reading past the vector.
const clap_event_header_t* CLAP_ABI listGet (const clap_input_events_t* list, uint32_t index)
{
    const auto& events = static_cast<const EventList*> (list->ctx)->events;
    return index < events.size() ? &events[index].header : nullptr;
}

// Records parameter values, and gesture begin and end with value 0, into the vector behind ctx;
// other event types are dropped, yet every push reports success.
bool CLAP_ABI collect (const clap_output_events_t* list, const clap_event_header_t* e)
{
    auto& out = *static_cast<std::vector<OutputEvent>*> (list->ctx);
    if (e->type == CLAP_EVENT_PARAM_VALUE)
    {
        const auto* v = reinterpret_cast<const clap_event_param_value_t*> (e);
        out.push_back ({ e->type, v->param_id, v->value });
    }
    else if (e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || e->type == CLAP_EVENT_PARAM_GESTURE_END)
        out.push_back ({ e->type, reinterpret_cast<const clap_event_param_gesture_t*> (e)->param_id, 0.0 });
    return true;
}

// Builds value events that apply to every note, port, channel and key through the -1 wildcards.
// The stable sort orders them by time while keeping the given order among equal times: changes at
// times 10, 0, 10 come out as the one at 0, then the first 10, then the second 10.
EventList makeEvents (const std::vector<ParamChange>& changes)
{
    EventList list;
    for (const auto& c : changes)
    {
        clap_event_param_value_t e {};
        e.header = { sizeof (e), c.time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
        e.param_id = c.id;
        e.note_id = -1;
        e.port_index = -1;
        e.channel = -1;
        e.key = -1;
        e.value = c.value;
        list.events.push_back (e);
    }
    std::stable_sort (list.events.begin(), list.events.end(),
                      [] (const auto& a, const auto& b) { return a.header.time < b.header.time; });
    return list;
}

// Collects what the plug-in writes; maxPerCall caps each write so tests can force short writes.
struct WriteStream
{
    std::vector<uint8_t> bytes;
    size_t maxPerCall;
};

// Serves a borrowed byte vector, which must outlive the load call; position counts the bytes
// already handed out.
struct ReadStream
{
    const std::vector<uint8_t>& bytes;
    size_t maxPerCall;
    // Negative means the stream never fails.
    int64_t failAt;
    size_t position = 0;
};
} // namespace

// RTLD_NOW resolves every symbol at load, so a missing one fails here, with dlerror's text kept in
// error. A failed init clears entry, and factory stays null unless get_factory returns one;
// Instance checks only factory.
Bundle::Bundle()
{
    mainThread = std::this_thread::get_id();
    handle = ::dlopen (KELVANE_TEST_CLAP_BUNDLE, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        error = ::dlerror();
        return;
    }
    entry = static_cast<const clap_plugin_entry_t*> (::dlsym (handle, "clap_entry"));
    if (entry == nullptr || ! entry->init (KELVANE_TEST_CLAP_BUNDLE))
    {
        error = "no clap_entry, or its init failed";
        entry = nullptr;
        return;
    }
    factory = static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
}

Bundle& Bundle::get()
{
    // Never deleted, so the library stays loaded for the whole process.
    static Bundle* bundle = new Bundle();
    return *bundle;
}

// Every host field is filled before create_plugin, since the plug-in may query the host while it
// is created or initialised.
Instance::Instance (HostOptions o) : options (o)
{
    host.clap_version = CLAP_VERSION;
    host.host_data = this;
    host.name = "kelvane test host";
    host.vendor = "Quendry Audio";
    host.url = "";
    host.version = "1.0.0";
    host.get_extension = &Instance::hostExtension;
    host.request_restart = [] (const clap_host_t*) {};
    host.request_process = [] (const clap_host_t*) {};
    // The flag is atomic because this request may come from any thread; pump consumes the flag and
    // runs on_main_thread.
    host.request_callback = [] (const clap_host_t* h) {
        auto& self = instanceOf (h);
        ++self.callbackRequests;
        self.mainThreadCallbackPending = true;
    };

    auto& bundle = Bundle::get();
    // Without a factory, plugin and every extension pointer stay null.
    if (bundle.factory == nullptr)
        return;
    plugin = bundle.factory->create_plugin (bundle.factory, &host, "com.quendryaudio.kelvane");
    // A plug-in that was created but failed init is destroyed here, and plugin is cleared so the
    // destructor does not destroy it again.
    if (plugin == nullptr || ! plugin->init (plugin))
    {
        if (plugin != nullptr)
            plugin->destroy (plugin);
        plugin = nullptr;
        return;
    }
    // Extensions are looked up once, after init has returned.
    auto ext = [this] (const char* id) { return plugin->get_extension (plugin, id); };
    params = static_cast<const clap_plugin_params_t*> (ext (CLAP_EXT_PARAMS));
    state = static_cast<const clap_plugin_state_t*> (ext (CLAP_EXT_STATE));
    ports = static_cast<const clap_plugin_audio_ports_t*> (ext (CLAP_EXT_AUDIO_PORTS));
    portsConfig = static_cast<const clap_plugin_audio_ports_config_t*> (ext (CLAP_EXT_AUDIO_PORTS_CONFIG));
    gui = static_cast<const clap_plugin_gui_t*> (ext (CLAP_EXT_GUI));
    latency = static_cast<const clap_plugin_latency_t*> (ext (CLAP_EXT_LATENCY));
    tail = static_cast<const clap_plugin_tail_t*> (ext (CLAP_EXT_TAIL));
    timerExtension = ext (CLAP_EXT_TIMER_SUPPORT);
    fdExtension = ext (CLAP_EXT_POSIX_FD_SUPPORT);
    // From here on, timer and descriptor registrations pass the strict host's check against
    // registering during init.
    extensionsKnown = true;
}

Instance::~Instance()
{
    // Nothing to destroy or check for an instance whose plug-in never initialised.
    if (plugin == nullptr)
        return;
    plugin->destroy (plugin);
    // Checked after destroy, so a plug-in may unregister during destroy itself without complaint.
    if (! timers.empty())
        misbehaved (std::to_string (timers.size()) + " timer(s) still registered after destroy");
    if (! fds.empty())
        misbehaved (std::to_string (fds.size()) + " descriptor(s) still registered after destroy");
}

// A non-strict host ignores misbehaviour silently.
void Instance::misbehaved (const std::string& what) const
{
    if (options.strict)
        ADD_FAILURE() << "strict host: the plug-in " << what;
}

// The tables are function-local statics shared by every instance; each callback recovers its
// instance from the host pointer. Returns nullptr for any unknown id, and for timer or descriptor
// support unless the options enable it.
const void* Instance::hostExtension (const clap_host_t* h, const char* id)
{
    // The strict host's checks on a registration: on the main thread, after the host has looked up
    // the plug-in's extensions, with the plug-in extension that will receive the events.
    static const auto canRegister = [] (Instance& self, const char* call, const void* receiver) {
        if (std::this_thread::get_id() != mainThread || onAudioThread)
            self.misbehaved (std::string ("called ") + call + " off the main thread");
        if (! self.extensionsKnown)
            self.misbehaved (std::string ("called ") + call + " before the host looked up its extensions (during init)");
        else if (receiver == nullptr)
            self.misbehaved (std::string ("called ") + call + " without the extension that receives its events");
    };
    static const clap_host_timer_support_t timerSupport = {
        [] (const clap_host_t* hh, uint32_t period, clap_id* timer) {
            auto& self = instanceOf (hh);
            // The registration still goes ahead after a complaint, so the later checks on
            // unregistering and on leftovers after destroy see it.
            canRegister (self, "register_timer", self.timerExtension);
            *timer = self.nextTimer++;
            self.timers[*timer] = period;
            return true;
        },
        [] (const clap_host_t* hh, clap_id timer) {
            auto& self = instanceOf (hh);
            canRegister (self, "unregister_timer", self.timerExtension);
            // erase returns 1 only for a registered id, and that result is also what the plug-in
            // is told.
            const bool known = self.timers.erase (timer) == 1;
            if (! known)
                self.misbehaved ("unregistered a timer it had not registered");
            return known;
        },
    };
    static const clap_host_posix_fd_support_t fdSupport = {
        [] (const clap_host_t* hh, int fd, clap_posix_fd_flags_t flags) {
            auto& self = instanceOf (hh);
            canRegister (self, "register_fd", self.fdExtension);
            if (self.fds.count (fd) != 0)
                self.misbehaved ("registered a descriptor twice");
            // A duplicate registration only overwrites the flags, so each descriptor is held once
            // however often it is registered.
            self.fds[fd] = flags;
            return true;
        },
        [] (const clap_host_t* hh, int fd, clap_posix_fd_flags_t flags) {
            auto& self = instanceOf (hh);
            canRegister (self, "modify_fd", self.fdExtension);
            if (self.fds.count (fd) == 0)
                self.misbehaved ("modified a descriptor it had not registered");
            // Modifying an unknown descriptor registers it anyway.
            self.fds[fd] = flags;
            return true;
        },
        [] (const clap_host_t* hh, int fd) {
            auto& self = instanceOf (hh);
            canRegister (self, "unregister_fd", self.fdExtension);
            const bool known = self.fds.erase (fd) == 1;
            if (! known)
                self.misbehaved ("unregistered a descriptor it had not registered");
            return known;
        },
    };
    const auto& options = instanceOf (h).options;
    if (std::strcmp (id, CLAP_EXT_PARAMS) == 0)
        return &hostParams;
    if (std::strcmp (id, CLAP_EXT_THREAD_CHECK) == 0)
        return &hostThreadCheck;
    if (std::strcmp (id, CLAP_EXT_GUI) == 0)
        return &hostGui;
    if (std::strcmp (id, CLAP_EXT_LATENCY) == 0)
        return &hostLatency;
    if (std::strcmp (id, CLAP_EXT_STATE) == 0)
        return &hostState;
    if (std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0 && options.timerSupport)
        return &timerSupport;
    if (std::strcmp (id, CLAP_EXT_POSIX_FD_SUPPORT) == 0 && options.fdSupport)
        return &fdSupport;
    return nullptr;
}

// The plug-in is activated with a minimum block of 1 frame. start_processing runs under the
// audio-thread scope, while activate itself does not. A failed activate skips start_processing and
// returns false.
bool Instance::activate (double sampleRate, uint32_t maxFrames)
{
    if (! plugin->activate (plugin, sampleRate, 1, maxFrames))
        return false;
    AudioThreadScope audio;
    return plugin->start_processing (plugin);
}

// Reverses activate: stop_processing as an audio-thread call, then deactivate as a main-thread
// call.
void Instance::deactivate()
{
    {
        AudioThreadScope audio;
        plugin->stop_processing (plugin);
    }
    plugin->deactivate (plugin);
}

// Only a successful select changes monoInput; configuration 1 is taken as mono input for later
// process calls.
bool Instance::selectConfig (clap_id id)
{
    if (portsConfig == nullptr || ! portsConfig->select (plugin, id))
        return false;
    monoInput = id == 1;
    return true;
}

template <typename Sample>
void Instance::processImpl (Sample* const* channels, uint32_t numFrames, const std::vector<ParamChange>& changes)
{
    // list must live until process returns, since in points at it.
    auto list = makeEvents (changes);
    const clap_input_events_t in { &list, listSize, listGet };
    const clap_output_events_t out { &outputEvents, collect };

    // Input and output share the same channel arrays, so the plug-in processes in place; the
    // const_cast only fits the pointer types clap_audio_buffer_t expects.
    clap_audio_buffer_t input {}, output {};
    if constexpr (std::is_same_v<Sample, float>)
    {
        input.data32 = const_cast<float**> (channels);
        output.data32 = const_cast<float**> (channels);
    }
    else
    {
        input.data64 = const_cast<double**> (channels);
        output.data64 = const_cast<double**> (channels);
    }
    // With a mono input the plug-in sees only the first channel as input; the output is always
    // stereo.
    input.channel_count = monoInput ? 1 : 2;
    output.channel_count = 2;

    clap_process_t process {};
    // steady_time runs on from call to call: two 256-frame blocks start at 0 and then 256.
    process.steady_time = steadyTime;
    process.frames_count = numFrames;
    process.audio_inputs = &input;
    process.audio_outputs = &output;
    process.audio_inputs_count = 1;
    process.audio_outputs_count = 1;
    process.in_events = &in;
    process.out_events = &out;

    AudioThreadScope audio;
    plugin->process (plugin, &process);
    steadyTime += numFrames;
}

void Instance::process (float* const* channels, uint32_t numFrames, const std::vector<ParamChange>& changes)
{
    processImpl (channels, numFrames, changes);
}

void Instance::process (double* const* channels, uint32_t numFrames, const std::vector<ParamChange>& changes)
{
    processImpl (channels, numFrames, changes);
}

// Runs outside any audio scope, so the plug-in sees a main-thread flush; requires the params
// extension.
void Instance::flush (const std::vector<ParamChange>& changes)
{
    auto list = makeEvents (changes);
    const clap_input_events_t in { &list, listSize, listGet };
    const clap_output_events_t out { &outputEvents, collect };
    params->flush (plugin, &in, &out);
}

std::vector<uint8_t> Instance::save (size_t maxPerCall, bool* ok)
{
    WriteStream sink { {}, maxPerCall };
    // Accepts at most maxPerCall bytes a call and reports that count, so a plug-in writing 7 bytes
    // with maxPerCall 3 must call again for 3 and then for 1.
    const clap_ostream_t stream { &sink, [] (const clap_ostream_t* s, const void* data, uint64_t size) -> int64_t {
                                     auto& w = *static_cast<WriteStream*> (s->ctx);
                                     const auto n = (size_t) std::min<uint64_t> (size, w.maxPerCall);
                                     const auto* bytes = static_cast<const uint8_t*> (data);
                                     w.bytes.insert (w.bytes.end(), bytes, bytes + n);
                                     return (int64_t) n;
                                 } };
    const bool saved = state->save (plugin, &stream);
    // ok is optional; the bytes written before a failure are returned either way.
    if (ok != nullptr)
        *ok = saved;
    return sink.bytes;
}

bool Instance::load (const std::vector<uint8_t>& bytes, size_t maxPerCall, int64_t failAt)
{
    ReadStream source { bytes, maxPerCall, failAt };
    // Returns -1 once position has reached failAt, otherwise up to min(size, maxPerCall,
    // remaining) bytes, which is 0 at the end. With 10 bytes, maxPerCall 4 and failAt 6, the reads
    // return 4, 4, then -1, because the second read starts at 4, below 6.
    const clap_istream_t stream { &source, [] (const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
                                     auto& r = *static_cast<ReadStream*> (s->ctx);
                                     if (r.failAt >= 0 && (int64_t) r.position >= r.failAt)
                                         return -1;
                                     const auto n = (size_t) std::min<uint64_t> (
                                         { size, (uint64_t) r.maxPerCall, (uint64_t) (r.bytes.size() - r.position) });
                                     std::memcpy (buffer, r.bytes.data() + r.position, n);
                                     r.position += n;
                                     return (int64_t) n;
                                 } };
    return state->load (plugin, &stream);
}

// If get_value leaves v untouched, the result is -1.0.
double Instance::value (clap_id id) const
{
    double v = -1.0;
    params->get_value (plugin, id, &v);
    return v;
}

// Linear search by display name: the first match wins, and CLAP_INVALID_ID means no parameter
// matched.
clap_id Instance::idOf (const std::string& name) const
{
    for (uint32_t i = 0; i < params->count (plugin); ++i)
    {
        clap_param_info_t info {};
        if (params->get_info (plugin, i, &info) && name == info.name)
            return info.id;
    }
    return CLAP_INVALID_ID;
}

void Instance::pump (int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
    // The plug-in's extensions are looked up again on every pump.
    auto* timerExt = static_cast<const clap_plugin_timer_support_t*> (plugin->get_extension (plugin, CLAP_EXT_TIMER_SUPPORT));
    auto* fdExt = static_cast<const clap_plugin_posix_fd_support_t*> (plugin->get_extension (plugin, CLAP_EXT_POSIX_FD_SUPPORT));
    // A do-while, so a zero or negative duration still runs one pass.
    do
    {
        // The main-thread callback the plug-in asked for, as a host's event loop makes it.
        if (mainThreadCallbackPending.exchange (false))
            plugin->on_main_thread (plugin);

        // Only readability is polled, with a 5 ms timeout that also paces the loop.
        std::vector<pollfd> polled;
        for (const auto& [fd, flags] : fds)
            polled.push_back ({ fd, POLLIN, 0 });
        ::poll (polled.data(), polled.size(), 5);
        for (const auto& p : polled)
            if ((p.revents & POLLIN) != 0 && fdExt != nullptr)
                fdExt->on_fd (plugin, p.fd, CLAP_POSIX_FD_READ);
        // Every timer fires once per pass whatever its period; the loop walks a copy of the map,
        // so on_timer may register or unregister timers without invalidating the iteration.
        if (timerExt != nullptr)
            for (const auto& [id, period] : std::map<clap_id, uint32_t> (timers))
                timerExt->on_timer (plugin, id);
        // With nothing registered, each pass also sleeps 5 ms.
        if (timers.empty() && fds.empty())
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
    } while (std::chrono::steady_clock::now() < end);
}
} // namespace kelvane::claptest
