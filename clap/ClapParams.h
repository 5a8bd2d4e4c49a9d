#pragma once
#include <clap/events.h>
#include <clap/ext/params.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <memory>
#include <vector>

// The processor's parameters as CLAP sees them: numeric ids, information, value text, the host's
// value events in and the editor's edits out.
namespace kelvane::clap
{
class ClapParams
{
public:
    // Takes the processor's own parameter list; the one marked `bypassId` is the plug-in's bypass.
    ClapParams (juce::AudioProcessor& processor, const char* bypassId);

    uint32_t count() const noexcept { return (uint32_t) entries.size(); }
    bool getInfo (uint32_t index, clap_param_info_t& info) const;
    bool getValue (clap_id id, double& value) const;
    bool valueToText (clap_id id, double value, char* display, uint32_t size) const;
    bool textToValue (clap_id id, const char* display, double& value) const;

    // Applies one host event if it is a parameter value (others are ignored). Audio or main thread.
    void applyEvent (const clap_event_header_t& event);
    // Sends the edits made in the editor since the last call as gesture and value events.
    void pushEditorChanges (const clap_output_events_t* out, uint32_t time);

    // Recorded from the processor's listener callbacks: an edit that did not come from the host.
    // True when the edit was recorded (the host should then be asked to flush).
    bool recordEdit (int parameterIndex, uint32_t what);

    enum : uint32_t { gestureBegin = 1,
                      valueChanged = 2,
                      gestureEnd = 4 };

    // While one exists, changes on this thread come from the host (its values, its state) and
    // are not recorded as edits.
    class HostChangeScope
    {
    public:
        HostChangeScope();
        ~HostChangeScope();

    private:
        bool previous;
    };

private:
    struct Entry
    {
        clap_id id;
        juce::AudioProcessorParameterWithID* parameter;
        bool stepped;
        bool bypass;
    };

    const Entry* find (clap_id id) const noexcept;

    std::vector<Entry> entries;
    std::unique_ptr<std::atomic<uint32_t>[]> pendingEdits;
};
} // namespace kelvane::clap
