#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

// The host chunk: the parameter tree with the processor's own properties and the preset identity,
// as XML in its envelope.
namespace kelvane
{
// The chunk envelope: magic "VC2!", the text length, the XML text, a zero byte.
inline constexpr juce::uint32 kStateChunkMagic = 0x21324356;

// The chunk's properties beside the parameter tree.
inline constexpr const char* kEditorScaleProperty = "editorScale";
inline constexpr const char* kNoiseSeedProperty = "noiseSeed";
inline constexpr const char* kPresetNameProperty = "presetName";
inline constexpr const char* kPresetDirtyProperty = "presetDirty";

// What the processor writes beside the tree. The scale is written as a double and the seed as a
// signed integer; the values are `var`s so that the size check (SavedForms) can stand the longest
// texts in for them.
struct ChunkProperties
{
    juce::var editorScale;
    juce::var noiseSeed;
    juce::String presetName;
    bool presetDirty = false;
};

// The chunk of `tree` (a copy of the live tree): the properties and the model written into it, the
// XML on one line in the envelope.
juce::MemoryBlock encodeStateChunk (juce::ValueTree tree, const ChunkProperties& properties);

// Decodes a host chunk into its parameter-tree element. Null for anything malformed: 8 bytes or
// fewer, another magic, a stored length of zero, longer than the bytes present or above the size
// limit, text that is not valid UTF-8, XML that fails the checks of parseParameterTreeXml.
std::unique_ptr<juce::XmlElement> decodeStateChunk (const void* data, int sizeInBytes);
} // namespace kelvane
