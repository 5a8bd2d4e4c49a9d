/*
 * Loads a plug-in from a VST3 bundle and converts processor state between a raw chunk and the XML
 * envelope used by JUCE's VST3 hosting. wrapComponentState base64-encodes the chunk into an
 * IComponent child of VST3PluginState, which copyXmlToBinary then serialises. unwrapComponentState
 * reverses those steps.
 */
#include "tools/render/HostedPlugin.h"

namespace kelvane::hosting
{
LoadResult loadVst3 (const juce::File& bundle, double sampleRate, int blockSize)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());

    if (types.isEmpty())
        return { nullptr, "no VST3 plug-in found in " + bundle.getFullPathName() };

    juce::String error;
    // Only the first type found in the bundle is instantiated.
    auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
    if (instance == nullptr)
        return { nullptr, "could not instantiate " + bundle.getFullPathName() + ": " + error };

    return { std::move (instance), {} };
}

juce::MemoryBlock wrapComponentState (const juce::MemoryBlock& chunk)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (chunk.toBase64Encoding());
    juce::MemoryBlock wrapped;
    juce::AudioProcessor::copyXmlToBinary (state, wrapped);
    return wrapped;
}

juce::MemoryBlock unwrapComponentState (const juce::MemoryBlock& hostedState)
{
    juce::MemoryBlock chunk;
    // Unreadable binary or a missing IComponent child yields an empty block.
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostedState.getData(), (int) hostedState.getSize()))
        if (auto* component = xml->getChildByName ("IComponent"))
            chunk.fromBase64Encoding (component->getAllSubText());
    return chunk;
}
} // namespace kelvane::hosting
