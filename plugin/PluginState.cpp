#include "plugin/PluginState.h"
#include "plugin/PluginProcessor.h"
#include "presets/QNPresetManager.h"
#include "presets/StateXml.h"

namespace
{
const juce::Identifier editorScaleId ("editorScale"), noiseSeedId ("noiseSeed"), stateVersionId ("stateVersion"),
    modelId ("model"), presetNameId ("presetName"), presetDirtyId ("presetDirty");

constexpr float kMinEditorScale = 0.3375f;
constexpr float kMaxEditorScale = 0.6f;
constexpr juce::uint32 kSeedWhenAbsent = 0x9E3779B1u;

void writeModel (juce::ValueTree& tree)
{
    kelvane::writeFixedParams (tree);
    tree.setProperty (stateVersionId, 2, nullptr);
    tree.setProperty (modelId, "MIXER", nullptr);
}
} // namespace

void realignAfterReplaceState (juce::AudioProcessorValueTreeState& apvts)
{
    for (const auto* id : { "gainMode", "tapeIn", "autoGain", "bypass" })
    {
        auto* parameter = apvts.getParameter (id);
        auto* raw = apvts.getRawParameterValue (id);

        if (parameter != nullptr && raw != nullptr)
            parameter->setValueNotifyingHost (raw->load() >= 0.5f ? 1.0f : 0.0f);
    }
}

namespace kelvane
{
std::unique_ptr<juce::XmlElement> decodeStateChunk (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != kStateChunkMagic)
        return {};

    const auto storedLength = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);
    const auto bytesPresent = (size_t) sizeInBytes - 8;

    if (storedLength == 0 || storedLength > bytesPresent || storedLength > (size_t) kMaxStateXmlBytes)
        return {};

    return parseParameterTreeXml (textFromBytes (bytes + 8, storedLength));
}

void replaceParameterTree (juce::AudioProcessorValueTreeState& apvts, juce::ValueTree tree)
{
    static const juce::Identifier idProperty ("id"), valueProperty ("value");

    // The tree state connects a parameter to any child carrying its "id", whatever the child's type.
    for (auto child : tree)
        if (child.hasProperty (valueProperty)
            && apvts.getParameter (child.getProperty (idProperty).toString()) != nullptr
            && ! isFiniteNumber (child.getProperty (valueProperty)))
            child.removeProperty (valueProperty, nullptr);

    apvts.replaceState (tree);
    realignAfterReplaceState (apvts);
}
} // namespace kelvane

void OmbrixProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto tree = apvts.copyState();
    tree.setProperty (editorScaleId, (double) editorScale.load(), nullptr);
    tree.setProperty (noiseSeedId, (int) noiseSeed.load(), nullptr);
    writeModel (tree);

    const auto identity = presetManager != nullptr ? presetManager->getIdentity()
                                                   : QNPresetManager::Identity { "Init", false };
    tree.setProperty (presetNameId, identity.name, nullptr);
    tree.setProperty (presetDirtyId, identity.modified, nullptr);

    if (auto xml = tree.createXml())
        copyXmlToBinary (*xml, destData);
}

void OmbrixProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto element = kelvane::decodeStateChunk (data, sizeInBytes);

    if (element == nullptr)
        return;

    auto tree = kelvane::parameterTreeFromXml (*element);
    element.reset();

    // A scale that is not a finite number is treated as absent.
    if (tree.hasProperty (editorScaleId) && kelvane::isFiniteNumber (tree.getProperty (editorScaleId)))
        editorScale.store (juce::jlimit (kMinEditorScale, kMaxEditorScale, (float) tree.getProperty (editorScaleId)));

    noiseSeed.store (tree.hasProperty (noiseSeedId) ? (juce::uint32) (int) tree.getProperty (noiseSeedId)
                                                    : kSeedWhenAbsent);
    reseedRequested.store (true);

    const auto presetName = tree.getProperty (presetNameId).toString();
    const bool wasModified = tree.getProperty (presetDirtyId, true);
    tree.removeProperty (presetNameId, nullptr);
    tree.removeProperty (presetDirtyId, nullptr);

    // The model (fixed PARAM children, "stateVersion", "model") is written into the incoming tree,
    // so the replacement installs it: the live tree is then exactly what applyModelFromState()
    // would make of it, and this thread never writes the live tree outside the tree's own lock
    // (the message thread may be copying or replacing it at the same time).
    writeModel (tree);
    kelvane::replaceParameterTree (apvts, tree);

    if (presetManager != nullptr)
        presetManager->restoreIdentity (presetName, wasModified);
}
