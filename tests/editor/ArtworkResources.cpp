/*
 * Finds an embedded file by scanning the generated resource list for a matching original file
 * name, and decodes it through the image cache.
 */
#include "ArtworkResources.h"
#include "BinaryData.h"

namespace artwork
{
Resource find (const char* fileName)
{
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        if (juce::String (BinaryData::originalFilenames[i]) == fileName)
        {
            int size = 0;
            const char* data = BinaryData::getNamedResource (BinaryData::namedResourceList[i], size);
            return { data, size };
        }
    }
    // With no match the result has null data and size 0, and decode then returns an invalid image.
    return {};
}

juce::Image decode (const char* fileName)
{
    const auto resource = find (fileName);
    if (resource.data == nullptr)
        return {};
    return juce::ImageCache::getFromMemory (resource.data, resource.size);
}
} // namespace artwork
