#include "state/StateChunk.h"
#include "state/StateXml.h"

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
} // namespace kelvane
