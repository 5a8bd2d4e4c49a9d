#include "editor/FilmstripCache.h"
#include <algorithm>
#include <atomic>
#include <map>
#include <system_error>
#include <thread>

namespace
{
// Runs `helperWork` on a second thread while this thread runs `ownWork`, and returns when both are
// done. The strips are built while the editor opens, where the wait is felt; when no thread can be
// started, both run here one after the other.
template <typename HelperWork, typename OwnWork>
void runAlongside (HelperWork&& helperWork, OwnWork&& ownWork)
{
    std::thread helper;
    try
    {
        helper = std::thread (helperWork);
    }
    catch (const std::system_error&)
    {
        helperWork();
    }
    ownWork();
    if (helper.joinable())
        helper.join();
}

// The same as juce::ImageCache::getFromMemory, with the decoding (the slow part) taken out so that
// it can run on any thread; `publish` puts what was decoded into the cache from the caller's thread.
struct CachedDecode
{
    const void* data;
    int size;
    juce::Image image;
    bool decoded = false;

    // No data: nothing to decode, an invalid picture.
    CachedDecode (const void* d, int s)
        : data (d), size (s), image (d != nullptr ? juce::ImageCache::getFromHashCode (hashCode()) : juce::Image())
    {
    }

    juce::int64 hashCode() const noexcept { return (juce::int64) (juce::pointer_sized_int) data; }

    void decode()
    {
        if (image.isNull() && data != nullptr && size > 0)
        {
            image = juce::ImageFileFormat::loadFrom (data, (size_t) size);
            decoded = true;
        }
    }

    void publish() const
    {
        if (decoded)
            juce::ImageCache::addImageToCache (image, hashCode());
    }
};

// Rows [firstRow, endRow) of the composed strip.
void composeRows (const juce::Image::BitmapData& colourPixels, const juce::Image::BitmapData& alphaPixels,
                  juce::Image::BitmapData& resultPixels, bool bothRgb, int firstRow, int endRow)
{
    const int width = resultPixels.width;
    if (bothRgb)
    {
        // The decoders give both pictures as RGB: read the bytes directly. Same result as the
        // general path below (the colour with the mask's red as opacity, stored premultiplied),
        // at a small fraction of its cost on the 6.4-megapixel strips.
        for (int y = firstRow; y < endRow; ++y)
        {
            const auto* c = colourPixels.getLinePointer (y);
            const auto* a = alphaPixels.getLinePointer (y);
            auto* out = resultPixels.getLinePointer (y);
            for (int x = 0; x < width; ++x)
            {
                const auto* rgb = reinterpret_cast<const juce::PixelRGB*> (c + x * colourPixels.pixelStride);
                const auto* mask = reinterpret_cast<const juce::PixelRGB*> (a + x * alphaPixels.pixelStride);
                juce::PixelARGB pixel (mask->getRed(), rgb->getRed(), rgb->getGreen(), rgb->getBlue());
                pixel.premultiply();
                *reinterpret_cast<juce::PixelARGB*> (out + x * resultPixels.pixelStride) = pixel;
            }
        }
        return;
    }

    for (int y = firstRow; y < endRow; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto opacity = alphaPixels.getPixelColour (x, y).getRed();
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
    const bool bothRgb = colour.getFormat() == juce::Image::RGB && alpha.getFormat() == juce::Image::RGB;

    // Each row is independent: the lower half is composed alongside the upper.
    const int split = height / 2;
    runAlongside ([&] { composeRows (colourPixels, alphaPixels, resultPixels, bothRgb, split, height); },
                  [&] { composeRows (colourPixels, alphaPixels, resultPixels, bothRgb, 0, split); });
    return result;
}

std::vector<std::shared_ptr<const juce::Image>> sharedFilmstrips (const std::vector<FilmstripSource>& sources)
{
    static std::map<const void*, std::weak_ptr<const juce::Image>> cache;
    static juce::CriticalSection lock;

    const juce::ScopedLock hold (lock);
    std::vector<std::shared_ptr<const juce::Image>> strips (sources.size());

    // Strips without a live copy are built; the same colour data asked for twice is built once.
    std::vector<size_t> missing;
    for (size_t i = 0; i < sources.size(); ++i)
    {
        if (auto live = cache[sources[i].colourData].lock())
            strips[i] = live;
        else if (std::none_of (missing.begin(), missing.end(),
                               [&] (size_t m) { return sources[m].colourData == sources[i].colourData; }))
            missing.push_back (i);
    }

    // Decoding is the slow part (the masks most of all): every picture of every missing strip is
    // decoded by two threads taking the next picture in turn, masks first.
    std::vector<CachedDecode> masks, colours;
    masks.reserve (missing.size());
    colours.reserve (missing.size());
    for (const auto i : missing)
    {
        const auto& source = sources[i];
        const bool usable = source.colourData != nullptr && source.alphaData != nullptr
                            && source.colourSize > 0 && source.alphaSize > 0;
        masks.emplace_back (usable ? source.alphaData : nullptr, usable ? source.alphaSize : 0);
        colours.emplace_back (usable ? source.colourData : nullptr, usable ? source.colourSize : 0);
    }
    std::vector<CachedDecode*> pictures;
    for (auto& m : masks)
        pictures.push_back (&m);
    for (auto& c : colours)
        pictures.push_back (&c);

    if (missing.empty())
        return strips;

    std::atomic<size_t> next { 0 };
    const auto decodeInTurn = [&]
    {
        for (auto k = next++; k < pictures.size(); k = next++)
            pictures[k]->decode();
    };
    runAlongside (decodeInTurn, decodeInTurn);

    for (size_t n = 0; n < missing.size(); ++n)
    {
        colours[n].publish();
        masks[n].publish();
        const auto i = missing[n];
        strips[i] = std::make_shared<const juce::Image> (composeFilmstrip (colours[n].image, masks[n].image));
        cache[sources[i].colourData] = strips[i];
    }

    // Repeats of a colour data address share the strip built for the first.
    for (size_t i = 0; i < sources.size(); ++i)
        if (strips[i] == nullptr)
            strips[i] = cache[sources[i].colourData].lock();
    return strips;
}

std::shared_ptr<const juce::Image> sharedFilmstrip (const void* colourData, int colourSize,
                                                    const void* alphaData, int alphaSize)
{
    return sharedFilmstrips ({ { colourData, colourSize, alphaData, alphaSize } }).front();
}
