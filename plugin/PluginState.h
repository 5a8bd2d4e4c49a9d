#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

// Shared steps of the host state chunk and of preset loading.

// Sets each switch ("gainMode", "tapeIn", "autoGain", "bypass") to exactly 1 when its raw value is
// at least 0.5, else 0, notifying the host even when nothing changes. IDs without a parameter
// are skipped.
void realignAfterReplaceState (juce::AudioProcessorValueTreeState& apvts);

namespace kelvane
{
// The chunk envelope: magic "VC2!", the text length, the XML text, a zero byte.
inline constexpr juce::uint32 kStateChunkMagic = 0x21324356;

// Decodes a host chunk into its parameter-tree element. Null for anything malformed: 8 bytes or
// fewer, another magic, a stored length of zero, longer than the bytes present or above the size
// limit, text that is not valid UTF-8, XML that fails the checks of parseParameterTreeXml.
std::unique_ptr<juce::XmlElement> decodeStateChunk (const void* data, int sizeInBytes);

// Applies a parameter tree to the live state: values of parameters' children that are not finite
// numbers are dropped (the parameter takes its default, as for a missing value), the tree replaces
// the live state, and the switches are realigned.
void replaceParameterTree (juce::AudioProcessorValueTreeState& apvts, juce::ValueTree tree);
} // namespace kelvane
