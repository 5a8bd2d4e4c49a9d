#include "editor/FilmstripCache.h"
#include "editor/HugePages.h"
#include "editor/TwoThreads.h"
#include <map>

namespace
{
// Rows [firstRow, endRow) of the composed strip. The mask's grey level is its red component, or
// its only value when it is a single-channel picture (as the fast greyscale reader gives it).
void composeRows (const juce::Image::BitmapData& colourPixels, const juce::Image::BitmapData& alphaPixels,
                  juce::Image::BitmapData& resultPixels, int firstRow, int endRow)
{
    const int width = resultPixels.width;
    const bool greyMask = alphaPixels.pixelFormat == juce::Image::SingleChannel;
    if (colourPixels.pixelFormat == juce::Image::RGB && (greyMask || alphaPixels.pixelFormat == juce::Image::RGB))
    {
        // The usual formats: read the bytes directly. Same result as the general path below (the
        // colour with the mask's grey as opacity, stored premultiplied), at a small fraction of its
        // cost on the 6.4-megapixel strips.
        for (int y = firstRow; y < endRow; ++y)
        {
            const auto* c = colourPixels.getLinePointer (y);
            const auto* a = alphaPixels.getLinePointer (y);
            auto* out = resultPixels.getLinePointer (y);
            for (int x = 0; x < width; ++x)
            {
                const auto* rgb = reinterpret_cast<const juce::PixelRGB*> (c + x * colourPixels.pixelStride);
                const auto* mask = a + x * alphaPixels.pixelStride;
                const auto grey = greyMask ? *mask : reinterpret_cast<const juce::PixelRGB*> (mask)->getRed();
                juce::PixelARGB pixel (grey, rgb->getRed(), rgb->getGreen(), rgb->getBlue());
                pixel.premultiply();
                *reinterpret_cast<juce::PixelARGB*> (out + x * resultPixels.pixelStride) = pixel;
            }
        }
        return;
    }

    for (int y = firstRow; y < endRow; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto opacity = greyMask ? *alphaPixels.getPixelPointer (x, y) : alphaPixels.getPixelColour (x, y).getRed();
            resultPixels.setPixelColour (x, y, colourPixels.getPixelColour (x, y).withAlpha (opacity));
        }
}
} // namespace

juce::Image composeFilmstrip (const juce::Image& colour, const juce::Image& alpha)
{
    if (! colour.isValid() || ! alpha.isValid()
        || colour.getWidth() != alpha.getWidth() || colour.getHeight() != alpha.getHeight())
        return {};

    const int height = colour.getHeight();
    juce::Image result (juce::Image::ARGB, colour.getWidth(), height, false);

    const juce::Image::BitmapData colourPixels (colour, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData alphaPixels (alpha, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData resultPixels (result, juce::Image::BitmapData::writeOnly);
    adviseHugePages (resultPixels.data, resultPixels.size);

    // Rows are independent: the lower half is composed alongside the upper.
    const int split = height / 2;
    runAlongside ([&] { composeRows (colourPixels, alphaPixels, resultPixels, split, height); },
                  [&] { composeRows (colourPixels, alphaPixels, resultPixels, 0, split); });
    return result;
}

std::shared_ptr<const juce::Image> sharedFilmstrip (const void* colourData, int colourSize,
                                                    const void* alphaData, int alphaSize)
{
    static std::map<const void*, std::weak_ptr<const juce::Image>> cache;
    static juce::CriticalSection lock;

    const juce::ScopedLock hold (lock);
    auto& entry = cache[colourData];

    if (auto live = entry.lock())
        return live;

    juce::Image strip;
    if (colourData != nullptr && alphaData != nullptr && colourSize > 0 && alphaSize > 0)
        strip = composeFilmstrip (juce::ImageCache::getFromMemory (colourData, colourSize),
                                  juce::ImageCache::getFromMemory (alphaData, alphaSize));

    auto shared = std::make_shared<const juce::Image> (std::move (strip));
    entry = shared;
    return shared;
}
