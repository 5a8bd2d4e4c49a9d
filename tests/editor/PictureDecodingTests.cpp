#include "BinaryData.h"
#include "editor/FilmstripCache.h"
#include "editor/GreyPngReader.h"
#include "editor/PictureDecoding.h"
#include <gtest/gtest.h>

namespace
{
juce::MemoryBlock resource (const char* name)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource (juce::String (name).replaceCharacter ('.', '_').toRawUTF8(), size);
    return { data, (size_t) size };
}

void expectSamePixels (const juce::Image& a, const juce::Image& b)
{
    ASSERT_EQ (a.isValid(), b.isValid());
    if (! a.isValid())
        return;
    ASSERT_EQ (a.getFormat(), b.getFormat());
    ASSERT_EQ (a.getBounds(), b.getBounds());
    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly), pb (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        ASSERT_EQ (std::memcmp (pa.getLinePointer (y), pb.getLinePointer (y), (size_t) (a.getWidth() * pa.pixelStride)), 0)
            << "row " << y;
}
} // namespace

// The knob masks (every PNG row filter occurs in them) give the grey levels JUCE's decoder gives,
// one byte per pixel, and compose into the same strips.
TEST (GreyPngReader, ReadsTheKnobMasksAsJuceDoes)
{
    for (const auto* name : { "pot_red_a.png", "pot_orange_a.png" })
    {
        SCOPED_TRACE (name);
        const auto png = resource (name);
        const auto fast = readGreyPng (png.getData(), png.getSize());
        ASSERT_TRUE (fast.has_value());
        const auto juceRgb = juce::ImageFileFormat::loadFrom (png.getData(), png.getSize());
        ASSERT_EQ (fast->getFormat(), juce::Image::SingleChannel);
        ASSERT_EQ (fast->getBounds(), juceRgb.getBounds());

        const juce::Image::BitmapData grey (*fast, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData rgb (juceRgb, juce::Image::BitmapData::readOnly);
        int differences = 0;
        for (int y = 0; y < grey.height; ++y)
            for (int x = 0; x < grey.width; ++x)
            {
                const auto* p = reinterpret_cast<const juce::PixelRGB*> (rgb.getPixelPointer (x, y));
                const auto g = *grey.getPixelPointer (x, y);
                differences += (p->getRed() != g || p->getGreen() != g || p->getBlue() != g) ? 1 : 0;
            }
        EXPECT_EQ (differences, 0);
    }

    // A mask given either way composes into the same strip (the colour picture is a small crop).
    const auto colourJpeg = resource ("pot_red.jpg");
    const auto colour = juce::ImageFileFormat::loadFrom (colourJpeg.getData(), colourJpeg.getSize()).getClippedImage ({ 0, 0, 600, 252 });
    const auto png = resource ("pot_red_a.png");
    const auto grey = readGreyPng (png.getData(), png.getSize())->getClippedImage ({ 0, 0, 600, 252 });
    const auto rgb = juce::ImageFileFormat::loadFrom (png.getData(), png.getSize()).getClippedImage ({ 0, 0, 600, 252 });
    expectSamePixels (composeFilmstrip (colour, grey), composeFilmstrip (colour, rgb));
    expectSamePixels (composeFilmstrip (colour.convertedToFormat (juce::Image::ARGB), grey),
                      composeFilmstrip (colour, rgb));
}

// Anything but a perfect 8-bit greyscale PNG is left to JUCE's decoder, and decodePicture then
// gives what JUCE gives. (Damaged PNGs are only checked on this side: JUCE's reader, built on the
// system's libpng here, does not survive its own error handling on them. The embedded pictures are
// fixed and checked by the resource tests, so the editor never hands it one.)
TEST (GreyPngReader, LeavesEverythingElseToJuce)
{
    const auto mask = resource ("pot_red_a.png");
    const auto bytes = [&] { return juce::MemoryBlock (mask); };
    const auto withByte = [&] (size_t at, juce::uint8 value) { auto b = bytes(); b[at] = (char) value; return b; };
    const auto truncated = [&] (size_t n) { return juce::MemoryBlock (mask.getData(), n); };
    auto trailing = bytes();
    trailing.append ("x", 1);

    const struct
    {
        const char* what;
        juce::MemoryBlock data;
        bool damagedPng;
    } cases[] = {
        { "an RGBA picture", resource ("fader_cap.png"), false },
        { "a JPEG", resource ("pannello_kelvane.jpg"), false },
        { "nothing", {}, false },
        { "text", juce::MemoryBlock ("not a picture", 13), false },
        { "the signature alone", truncated (8), true },
        { "cut inside the image data", truncated (mask.getSize() / 2), true },
        { "cut before IEND", truncated (mask.getSize() - 12), true },
        { "a byte after IEND", trailing, true },
        { "a changed pixel byte (checksum)", withByte (2000, (juce::uint8) (mask[2000] ^ 0x40)), true },
        { "a changed header width (checksum)", withByte (19, (juce::uint8) (mask[19] ^ 1)), true },
        { "colour type 2 (checksum)", withByte (25, 2), true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_FALSE (readGreyPng (c.data.getData(), c.data.getSize()).has_value());
        if (! c.damagedPng)
            expectSamePixels (decodePicture (c.data.getData(), c.data.getSize()),
                              juce::ImageFileFormat::loadFrom (c.data.getData(), c.data.getSize()));
    }
    EXPECT_FALSE (readGreyPng (nullptr, 100).has_value());
}

// After the warm-up the image cache hands out the very pictures decoded (no second decoding);
// pictures that do not decode are left out, and a repeated or already cached picture is fine.
TEST (PictureDecoding, WarmsTheImageCacheForGetFromMemory)
{
    juce::ImageCache::releaseUnusedImages();
    int maskSize = 0, capSize = 0;
    const auto* maskData = BinaryData::getNamedResource ("pot_orange_a_png", maskSize);
    const auto* capData = BinaryData::getNamedResource ("fader_cap_png", capSize);
    const auto cachedCap = juce::ImageCache::getFromMemory (capData, capSize);
    const char garbage[] = "garbage";

    decodeIntoImageCache ({ { maskData, maskSize }, { capData, capSize }, { garbage, (int) sizeof (garbage) },
                            { maskData, maskSize }, { nullptr, 0 } });

    const auto mask = juce::ImageCache::getFromHashCode ((juce::int64) (juce::pointer_sized_int) maskData);
    ASSERT_TRUE (mask.isValid());
    EXPECT_EQ (juce::ImageCache::getFromMemory (maskData, maskSize), mask);
    expectSamePixels (mask, *readGreyPng (maskData, (size_t) maskSize));
    EXPECT_EQ (juce::ImageCache::getFromMemory (capData, capSize), cachedCap);
    EXPECT_TRUE (juce::ImageCache::getFromHashCode ((juce::int64) (juce::pointer_sized_int) garbage).isNull());
}
