#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include "presets/QNPreset.h"
#include "state/ParameterRoles.h"
#include <atomic>
#include <functional>
#include <vector>

// The preset list (factory presets, then the user's preset files), the current preset and its
// modified flag, the A/B comparison slots, and saving and deleting user presets.
//
// Threads: the list, the current index, the fallback name and the A/B slots are guarded by one
// lock, so the host may save or restore its state on any thread while the editor reads them. The
// modified flag is an atomic: the parameter listener, which the host may call on the audio thread,
// sets it and `modifiedPending` and nothing else, so an edit counts at once (a state saved with no
// editor open carries it) without a lock or an allocation there. The lock is never held while the
// parameter tree is touched or a callback runs.
class QNPresetManager : public juce::AudioProcessorValueTreeState::Listener
{
public:
    // Builds the factory presets, lists `userPresetFolder` once (the names: a preset file is read
    // when its preset is loaded), listens to the parameters whose role marks a preset modified and
    // remembers the current settings as A/B slot A. `roles` (the processor's, kept by reference)
    // also says which parameters a loaded preset snaps to 0 or 1.
    QNPresetManager (juce::AudioProcessorValueTreeState& state, kelvane::ParameterRoles roles,
                     juce::File userPresetFolder = getUserPresetsDir());
    ~QNPresetManager() override;

    // "Quendry Audio/Kelvane/Presets" under the user's application-data folder.
    static juce::File getUserPresetsDir();
    juce::File getUserPresetFolder() const { return userFolder; }

    //==============================================================================
    // Reading (any thread except the audio thread).
    std::vector<QNPreset> getPresets() const;
    juce::StringArray getPresetNames() const;
    int getNumPresets() const;
    // Entry i, or an empty preset when i is out of range.
    QNPreset getPreset (int index) const;
    bool isFactoryPreset (int index) const;
    int getFactoryCount() const;
    // Index of the current preset, or -1 for none.
    int getCurrentIndex() const;
    juce::String getFallbackName() const;
    // The current entry's name, else the fallback name when not empty, else "Init".
    juce::String getDisplayName() const;
    bool isModified() const;
    bool isSlotAActive() const;

    // The preset identity the host state carries: the display name and the modified flag.
    struct Identity
    {
        juce::String name;
        bool modified = false;
    };
    Identity getIdentity() const;

    //==============================================================================
    // Actions (message thread, or the caller's only thread in offline tools).

    // Called with the modified flag whenever it is (re)published; set by the editor.
    void setOnStateChange (std::function<void (bool modified)> callback);

    // Applies a preset to the parameter tree, reading a user preset's file now. A text that cannot
    // be read, does not parse, has another root or could not be saved again whole changes nothing
    // (false). Does not touch the current index, the fallback name or the modified flag.
    bool loadPreset (const QNPreset& preset);

    // Makes entry i current and loads it; an index out of range, or a preset that does not load,
    // changes nothing (false).
    bool selectPreset (int index);

    // Selects the first entry named exactly `name`, else the first whose name matches ignoring
    // case. False when there is none or it does not load (nothing changes).
    bool selectPresetByName (const juce::String& name);

    // Swaps the current settings with the other A/B slot (the first press only remembers A).
    void toggleAB();

    // Saves the current settings as a user preset under the cleaned name; true on success. On
    // failure nothing changes and `whyNot`, when given, receives the reason in one line.
    bool saveCurrentAsUser (const juce::String& name, juce::String* whyNot = nullptr);

    // Deletes user preset i (its file and its entry); true when the entry is gone. Factory presets
    // and bad indices are ignored. A file that cannot be deleted keeps its entry (it would be
    // listed again by the next instance) and `whyNot`, when given, receives the reason.
    bool deleteUserPreset (int index, juce::String* whyNot = nullptr);

    // The editor timer's step: publishes a restored host state and pending parameter edits to the
    // display (the modified flag itself is already set by the edit).
    void publishPendingFlags();

    // The host state's preset identity (state loader, any thread): selects the entry named exactly
    // `name` or keeps `name` as fallback, sets the modified flag, clears `modifiedPending` and sets
    // `stateRestored`.
    void restoreIdentity (const juce::String& name, bool wasModified);

    //==============================================================================
    // A watched parameter changed and the display has not been told yet (any thread).
    std::atomic<bool> modifiedPending { false };
    // A host state was restored and not yet published.
    std::atomic<bool> stateRestored { false };

    void parameterChanged (const juce::String& parameterID, float newValue) override;

private:
    int findByNameLocked (const juce::String& name, bool ignoreCase) const;
    bool applyStateText (const juce::String& text);
    void notify (bool modifiedFlag);

    juce::AudioProcessorValueTreeState& apvts;
    const kelvane::ParameterRoles roles;
    const juce::File userFolder;

    mutable juce::CriticalSection lock;
    std::function<void (bool)> onStateChange;
    juce::String slotA, slotB;
    bool slotAActive = true;
    std::vector<QNPreset> presets;
    int currentIndex = 0;
    int factoryCount = 0;
    std::atomic<bool> modified { false };
    juce::String fallbackName;

    juce::StringArray watchedIds;

    // The thread that is replacing the parameter tree for the manager itself: listener calls it
    // makes synchronously are not edits. Other threads' changes still count.
    std::atomic<juce::Thread::ThreadID> applyingThread { nullptr };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QNPresetManager)
};
