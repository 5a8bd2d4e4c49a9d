/*
 * These tests check the embedded artwork. The BinaryData table must list the fourteen pictures in
 * the order of the pictures table, and each picture must decode to its stated width and height.
 * The header checks read raw bytes at the fixed offsets of the PNG and JPEG layouts: PNGs must be
 * 8-bit and non-interlaced with the stated colour type, and JPEGs baseline with 8-bit samples and
 * three components. The RGBA pictures must have clear corners and a largely opaque interior. Both
 * knob strips are composed through sharedFilmstrip and drawn through SpriteKnobLNF, whose last
 * frame must match the strip without scaling.
 */
#include "ArtworkResources.h"
#include "BinaryData.h"
#include "editor/ControlLooks.h"
#include "editor/FilmstripCache.h"
#include <gtest/gtest.h>

namespace
{
enum class Format { jpegRgb, pngGrey, pngRgba };

struct Picture
{
    const char* file;
    int width, height;
    Format format;
};

// The order here must match the resource order, and each knob's colour and mask entries share one
// size: 25452 = 101 frames of 252 pixels.
const Picture pictures[] = {
    { "pannello_kelvane.jpg", 1363, 1056, Format::jpegRgb },
    { "pot_red.jpg", 25452, 252, Format::jpegRgb },
    { "pot_red_a.png", 25452, 252, Format::pngGrey },
    { "pot_orange.jpg", 25452, 252, Format::jpegRgb },
    { "pot_orange_a.png", 25452, 252, Format::pngGrey },
    { "fader_cap.png", 200, 200, Format::pngRgba },
    { "switch_small_off.png", 155, 46, Format::pngRgba },
    { "switch_small_on.png", 155, 46, Format::pngRgba },
    { "switch_drive_clean.png", 120, 235, Format::pngRgba },
    { "switch_drive_hot.png", 120, 235, Format::pngRgba },
    { "switch_auto_off.png", 115, 235, Format::pngRgba },
    { "switch_auto_on.png", 115, 235, Format::pngRgba },
    { "switch_bypass_off.png", 147, 192, Format::pngRgba },
    { "switch_bypass_on.png", 147, 192, Format::pngRgba },
};

// PNG: 8-bit depth, the colour type, not interlaced (from the IHDR chunk).
void expectPngHeader (const artwork::Resource& r, int colourType, const char* file)
{
    // The minimum is 8 signature bytes plus the IHDR chunk's 4-byte length, 4-byte type, 13 data
    // bytes and 4-byte CRC, giving 33 bytes.
    ASSERT_GT (r.size, 33) << file;
    const auto* b = static_cast<const juce::uint8*> (r.data);
    // The chunk type follows the 8-byte signature and 4-byte length; width and height then take
    // bytes 16 to 23, so depth, colour type and interlace sit at 24, 25 and 28.
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) b + 12, 4), "IHDR") << file;
    EXPECT_EQ (b[24], 8) << file << ": bit depth";
    EXPECT_EQ (b[25], colourType) << file << ": colour type";
    EXPECT_EQ (b[28], 0) << file << ": interlace";
}

// JPEG: a baseline frame (SOF0) of 8-bit samples with three components.
void expectBaselineRgbJpeg (const artwork::Resource& r, const char* file)
{
    const auto* b = static_cast<const juce::uint8*> (r.data);
    // Every JPEG starts with the start-of-image marker FF D8, and segments follow from offset 2.
    ASSERT_TRUE (r.size > 4 && b[0] == 0xFF && b[1] == 0xD8) << file;
    // The loop stops while at least ten bytes remain from i, so reading b[i + 9] never passes the
    // end of the data.
    for (int i = 2; i + 9 < r.size;)
    {
        ASSERT_EQ (b[i], 0xFF) << file << ": marker expected at " << i;
        const int marker = b[i + 1];
        // The big-endian segment length counts its own two bytes but not the two marker bytes,
        // which is why the step below is 2 + length.
        const int length = (b[i + 2] << 8) | b[i + 3];
        // C1 to CF are the other frame types, except C4, C8 and CC, which are not frame headers
        // and are skipped.
        if (marker >= 0xC1 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            FAIL() << file << ": not a baseline JPEG (SOF" << (marker - 0xC0) << ")";
        if (marker == 0xC0)
        {
            // In a frame header, the precision byte comes right after the length, and the
            // component count comes after the 2-byte height and 2-byte width.
            EXPECT_EQ (b[i + 4], 8) << file << ": sample precision";
            EXPECT_EQ (b[i + 9], 3) << file << ": components";
            return;
        }
        i += 2 + length;
    }
    // Reaching the end without a C0 segment means the walk never found a frame.
    FAIL() << file << ": no frame header";
}
} // namespace

