/*
 * Encodes and decodes the host chunk. Encoding stamps the processor's properties and the model
 * into the tree, then wraps its XML with JUCE's copyXmlToBinary. Decoding checks the 8-byte header
 * (magic, then text length) and parses only the declared text.
 */
#include "state/StateChunk.h"
#include "state/ModelFixed.h"
#include "state/StateXml.h"

namespace kelvane
{
juce::MemoryBlock encodeStateChunk (juce::ValueTree tree, const ChunkProperties& properties)
{
    tree.setProperty (kEditorScaleProperty, properties.editorScale, nullptr);
    tree.setProperty (kNoiseSeedProperty, properties.noiseSeed, nullptr);
    writeModel (tree);
    tree.setProperty (kPresetNameProperty, properties.presetName, nullptr);
    tree.setProperty (kPresetDirtyProperty, properties.presetDirty, nullptr);

    juce::MemoryBlock chunk;

    // JUCE's envelope, which the other formats' chunks share.
    if (const auto xml = tree.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, chunk);

    return chunk;
}

std::unique_ptr<juce::XmlElement> decodeStateChunk (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != kStateChunkMagic)
        return {};

    const auto storedLength = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);
    const auto bytesPresent = (size_t) sizeInBytes - 8;

    // With sizeInBytes 100, 92 bytes follow the header, so a stored length of 93 is rejected.
    if (storedLength == 0 || storedLength > bytesPresent || storedLength > (size_t) kMaxStateXmlBytes)
        return {};

    return parseParameterTreeXml (textFromBytes (bytes + 8, storedLength));
}
} // namespace kelvane
