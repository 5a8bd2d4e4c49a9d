#pragma once
#include <juce_graphics/juce_graphics.h>
#include <vector>

// Decoding the embedded pictures ahead of their use.

struct EmbeddedPicture
{
    const void* data;
    int size;
};

// The picture juce::ImageFileFormat::loadFrom gives, except that an 8-bit greyscale PNG comes back
// as a single-channel image of its grey levels (readGreyPng), as the film-strip composition reads it.
juce::Image decodePicture (const void* data, size_t size);

// Decodes the pictures that juce::ImageCache does not hold yet, on two threads (largest first), and
// adds them to the cache under the keys juce::ImageCache::getFromMemory uses, so that the
// editor's getFromMemory calls that follow find them ready. Returns when all are in the cache.
void decodeIntoImageCache (const std::vector<EmbeddedPicture>& pictures);
