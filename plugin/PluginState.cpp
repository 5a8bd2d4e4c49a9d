#include "plugin/PluginProcessor.h"
#include "plugin/ParameterTable.h"
#include "presets/QNPresetManager.h"
#include "state/LiveState.h"
#include "state/ModelFixed.h"
#include "state/SavedForms.h"
#include "state/StateChunk.h"
#include "state/StateVersion.h"
#include "state/StateXml.h"

namespace
{
constexpr float kMinEditorScale = 0.3375f;
constexpr float kMaxEditorScale = 0.6f;
} // namespace

void OmbrixProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto identity = presetManager != nullptr ? presetManager->getIdentity()
                                                   : QNPresetManager::Identity { "Init", false };
    destData = kelvane::encodeStateChunk (apvts.copyState(), { (double) editorScale.load(), (int) noiseSeed.load(),
                                                               identity.name, identity.modified });
}

void OmbrixProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreState (data, sizeInBytes);
}

bool OmbrixProcessor::restoreState (const void* data, int sizeInBytes)
{
    const juce::Identifier editorScaleId (kelvane::kEditorScaleProperty), noiseSeedId (kelvane::kNoiseSeedProperty),
        presetNameId (kelvane::kPresetNameProperty), presetDirtyId (kelvane::kPresetDirtyProperty);

    auto element = kelvane::decodeStateChunk (data, sizeInBytes);

    if (element == nullptr)
        return false;

    auto tree = kelvane::parameterTreeInCurrentLayout (*element);
    element.reset();

    const auto presetName = tree.getProperty (presetNameId).toString();
    const bool wasModified = tree.getProperty (presetDirtyId, true);
    tree.removeProperty (presetNameId, nullptr);
    tree.removeProperty (presetDirtyId, nullptr);

    // The model (fixed PARAM children, "stateVersion", "model") is written into the incoming tree,
    // so the replacement installs it: the live tree is then exactly what applyModelFromState()
    // would make of it, and this thread never writes the live tree outside the tree's own lock
    // (the message thread may be copying or replacing it at the same time).
    kelvane::writeModel (tree);

    // A state that could not be saved again whole is refused whole, before anything changes.
    if (! kelvane::presetNameFits (presetName) || ! kelvane::treeFitsEverySavedForm (tree, kelvane::params::roles()))
        return false;

    // A scale that is not a finite number is treated as absent.
    if (tree.hasProperty (editorScaleId) && kelvane::isFiniteNumber (tree.getProperty (editorScaleId)))
        editorScale.store (juce::jlimit (kMinEditorScale, kMaxEditorScale, (float) tree.getProperty (editorScaleId)));

    noiseSeed.store (tree.hasProperty (noiseSeedId) ? (juce::uint32) (int) tree.getProperty (noiseSeedId)
                                                    : kelvane::dsp::kDefaultSeed);
    reseedRequested.store (true);

    kelvane::replaceParameterTree (apvts, tree, kelvane::params::roles());

    if (presetManager != nullptr)
        presetManager->restoreIdentity (presetName, wasModified);

    return true;
}
