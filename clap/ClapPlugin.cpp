/*
 * Adapts OmbrixProcessor to the CLAP plug-in ABI. The clap_plugin_t it fills holds this object in
 * plugin_data, and each function pointer forwards through from() to a member. init creates the
 * event loop, builds the processor and font holder on the message thread, wraps the parameters in
 * ClapParams and subscribes as the processor's listener; destroy deletes the object, and its
 * destructor tears these down in reverse. Audio is rendered in place on the first output bus,
 * split at parameter events. Editor edits reach the host in the next process call or in a
 * requested flush. Extensions are static tables of lambdas that getExtension returns.
 */
#include "clap/ClapPlugin.h"
#include "clap/ClapEventLoop.h"
#include "clap/ClapGui.h"
#include "clap/ClapStateStream.h"
#include "plugin/PluginProcessor.h"
#include "qn/Fonts.h"
#include <clap/ext/audio-ports.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <cmath>
#include <cstring>

namespace kelvane::clap
{
namespace
{
// The two main-bus layouts, as the other formats offer them: stereo or mono in, stereo out.
constexpr clap_id kStereoConfig = 0;
// These ids are also the indices of the audio-ports-config extension, so index 1 is the mono-input
// layout.
constexpr clap_id kMonoInConfig = 1;

// For the same sample type, the copy is a memmove that tolerates overlap and is skipped when input
// and output are the same buffer. For different types, samples are converted one by one, for
// example a double input into a float output.
template <typename Dest, typename Source>
void copyChannel (Dest* dest, const Source* source, uint32_t numFrames)
{
    if constexpr (std::is_same_v<Dest, Source>)
    {
        if (dest != source)
            std::memmove (dest, source, numFrames * sizeof (Dest));
    }
    else
    {
        for (uint32_t i = 0; i < numFrames; ++i)
            dest[i] = (Dest) source[i];
    }
}

void copyName (char* dest, const char* name)
{
    // strncpy leaves a name that fills the buffer unterminated, so the last byte is always set.
    // Longer names are cut to CLAP_NAME_SIZE - 1 characters.
    std::strncpy (dest, name, CLAP_NAME_SIZE - 1);
    dest[CLAP_NAME_SIZE - 1] = 0;
}
} // namespace

ClapPlugin::ClapPlugin (const clap_plugin_descriptor_t& descriptor, const clap_host_t& h) : host (h)
{
    // Only the descriptor's address is stored, so the descriptor must outlive the instance.
    plugin.desc = &descriptor;
    plugin.plugin_data = this;
    plugin.init = [] (const clap_plugin_t* p) { return from (p).init(); };
    // destroy deletes the whole object, so the host's pointer is dead afterwards.
    plugin.destroy = [] (const clap_plugin_t* p) { delete &from (p); };
    // The minimum frame count is ignored; only the maximum sizes the processor's buffers.
    plugin.activate = [] (const clap_plugin_t* p, double rate, uint32_t, uint32_t maxFrames) {
        return from (p).activate (rate, maxFrames);
    };
    plugin.deactivate = [] (const clap_plugin_t* p) { from (p).deactivate(); };
    plugin.start_processing = [] (const clap_plugin_t* p) {
        // The flag lets editRecorded choose: while processing, the next process call pushes edits
        // itself, and otherwise a flush must be requested.
        from (p).processing = true;
        return true;
    };
    plugin.stop_processing = [] (const clap_plugin_t* p) { from (p).processing = false; };
    plugin.reset = [] (const clap_plugin_t* p) { from (p).processor->reset(); };
    plugin.process = [] (const clap_plugin_t* p, const clap_process_t* process) {
        // A null process struct is reported as an error.
        return process != nullptr ? from (p).process (*process) : CLAP_PROCESS_ERROR;
    };
    plugin.get_extension = [] (const clap_plugin_t* p, const char* id) { return from (p).getExtension (id); };
    plugin.on_main_thread = [] (const clap_plugin_t* p) { from (p).onMainThread(); };
}

ClapPlugin::~ClapPlugin()
{
    // The GUI goes first because its editor refers to the processor.
    gui.reset();
    if (processor != nullptr)
    {
        // Listener callbacks stop before params is destroyed.
        processor->removeListener (this);
        params.reset();
        // The processor's timers and listeners belong to the message thread; it goes there.
        loop->runOnMessageThread ([this] {
            editorFonts.reset();
            processor.reset();
        });
    }
    // The loop goes last, since the teardown above still needed its message thread.
    loop.reset();
}

bool ClapPlugin::init()
{
    if (host.get_extension != nullptr)
    {
        // Either extension may be missing; each use checks for null.
        hostParams = static_cast<const clap_host_params_t*> (host.get_extension (&host, CLAP_EXT_PARAMS));
        hostThreadCheck = static_cast<const clap_host_thread_check_t*> (host.get_extension (&host, CLAP_EXT_THREAD_CHECK));
    }
    // The loop must exist first, because the processor and the fonts are built on the message
    // thread it provides.
    loop = std::make_unique<ClapEventLoop> (host);
    loop->runOnMessageThread ([this] {
        processor = std::make_unique<OmbrixProcessor>();
        editorFonts = std::make_shared<juce::SharedResourcePointer<qn::fonts::Holder>>();
    });
    // ClapParams reads the processor's parameter list, so it comes after the processor. The
    // "bypass" parameter is flagged to the host as the bypass.
    params = std::make_unique<ClapParams> (*processor, "bypass");
    processor->addListener (this);

    // The host's timer and descriptors are registered on the first main-thread callback, once the
    // host has looked up the instance's extensions.
    if (loop->canAttachToHost() && host.request_callback != nullptr)
        host.request_callback (&host);
    return true;
}

void ClapPlugin::onMainThread()
{
    // attachToHost does nothing once done, so repeated main-thread callbacks are harmless.
    if (loop != nullptr)
        loop->attachToHost();
}

bool ClapPlugin::activate (double rate, uint32_t maxFrames)
{
    // Written so that NaN fails as well: !(rate > 0.0) holds for NaN, zero and negatives, and
    // isfinite catches infinity.
    if (! (rate > 0.0) || ! std::isfinite (rate))
        return false;
    sampleRate = rate;
    // The host's maximum is clamped to between 1 and 2^20 frames, so 0 becomes 1 and a huge value
    // still fits the int.
    const int blockSize = (int) juce::jlimit<uint32_t> (1, 1u << 20, maxFrames);
    processor->setRateAndBufferSizeDetails (rate, blockSize);
    processor->prepareToPlay (rate, blockSize);
    // While active, selectConfig refuses layout changes, until deactivate clears the flag.
    active = true;
    return true;
}

void ClapPlugin::deactivate()
{
    processor->releaseResources();
    active = false;
}

bool ClapPlugin::selectConfig (clap_id id)
{
    // Layouts change only while inactive, and only to one of the two known config ids.
    if (active || (id != kStereoConfig && id != kMonoInConfig))
        return false;
    auto layout = processor->getBusesLayout();
    // Only the main input bus changes; the output bus stays as the processor has it.
    layout.inputBuses.getReference (0) = id == kMonoInConfig ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    if (! processor->setBusesLayout (layout))
        return false;
    // monoInput changes only when the processor accepts the layout. It drives the port info and
    // how many input channels processAudio copies.
    monoInput = id == kMonoInConfig;
    return true;
}

clap_process_status ClapPlugin::process (const clap_process_t& p)
{
#if JUCE_DEBUG
    // The engine belongs to the audio thread alone.
    if (hostThreadCheck != nullptr && hostThreadCheck->is_audio_thread != nullptr)
        jassert (hostThreadCheck->is_audio_thread (&host));
#endif
    // Two output channels are required; with fewer, no audio is rendered.
    const bool hasOutput = p.audio_outputs_count > 0 && p.audio_outputs != nullptr && p.audio_outputs[0].channel_count >= 2;
    // When the host offers both, the 32-bit buffers are used.
    if (hasOutput && p.audio_outputs[0].data32 != nullptr)
        processAudio (p, p.audio_outputs[0].data32);
    else if (hasOutput && p.audio_outputs[0].data64 != nullptr)
        processAudio (p, p.audio_outputs[0].data64);
    else
    {
        // Even without a usable output, events are applied and edits pushed, so parameters keep
        // tracking the host.
        if (p.in_events != nullptr)
            for (uint32_t i = 0, n = p.in_events->size (p.in_events); i < n; ++i)
                if (const auto* e = p.in_events->get (p.in_events, i))
                    params->applyEvent (*e);
        params->pushEditorChanges (p.out_events, 0);
        // Here hasOutput means the output exists but has no buffers, which is an error. No output
        // at all simply continues.
        return hasOutput ? CLAP_PROCESS_ERROR : CLAP_PROCESS_CONTINUE;
    }
    // Editor edits are stamped at time 0, the block's start.
    params->pushEditorChanges (p.out_events, 0);
    return CLAP_PROCESS_CONTINUE;
}

template <typename Sample>
void ClapPlugin::processAudio (const clap_process_t& p, Sample* const* out)
{
    const uint32_t frames = p.frames_count;
    // Only the first input bus is read.
    const clap_audio_buffer_t* in = p.audio_inputs_count > 0 && p.audio_inputs != nullptr ? &p.audio_inputs[0] : nullptr;

    // The engine works in place on the output; the main input goes there first. With a mono input
    // the processor copies it to the right channel itself.
    const uint32_t inputChannels = monoInput ? 1 : 2;
    for (uint32_t ch = 0; ch < inputChannels; ++ch)
    {
        // Each channel takes 32-bit input if present, else 64-bit, else silence. For example, a
        // one-channel host input under the stereo config leaves the right channel silent.
        if (in != nullptr && ch < in->channel_count && in->data32 != nullptr && in->data32[ch] != nullptr)
            copyChannel (out[ch], in->data32[ch], frames);
        else if (in != nullptr && ch < in->channel_count && in->data64 != nullptr && in->data64[ch] != nullptr)
            copyChannel (out[ch], in->data64[ch], frames);
        else
            std::fill (out[ch], out[ch] + frames, Sample (0));
    }

    // The block is split at every parameter event, so each value takes effect at its sample. Events
    // at the block's start apply before it, leaving the block whole.
    const auto* events = p.in_events;
    // A missing event list counts as no events.
    const uint32_t numEvents = events != nullptr ? events->size (events) : 0;
    uint32_t next = 0, position = 0;
    // For 256 frames with events at 0 and 100: the event at 0 is applied, frames 0 to 100 are
    // rendered, then the event at 100 is applied and frames 100 to 256 are rendered.
    while (position < frames)
    {
        uint32_t end = frames;
        for (; next < numEvents; ++next)
        {
            const auto* e = events->get (events, next);
            // Null events are skipped and do not split the block.
            if (e == nullptr)
                continue;
            // Events at or before the position apply now. The first later event ends the segment
            // without being consumed, so it is applied at the top of the next pass.
            if (e->time > position)
            {
                end = std::min (end, e->time);
                break;
            }
            params->applyEvent (*e);
        }
        renderSegment (out, position, end - position);
        position = end;
    }
    // Events timed at or past the block's length never bound a segment; they are applied here,
    // after the audio.
    for (; next < numEvents; ++next)
        if (const auto* e = events->get (events, next))
            params->applyEvent (*e);
}

template <typename Sample>
void ClapPlugin::renderSegment (Sample* const* out, uint32_t start, uint32_t numFrames)
{
    // The buffer wraps the host's channel pointers, offset to the segment, so the processor writes
    // straight into the host's output.
    Sample* channels[2] = { out[0] + start, out[1] + start };
    juce::AudioBuffer<Sample> buffer (channels, 2, (int) numFrames);
    processor->processBlock (buffer, noMidi);
}

bool ClapPlugin::saveState (const clap_ostream_t& stream)
{
    juce::MemoryBlock chunk;
    processor->getStateInformation (chunk);
    // An empty chunk is reported as failure.
    return ! chunk.isEmpty() && writeWholeChunk (stream, chunk);
}

bool ClapPlugin::loadState (const clap_istream_t& stream)
{
    const auto chunk = readOneChunk (stream);
    // No chunk means the load fails before the processor is touched.
    if (! chunk.has_value())
        return false;
    {
        // The restored values reach the host through the rescan below, not as edits.
        const ClapParams::HostChangeScope fromHost;
        // A chunk the processor refuses changes nothing.
        if (! processor->restoreState (chunk->getData(), (int) chunk->getSize()))
            return false;
    }
    // Restored values were not sent as events, so the host is asked to re-read every value.
    if (hostParams != nullptr && hostParams->rescan != nullptr)
        hostParams->rescan (&host, CLAP_PARAM_RESCAN_VALUES);
    return true;
}

void ClapPlugin::editRecorded (int index, uint32_t what)
{
    // Nothing is asked of the host before params exists, or when recordEdit refuses the edit,
    // either because it came from the host or because the index is unknown.
    if (params == nullptr || ! params->recordEdit (index, what))
        return;
    // Outside processing the host collects the edits through a flush it schedules.
    if (! processing.load() && hostParams != nullptr && hostParams->request_flush != nullptr)
        hostParams->request_flush (&host);
}

void ClapPlugin::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float)
{
    // Each listener callback sets its own bit: value change, gesture begin or gesture end.
    editRecorded (index, ClapParams::valueChanged);
}

