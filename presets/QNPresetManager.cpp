/*
 * Keeps the preset list (factory entries first, then user preset files), which entry is current,
 * an atomic modified flag and two A/B snapshot strings, and applies XML parameter text to the
 * value tree. Selecting, saving and deleting read or change the list under one lock, then touch
 * the parameter tree and the state-change callback with the lock released. Listener calls only set
 * atomic flags, and they are skipped on the thread a ScopedApplying guard marks as applying a tree
 * for the manager. restoreIdentity and parameterChanged leave flags that publishPendingFlags later
 * turns into callbacks.
 */
#include "presets/QNPresetManager.h"
#include "presets/FactoryPresets.h"
#include "presets/UserPresetFiles.h"
#include "state/LiveState.h"
#include "state/ModelFixed.h"
#include "state/SavedForms.h"
#include "state/StateVersion.h"
#include "state/StateXml.h"

namespace
{
// Marks the current thread as the one applying a tree for the manager, for the guard's lifetime.
class ScopedApplying
{
public:
    // The previous id is kept and put back on exit, so guards nested on one thread restore the
    // outer thread id rather than clearing the slot.
    explicit ScopedApplying (std::atomic<juce::Thread::ThreadID>& slotIn)
        : slot (slotIn), previous (slotIn.exchange (juce::Thread::getCurrentThreadId())) {}
    ~ScopedApplying() { slot.store (previous); }

private:
    std::atomic<juce::Thread::ThreadID>& slot;
    juce::Thread::ThreadID previous;
};
} // namespace

QNPresetManager::QNPresetManager (juce::AudioProcessorValueTreeState& state, kelvane::ParameterRoles parameterRoles,
                                  juce::File userPresetFolder)
    : apvts (state), roles (parameterRoles), userFolder (std::move (userPresetFolder))
{
    // Factory entries come first and deleteUserPreset never erases one, while saves only append,
    // so indices below factoryCount stay factory presets.
    presets = kelvane::makeFactoryPresets();
    factoryCount = (int) presets.size();

    for (auto& preset : kelvane::listUserPresets (userFolder))
        presets.push_back (std::move (preset));

    // The parameters whose role says so mark the preset modified. The model's fixed values are
    // watched too; they have no parameter and never call back.
    for (const auto& role : roles)
        if (role.marksPresetModified)
            watchedIds.add (role.id);
    for (const auto& fixed : kelvane::kFixed)
        watchedIds.add (fixed.id);

    for (const auto& id : watchedIds)
        if (apvts.getParameter (id) != nullptr)
            apvts.addParameterListener (id, this);

    // The first toggleAB overwrites this with the settings of that moment and, finding slot B
    // still empty, applies nothing.
    slotA = apvts.copyState().toXmlString();
    slotAActive = true;
}

QNPresetManager::~QNPresetManager()
{
    for (const auto& id : watchedIds)
        apvts.removeParameterListener (id, this);
}

juce::File QNPresetManager::getUserPresetsDir()
{
    return kelvane::defaultUserPresetFolder();
}

//==============================================================================
std::vector<QNPreset> QNPresetManager::getPresets() const
{
    const juce::ScopedLock sl (lock);
    // Returns a copy, so the caller can use the list after the lock is released.
    return presets;
}

juce::StringArray QNPresetManager::getPresetNames() const
{
    const juce::ScopedLock sl (lock);
    juce::StringArray names;
    for (const auto& preset : presets)
        names.add (preset.name);
    return names;
}

int QNPresetManager::getNumPresets() const
{
    const juce::ScopedLock sl (lock);
    return (int) presets.size();
}

QNPreset QNPresetManager::getPreset (int index) const
{
    const juce::ScopedLock sl (lock);
    return juce::isPositiveAndBelow (index, presets.size()) ? presets[(size_t) index] : QNPreset {};
}

bool QNPresetManager::isFactoryPreset (int index) const
{
    const juce::ScopedLock sl (lock);
    return juce::isPositiveAndBelow (index, presets.size()) && presets[(size_t) index].isFactory;
}

int QNPresetManager::getFactoryCount() const
{
    const juce::ScopedLock sl (lock);
    return factoryCount;
}

int QNPresetManager::getCurrentIndex() const
{
    const juce::ScopedLock sl (lock);
    return currentIndex;
}

juce::String QNPresetManager::getFallbackName() const
{
    const juce::ScopedLock sl (lock);
    return fallbackName;
}

juce::String QNPresetManager::getDisplayName() const
{
    return getIdentity().name;
}

