#include "presets/QNPresetManager.h"
#include "presets/FactoryPresets.h"
#include "presets/UserPresetFiles.h"
#include "state/LiveState.h"
#include "state/ModelFixed.h"
#include "state/StateVersion.h"
#include "state/StateXml.h"

namespace
{
// Marks the current thread as the one applying a tree for the manager, for the guard's lifetime.
class ScopedApplying
{
public:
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
    presets = kelvane::makeFactoryPresets();
    factoryCount = (int) presets.size();

    for (auto& preset : kelvane::readUserPresets (userFolder))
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
    const juce::ScopedLock sl (lock);
    return modified;
}

bool QNPresetManager::isSlotAActive() const
{
    const juce::ScopedLock sl (lock);
    return slotAActive;
}

QNPresetManager::Identity QNPresetManager::getIdentity() const
{
    const juce::ScopedLock sl (lock);

    if (juce::isPositiveAndBelow (currentIndex, presets.size()))
        return { presets[(size_t) currentIndex].name, modified };

    return { fallbackName.isNotEmpty() ? fallbackName : juce::String ("Init"), modified };
}

//==============================================================================
void QNPresetManager::setOnStateChange (std::function<void (bool)> callback)
{
    const juce::ScopedLock sl (lock);
    onStateChange = std::move (callback);
}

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

void QNPresetManager::applyStateText (const juce::String& text)
{
    auto element = kelvane::parseParameterTreeXml (text);

    if (element == nullptr)
        return;

    const ScopedApplying applying (applyingThread);
    kelvane::replaceParameterTree (apvts, kelvane::parameterTreeInCurrentLayout (*element), roles);
}

void QNPresetManager::loadPreset (const QNPreset& preset)
{
    applyStateText (preset.stateXml);
}

int QNPresetManager::findByNameLocked (const juce::String& name, bool ignoreCase) const
{
    for (size_t i = 0; i < presets.size(); ++i)
        if (ignoreCase ? presets[i].name.equalsIgnoreCase (name) : presets[i].name == name)
            return (int) i;

    return -1;
}

void QNPresetManager::selectPreset (int index)
{
    QNPreset chosen;

    {
        const juce::ScopedLock sl (lock);

        if (! juce::isPositiveAndBelow (index, presets.size()))
            return;

        currentIndex = index;
        fallbackName.clear();
        chosen = presets[(size_t) index];
    }

    loadPreset (chosen);

    {
        const juce::ScopedLock sl (lock);
        modified = false;
    }

    notify (false);
}

bool QNPresetManager::selectPresetByName (const juce::String& name)
{
    int index = -1;

    {
        const juce::ScopedLock sl (lock);
        index = findByNameLocked (name, false);

        if (index < 0)
            index = findByNameLocked (name, true);
    }

    if (index < 0)
        return false;

    selectPreset (index);
    return true;
}

void QNPresetManager::toggleAB()
{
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
        const auto match = findByNameLocked (cleaned, true);

        if (match >= 0)
            finalName = presets[(size_t) match].name;
    }

    const auto text = apvts.copyState().toXmlString();

    if (const auto written = kelvane::writeUserPresetFile (userFolder, finalName, text); written.failed())
    {
        if (whyNot != nullptr)
            *whyNot = written.getErrorMessage();

        return false;
    }

    {
        // Looked up again: the list may have changed while the file was written.
        const juce::ScopedLock sl (lock);
        const auto match = findByNameLocked (finalName, true);

        if (match >= 0)
        {
            presets[(size_t) match].stateXml = text;
            currentIndex = match;
        }
        else
        {
            presets.push_back ({ finalName, text, false });
            currentIndex = (int) presets.size() - 1;
        }

        fallbackName.clear();
        modified = false;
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

        if (const auto deleted = kelvane::deleteUserPresetFile (userFolder, name); deleted.failed())
        {
            if (whyNot != nullptr)
                *whyNot = deleted.getErrorMessage();

            return false;
        }

        presets.erase (presets.begin() + index);

        if (index != currentIndex)
        {
            if (currentIndex > index)
                --currentIndex;

            return true;
        }

        fallbackName = name;
        currentIndex = -1;
        modified = true;
    }

    notify (true);
    return true;
}

void QNPresetManager::publishPendingFlags()
{
    if (stateRestored.exchange (false))
        notify (isModified());

    if (modifiedPending.exchange (false))
    {
        {
            const juce::ScopedLock sl (lock);
            modified = true;
        }

        notify (true);
    }
}

void QNPresetManager::restoreIdentity (const juce::String& name, bool wasModified)
{
    {
        const juce::ScopedLock sl (lock);

        currentIndex = findByNameLocked (name, false);
        fallbackName = (currentIndex < 0 && name.isNotEmpty()) ? name : juce::String();

        // The parameter changes the restore itself made are not edits.
        modifiedPending.store (false);
        modified = currentIndex >= 0 ? wasModified : true;
    }

    stateRestored.store (true);
}

void QNPresetManager::parameterChanged (const juce::String&, float)
{
    if (applyingThread.load() != juce::Thread::getCurrentThreadId())
        modifiedPending.store (true);
}
