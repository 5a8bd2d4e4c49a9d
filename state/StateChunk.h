#pragma once
#include <juce_data_structures/juce_data_structures.h>
#include <memory>

// The host chunk's envelope around the parameter-tree XML.
namespace kelvane
{
// The chunk envelope: magic "VC2!", the text length, the XML text, a zero byte.
inline constexpr juce::uint32 kStateChunkMagic = 0x21324356;

// Decodes a host chunk into its parameter-tree element. Null for anything malformed: 8 bytes or
// fewer, another magic, a stored length of zero, longer than the bytes present or above the size
// limit, text that is not valid UTF-8, XML that fails the checks of parseParameterTreeXml.
std::unique_ptr<juce::XmlElement> decodeStateChunk (const void* data, int sizeInBytes);
} // namespace kelvane