bool QNPresetManager::isModified() const
{
    return modified.load();
}

bool QNPresetManager::isSlotAActive() const
{
    const juce::ScopedLock sl (lock);
    return slotAActive;
}

QNPresetManager::Identity QNPresetManager::getIdentity() const
{
    const juce::ScopedLock sl (lock);

    // currentIndex is -1 after the current preset was deleted or a restored name matched no entry;
    // the fallback name then stands in.
    if (juce::isPositiveAndBelow (currentIndex, presets.size()))
        return { presets[(size_t) currentIndex].name, modified.load() };

    return { fallbackName.isNotEmpty() ? fallbackName : juce::String ("Init"), modified.load() };
}

//==============================================================================
void QNPresetManager::setOnStateChange (std::function<void (bool)> callback)
{
    const juce::ScopedLock sl (lock);
    onStateChange = std::move (callback);
}

// The callback is copied under the lock and called after it is released, so the lock is not held
// while the callback runs and a concurrent setOnStateChange cannot replace the function mid-call.
void QNPresetManager::notify (bool modifiedFlag)
{
    std::function<void (bool)> callback;

    {
        const juce::ScopedLock sl (lock);
        callback = onStateChange;
    }

    if (callback)
        callback (modifiedFlag);
}

bool QNPresetManager::applyStateText (const juce::String& text)
{
    auto element = kelvane::parseParameterTreeXml (text);

    if (element == nullptr)
        return false;

    const auto tree = kelvane::parameterTreeInCurrentLayout (*element);
    // The parsed XML is freed once converted; from here on only the converted tree is used.
    element.reset();

    // A tree that fails the check against every saved form leaves the parameters untouched.
    if (! kelvane::treeFitsEverySavedForm (tree, roles))
        return false;

    // While the guard lives, listener calls that replaceParameterTree makes on this thread are not
    // counted as edits.
    const ScopedApplying applying (applyingThread);
    kelvane::replaceParameterTree (apvts, tree, roles);
    return true;
}

bool QNPresetManager::loadPreset (const QNPreset& preset)
{
    // A file set on the entry marks a user preset, whose text is read from disk now; otherwise the
    // in-memory stateXml is applied.
    return applyStateText (preset.file != juce::File() ? kelvane::readUserPresetText (preset.file) : preset.stateXml);
}

// Linear search for the first match, so with duplicate names the lowest index wins. The caller
// must hold the lock.
int QNPresetManager::findByNameLocked (const juce::String& name, bool ignoreCase) const
{
    for (size_t i = 0; i < presets.size(); ++i)
        if (ignoreCase ? presets[i].name.equalsIgnoreCase (name) : presets[i].name == name)
            return (int) i;

    return -1;
}

bool QNPresetManager::selectPreset (int index)
{
    QNPreset chosen;

    {
        const juce::ScopedLock sl (lock);

        if (! juce::isPositiveAndBelow (index, presets.size()))
            return false;

        // Copied so that the load can run with the lock released.
        chosen = presets[(size_t) index];
    }

    // Cleared before the load, so that an edit from another thread while it runs still counts.
    const bool wasModified = modified.exchange (false);

    // On failure the earlier flag is put back only if it was set; a flag that an edit set during
    // the load stays set.
    if (! loadPreset (chosen))
    {
        if (wasModified)
            modified.store (true);

        return false;
    }

    {
        const juce::ScopedLock sl (lock);
        currentIndex = index;
        fallbackName.clear();
    }

    // Published directly with false rather than through modifiedPending, since the load cleared
    // the flag.
    notify (false);
    return true;
}

bool QNPresetManager::selectPresetByName (const juce::String& name)
{
    int index = -1;

    {
        const juce::ScopedLock sl (lock);
        // The exact match is tried first: with "Pad" and "pad" both listed, "pad" selects its own
        // entry even if "Pad" comes earlier.
        index = findByNameLocked (name, false);

        if (index < 0)
            index = findByNameLocked (name, true);
    }

    return index >= 0 && selectPreset (index);
}

void QNPresetManager::toggleAB()
{
    // Captured before the lock is taken, because the lock is never held while the tree is touched.
    // First press (A active): slotA = now, slot B is empty, B becomes active. Second press: slotB
    // = now, slot A's text is applied, A is active again.
    const auto current = apvts.copyState().toXmlString();
    juce::String other;

    {
        const juce::ScopedLock sl (lock);

        if (slotAActive)
        {
            slotA = current;
            other = slotB;
        }
        else
        {
            slotB = current;
            other = slotA;
        }

        slotAActive = ! slotAActive;
    }

    if (other.isNotEmpty())
        applyStateText (other);
}