TEST (EmbeddedPictures, TableHoldsEveryPictureInOrder)
{
    // Only the first fourteen entries are checked, so the table may hold further resources after
    // them.
    ASSERT_GE (BinaryData::namedResourceListSize, 14);
    for (int i = 0; i < 14; ++i)
    {
        EXPECT_STREQ (BinaryData::originalFilenames[i], pictures[i].file);
        // Resource names are the file names with the dot replaced by an underscore, as in
        // pot_red_jpg.
        EXPECT_EQ (juce::String (BinaryData::namedResourceList[i]),
                   juce::String (pictures[i].file).replaceCharacter ('.', '_'));
    }
    int size = 0;
    EXPECT_EQ (BinaryData::pot_red_jpg, BinaryData::getNamedResource ("pot_red_jpg", size));
    EXPECT_EQ (size, BinaryData::pot_red_jpgSize);
}

TEST (EmbeddedPictures, DecodeToTheirSizesAndFormats)
{
    for (const auto& p : pictures)
    {
        const auto resource = artwork::find (p.file);
        ASSERT_NE (resource.data, nullptr) << p.file;
        switch (p.format)
        {
            case Format::jpegRgb: expectBaselineRgbJpeg (resource, p.file); break;
            case Format::pngGrey: expectPngHeader (resource, 0, p.file); break;
            case Format::pngRgba: expectPngHeader (resource, 6, p.file); break;
        }

        // Decoding goes through ImageCache, which is how the editor loads these pictures.
        const auto image = juce::ImageCache::getFromMemory (resource.data, resource.size);
        ASSERT_TRUE (image.isValid()) << p.file;
        EXPECT_EQ (image.getWidth(), p.width) << p.file;
        EXPECT_EQ (image.getHeight(), p.height) << p.file;
    }
}

// This runs over every RGBA entry, the fader cap included, and reads each through artwork::decode.
TEST (EmbeddedPictures, SwitchPicturesHaveTransparentSurroundings)
{
    for (const auto& p : pictures)
    {
        if (p.format != Format::pngRgba)
            continue;
        const auto image = artwork::decode (p.file);
        ASSERT_TRUE (image.isValid()) << p.file;
        for (auto [x, y] : { std::pair { 0, 0 }, { p.width - 1, 0 }, { 0, p.height - 1 }, { p.width - 1, p.height - 1 } })
            EXPECT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << p.file << " corner " << x << "," << y;
        // ... and something opaque in the middle of the hardware.
        int opaque = 0;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                opaque += image.getPixelAt (x, y).getAlpha() == 255 ? 1 : 0;
        // More than a twentieth of the pixels must be fully opaque, for example over 2000 of the
        // fader cap's 40000.
        EXPECT_GT (opaque, p.width * p.height / 20) << p.file;
    }
}

TEST (EmbeddedPictures, BothKnobStripsComposeAndFrameHundredIsTheLastSquare)
{
    for (auto [colour, alpha] : { std::pair { "pot_red.jpg", "pot_red_a.png" }, { "pot_orange.jpg", "pot_orange_a.png" } })
    {
        const auto c = artwork::find (colour);
        const auto a = artwork::find (alpha);
        const auto strip = sharedFilmstrip (c.data, c.size, a.data, a.size);
        ASSERT_NE (strip, nullptr);
        ASSERT_TRUE (strip->isValid()) << colour;
        EXPECT_EQ (strip->getWidth(), 25452);
        EXPECT_EQ (strip->getHeight(), 252);

        // Every frame shows the knob in its middle, and its corners are clear.
        for (int k = 0; k < 101; k += 10)
        {
            // Frame k starts at x = 252 * k, so its centre is at 252 * k + 126; k runs 0, 10, …
            // 100, eleven frames.
            EXPECT_EQ (strip->getPixelAt (252 * k + 126, 126).getAlpha(), 255) << colour << " frame " << k;
            EXPECT_EQ (strip->getPixelAt (252 * k + 1, 1).getAlpha(), 0) << colour << " frame " << k;
        }

        // A knob at value 1 draws pixels 25200..25451 of the strip, unscaled.
        SpriteKnobLNF look;
        look.filmstrip = strip;
        juce::Slider knob (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
        knob.setRange (0.0, 1.0);
        knob.setValue (1.0);
        knob.setLookAndFeel (&look);
        knob.setBounds (0, 0, 252, 252);
        // A scale of 1.0 takes the snapshot at one pixel per unit, so it can be compared with
        // strip pixels directly.
        const auto drawn = knob.createComponentSnapshot (knob.getLocalBounds(), true, 1.0f);
        // Value 1 selects frame 100, which starts at 100 * 252 = 25200.
        const auto last = strip->getClippedImage ({ 25200, 0, 252, 252 });
        int worst = 0;
        for (int y = 0; y < 252; y += 3)
            for (int x = 0; x < 252; x += 3)
            {
                const auto p = drawn.getPixelAt (x, y), q = last.getPixelAt (x, y);
                // The red difference is compared premultiplied by alpha and scaled back by 255, so
                // colour under transparent pixels does not count.
                worst = std::max ({ worst, std::abs (p.getAlpha() - q.getAlpha()),
                                    std::abs (p.getRed() * p.getAlpha() - q.getRed() * q.getAlpha()) / 255 });
            }
        // Every third pixel in each direction is sampled, 84 by 84 points, and no alpha or
        // weighted red may differ by more than 2.
        EXPECT_LE (worst, 2) << colour;
        knob.setLookAndFeel (nullptr);
    }
}