void ClapPlugin::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    editRecorded (index, ClapParams::gestureBegin);
}

void ClapPlugin::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    editRecorded (index, ClapParams::gestureEnd);
}

const void* ClapPlugin::getExtension (const char* id) const
{
    if (id == nullptr)
        return nullptr;

    // These tables are static and shared by every instance. Per-instance answers go through
    // from(p).
    static const clap_plugin_audio_ports_t audioPorts = {
        [] (const clap_plugin_t*, bool) -> uint32_t { return 1; },
        [] (const clap_plugin_t* p, uint32_t index, bool isInput, clap_audio_port_info_t* info) {
            // One port each way, with index 0 only.
            if (index != 0 || info == nullptr)
                return false;
            const bool mono = isInput && from (p).isMonoInput();
            info->id = 0;
            copyName (info->name, isInput ? "Input" : "Output");
            info->flags = CLAP_AUDIO_PORT_IS_MAIN | CLAP_AUDIO_PORT_SUPPORTS_64BITS | CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE;
            info->channel_count = mono ? 1 : 2;
            info->port_type = mono ? CLAP_PORT_MONO : CLAP_PORT_STEREO;
            // In stereo, input port 0 and output port 0 form an in-place pair; a mono input cannot
            // pair with the stereo output.
            info->in_place_pair = mono ? CLAP_INVALID_ID : 0;
            return true;
        },
    };
    static const clap_plugin_audio_ports_config_t audioPortsConfig = {
        [] (const clap_plugin_t*) -> uint32_t { return 2; },
        [] (const clap_plugin_t*, uint32_t index, clap_audio_ports_config_t* config) {
            // The indices are the config ids, so only 0 and 1 exist.
            if (index > 1 || config == nullptr)
                return false;
            const bool mono = index == kMonoInConfig;
            std::memset (config, 0, sizeof (*config));
            config->id = index;
            copyName (config->name, mono ? "Mono In, Stereo Out" : "Stereo");
            config->input_port_count = 1;
            config->output_port_count = 1;
            config->has_main_input = true;
            config->main_input_channel_count = mono ? 1 : 2;
            config->main_input_port_type = mono ? CLAP_PORT_MONO : CLAP_PORT_STEREO;
            config->has_main_output = true;
            config->main_output_channel_count = 2;
            config->main_output_port_type = CLAP_PORT_STEREO;
            return true;
        },
        [] (const clap_plugin_t* p, clap_id id) { return from (p).selectConfig (id); },
    };
    // The flush entry below does what process does without audio: it applies the host's events,
    // then pushes editor edits.
    static const clap_plugin_params_t paramsExt = {
        [] (const clap_plugin_t* p) { return from (p).params->count(); },
        [] (const clap_plugin_t* p, uint32_t index, clap_param_info_t* info) {
            return info != nullptr && from (p).params->getInfo (index, *info);
        },
        [] (const clap_plugin_t* p, clap_id id, double* value) {
            return value != nullptr && from (p).params->getValue (id, *value);
        },
        [] (const clap_plugin_t* p, clap_id id, double value, char* display, uint32_t size) {
            return from (p).params->valueToText (id, value, display, size);
        },
        [] (const clap_plugin_t* p, clap_id id, const char* display, double* value) {
            return value != nullptr && from (p).params->textToValue (id, display, *value);
        },
        [] (const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out) {
            auto& self = from (p);
            if (in != nullptr)
                for (uint32_t i = 0, n = in->size (in); i < n; ++i)
                    if (const auto* e = in->get (in, i))
                        self.params->applyEvent (*e);
            self.params->pushEditorChanges (out, 0);
        },
    };
    static const clap_plugin_state_t state = {
        [] (const clap_plugin_t* p, const clap_ostream_t* stream) { return stream != nullptr && from (p).saveState (*stream); },
        [] (const clap_plugin_t* p, const clap_istream_t* stream) { return stream != nullptr && from (p).loadState (*stream); },
    };
    // Latency is always reported as zero samples.
    static const clap_plugin_latency_t latency = { [] (const clap_plugin_t*) -> uint32_t { return 0; } };
    static const clap_plugin_tail_t tail = {
        [] (const clap_plugin_t* p) {
            auto& self = from (p);
            // The tail is rounded up to whole samples; for example, 1.5 s at 48000 Hz gives 72000.
            return (uint32_t) std::ceil (self.processor->getTailLengthSeconds() * self.sampleRate);
        },
    };
    // Host timer ticks are handed to the event loop.
    static const clap_plugin_timer_support_t timers = {
        [] (const clap_plugin_t* p, clap_id timer) { from (p).loop->onTimer (timer); },
    };
    // Descriptor readiness is handed to the loop; the flags are not used.
    static const clap_plugin_posix_fd_support_t fds = {
        [] (const clap_plugin_t* p, int fd, clap_posix_fd_flags_t) { from (p).loop->onFd (fd); },
    };
    // Scaling, floating windows, transient parents and titles are all refused or ignored.
    static const clap_plugin_gui_t guiExt = {
        [] (const clap_plugin_t*, const char* api, bool floating) { return ClapGui::isApiSupported (api, floating); },
        [] (const clap_plugin_t*, const char** api, bool* floating) {
            if (api == nullptr || floating == nullptr)
                return false;
            *api = CLAP_WINDOW_API_X11;
            *floating = false;
            return true;
        },
        [] (const clap_plugin_t* p, const char* api, bool floating) {
            auto& self = from (p);
            // Only one GUI exists at a time.
            if (! ClapGui::isApiSupported (api, floating) || self.gui != nullptr)
                return false;
            // The editor's messages run on the host's main thread where it offers a timer.
            self.loop->attachToHost();
            self.gui = std::make_unique<ClapGui> (*self.processor, *self.loop, self.host);
            // A failed creation leaves gui null, and the host is told so.
            if (! self.gui->create())
                self.gui.reset();
            return self.gui != nullptr;
        },
        [] (const clap_plugin_t* p) { from (p).gui.reset(); },
        [] (const clap_plugin_t*, double) { return false; },
        [] (const clap_plugin_t* p, uint32_t* width, uint32_t* height) {
            // The size is read from the window on the message thread.
            auto& self = from (p);
            return self.gui != nullptr && width != nullptr && height != nullptr && self.gui->getSize (*width, *height);
        },
        [] (const clap_plugin_t*) { return false; },
        [] (const clap_plugin_t*, clap_gui_resize_hints_t*) { return false; },
        [] (const clap_plugin_t* p, uint32_t* width, uint32_t* height) {
            // The window has the editor's size only; any proposal is answered with that.
            auto& self = from (p);
            return self.gui != nullptr && width != nullptr && height != nullptr && self.gui->getSize (*width, *height);
        },
        [] (const clap_plugin_t* p, uint32_t width, uint32_t height) {
            auto& self = from (p);
            // Succeeds only when the requested size equals the current one.
            return self.gui != nullptr && self.gui->setSize (width, height);
        },
        [] (const clap_plugin_t* p, const clap_window_t* window) {
            auto& self = from (p);
            // Reparenting needs a created GUI and a window description.
            return self.gui != nullptr && window != nullptr && self.gui->setParent (*window);
        },
        [] (const clap_plugin_t*, const clap_window_t*) { return false; },
        [] (const clap_plugin_t*, const char*) {},
        [] (const clap_plugin_t* p) { return from (p).gui != nullptr && from (p).gui->show(); },
        [] (const clap_plugin_t* p) { return from (p).gui != nullptr && from (p).gui->hide(); },
    };

    // Ids are matched by exact string comparison; an unknown id gets null.
    if (std::strcmp (id, CLAP_EXT_AUDIO_PORTS) == 0)
        return &audioPorts;
    if (std::strcmp (id, CLAP_EXT_AUDIO_PORTS_CONFIG) == 0)
        return &audioPortsConfig;
    if (std::strcmp (id, CLAP_EXT_PARAMS) == 0)
        return &paramsExt;
    if (std::strcmp (id, CLAP_EXT_STATE) == 0)
        return &state;
    if (std::strcmp (id, CLAP_EXT_LATENCY) == 0)
        return &latency;
    if (std::strcmp (id, CLAP_EXT_TAIL) == 0)
        return &tail;
    if (std::strcmp (id, CLAP_EXT_GUI) == 0)
        return &guiExt;
    if (std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0)
        return &timers;
    if (std::strcmp (id, CLAP_EXT_POSIX_FD_SUPPORT) == 0)
        return &fds;
    return nullptr;
}
} // namespace kelvane::clap
