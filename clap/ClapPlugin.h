#pragma once
#include "clap/ClapParams.h"
#include <clap/ext/params.h>
#include <clap/ext/thread-check.h>
#include <clap/plugin.h>
#include <clap/stream.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <memory>

class OmbrixProcessor;

namespace kelvane::clap
{
class ClapEventLoop;
class ClapGui;
} // namespace kelvane::clap

// One CLAP plug-in instance around the processor: lifecycle, audio ports, sample-accurate
// parameter events, state, latency and tail, and the editor. The host reaches it only through
// the `clap_plugin_t` it hands out.
namespace kelvane::clap
{
class ClapPlugin final : private juce::AudioProcessorListener
{
public:
    ClapPlugin (const clap_plugin_descriptor_t& descriptor, const clap_host_t& host);
    ~ClapPlugin() override;

    const clap_plugin_t* clapPlugin() const noexcept { return &plugin; }

    // The processor, once `init` has built it (for tests that drive an instance directly).
    OmbrixProcessor* getProcessor() const noexcept { return processor.get(); }

private:
    static ClapPlugin& from (const clap_plugin_t* p) { return *static_cast<ClapPlugin*> (p->plugin_data); }

    bool init();
    void onMainThread();
    bool activate (double sampleRate, uint32_t maxFrames);
    void deactivate();
    clap_process_status process (const clap_process_t& process);
    const void* getExtension (const char* id) const;

    template <typename Sample>
    void processAudio (const clap_process_t& process, Sample* const* out);
    template <typename Sample>
    void renderSegment (Sample* const* out, uint32_t start, uint32_t numFrames);

    bool isMonoInput() const noexcept { return monoInput; }
    bool selectConfig (clap_id id);
    bool saveState (const clap_ostream_t& stream);
    bool loadState (const clap_istream_t& stream);

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;
    void editRecorded (int index, uint32_t what);

    clap_plugin_t plugin {};
    const clap_host_t& host;
    const clap_host_params_t* hostParams = nullptr;
    const clap_host_thread_check_t* hostThreadCheck = nullptr;

    std::unique_ptr<ClapEventLoop> loop;
    std::unique_ptr<OmbrixProcessor> processor;
    std::unique_ptr<ClapParams> params;
    std::unique_ptr<ClapGui> gui;
    // The editor kit's typefaces, kept while the instance exists: hosts open and close an
    // instance's editor many times, and typefaces made anew for every editor leave the
    // framework's per-typeface caches behind each time.
    std::shared_ptr<void> editorFonts;
    juce::MidiBuffer noMidi;

    double sampleRate = 44100.0;
    bool active = false;
    bool monoInput = false;
    std::atomic<bool> processing { false };
};
} // namespace kelvane::clap