bool QNPresetManager::saveCurrentAsUser (const juce::String& requestedName, juce::String* whyNot)
{
    const auto cleaned = kelvane::cleanPresetName (requestedName);
    auto finalName = cleaned;

    {
        const juce::ScopedLock sl (lock);
        // A name matching an entry ignoring case takes that entry's spelling: saving "my pad" over
        // "My Pad" writes "My Pad" and updates that entry rather than adding one.
        const auto match = findByNameLocked (cleaned, true);

        if (match >= 0)
            finalName = presets[(size_t) match].name;
    }

    // Cleared before the settings are copied, so that an edit from another thread after the copy
    // still counts.
    const bool wasModified = modified.exchange (false);
    const auto text = apvts.copyState().toXmlString();

    if (const auto written = kelvane::writeUserPresetFile (userFolder, finalName, text); written.failed())
    {
        if (wasModified)
            modified.store (true);

        if (whyNot != nullptr)
            *whyNot = written.getErrorMessage();

        return false;
    }

    {
        // Looked up again: the list may have changed while the file was written. A factory entry
        // keeps the text for this instance; a user entry reads its file when loaded.
        const juce::ScopedLock sl (lock);
        const auto match = findByNameLocked (finalName, true);

        if (match >= 0)
        {
            auto& entry = presets[(size_t) match];

            if (entry.isFactory)
                entry.stateXml = text;
            else
                entry.file = kelvane::userPresetFile (userFolder, entry.name);

            currentIndex = match;
        }
        else
        {
            // A new entry is appended after all existing ones, so it is not in name order until
            // the folder is listed again.
            presets.push_back ({ finalName, {}, false, kelvane::userPresetFile (userFolder, finalName) });
            currentIndex = (int) presets.size() - 1;
        }

        fallbackName.clear();
    }

    notify (false);
    return true;
}

bool QNPresetManager::deleteUserPreset (int index, juce::String* whyNot)
{
    {
        const juce::ScopedLock sl (lock);

        if (! juce::isPositiveAndBelow (index, presets.size()) || presets[(size_t) index].isFactory)
            return false;

        const auto name = presets[(size_t) index].name;

        // The file is deleted while the lock is held, so readers on other threads wait for the
        // file system meanwhile.
        if (const auto deleted = kelvane::deleteUserPresetFile (userFolder, name); deleted.failed())
        {
            if (whyNot != nullptr)
                *whyNot = deleted.getErrorMessage();

            return false;
        }

        presets.erase (presets.begin() + index);

        // Erasing shifts later entries down by one: deleting index 3 while index 5 is current
        // makes 4 current, which is the same preset.
        if (index != currentIndex)
        {
            if (currentIndex > index)
                --currentIndex;

            // Deleting another entry leaves the display name and the flag unchanged, so nothing is
            // published.
            return true;
        }

        // The deleted preset's name stays on display, and the settings are marked modified because
        // they now match no entry.
        fallbackName = name;
        currentIndex = -1;
        modified.store (true);
    }

    notify (true);
    return true;
}

void QNPresetManager::publishPendingFlags()
{
    // Each flag is cleared before its callback, so one set again meanwhile is published on the
    // next step.
    if (stateRestored.exchange (false))
        notify (isModified());

    // The edit already set the flag; a preset selected since then may have cleared it again.
    if (modifiedPending.exchange (false))
        notify (isModified());
}

void QNPresetManager::restoreIdentity (const juce::String& name, bool wasModified)
{
    {
        const juce::ScopedLock sl (lock);

        // Only an exact name match selects an entry; an empty unmatched name leaves the fallback
        // empty, so the display shows "Init".
        currentIndex = findByNameLocked (name, false);
        fallbackName = (currentIndex < 0 && name.isNotEmpty()) ? name : juce::String();

        // The parameter changes the restore itself made are not edits.
        modifiedPending.store (false);
        // With no matching entry the flag is forced true, since the settings belong to no listed
        // preset.
        modified.store (currentIndex >= 0 ? wasModified : true);
    }

    stateRestored.store (true);
}

void QNPresetManager::parameterChanged (const juce::String&, float)
{
    // Any thread, the audio thread included: two atomic stores. The flag is what a saved state
    // carries; the pending mark tells an open editor to show it.
    if (applyingThread.load() != juce::Thread::getCurrentThreadId())
    {
        modified.store (true);
        modifiedPending.store (true);
    }
}
