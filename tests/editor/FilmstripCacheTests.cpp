/*
 * These tests check the filmstrip cache. A colour PNG and a grey mask PNG are combined into an
 * ARGB strip whose alpha is the mask's grey. Equal inputs give one shared strip, which lives only
 * as long as some caller holds it. Inputs that cannot be composed still give a shared, invalid
 * image, and concurrent callers get the same strip. StripPictures builds the encoded inputs that
 * each test hands to sharedFilmstrip or loadKnobLook, and composeFilmstrip is also called directly
 * to compare its RGB and ARGB input paths.
 */
#include "editor/ControlLooks.h"
#include "editor/FilmstripCache.h"
#include <gtest/gtest.h>
#include <thread>

namespace
{
// Encodes the image as PNG in memory, so the cache under test receives bytes in the same form as
// the embedded resources.
juce::MemoryBlock encodePng (const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

// A small colour strip and a greyscale mask of the same size, encoded as the resources are.
struct StripPictures
{
    // The defaults build a 12 by 4 strip and a mask of the same width; passing a different
    // maskWidth gives the mismatched pair used by the bad-picture test.
    StripPictures (int width = 12, int height = 4, int maskWidth = 12)
    {
        // The image cache keys decoded pictures by data address, which a test's freed buffers
        // may share with earlier ones.
        juce::ImageCache::releaseUnusedImages();
        // Red falls with x and blue rises with y, so each pixel's colour says where it came from;
        // for width 600 the uint8 cast wraps 200 - x modulo 256.
        juce::Image colour (juce::Image::RGB, width, height, true);
        juce::Image mask (juce::Image::RGB, maskWidth, height, true);
        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
                colour.setPixelAt (x, y, juce::Colour ((juce::uint8) (200 - x), (juce::uint8) 100, (juce::uint8) (50 + y)));
            for (int x = 0; x < maskWidth; ++x)
                mask.setPixelAt (x, y, juce::Colour::greyLevel ((float) x / (float) (maskWidth - 1)));
        }
        colourData = encodePng (colour);
        alphaData = encodePng (mask);
    }

    // Passes both encoded buffers with their sizes narrowed to int, which is the form the embedded
    // resources use.
    std::shared_ptr<const juce::Image> share() const
    {
        return sharedFilmstrip (colourData.getData(), (int) colourData.getSize(),
                                alphaData.getData(), (int) alphaData.getSize());
    }

    juce::MemoryBlock colourData, alphaData;
};
} // namespace

TEST (FilmstripCache, ComposesColourWithTheMaskGreyAsOpacity)
{
    const StripPictures pictures;
    const auto strip = pictures.share();
    ASSERT_NE (strip, nullptr);
    ASSERT_TRUE (strip->isValid());
    EXPECT_EQ (strip->getFormat(), juce::Image::ARGB);
    EXPECT_EQ (strip->getWidth(), 12);
    EXPECT_EQ (strip->getHeight(), 4);

    // Mask grey 0 at column 0 gives a fully transparent pixel.
    EXPECT_EQ (strip->getPixelAt (0, 0).getAlpha(), 0);
    // Column 11 has mask grey 1.0, so alpha is 255 and the colour is unchanged: red 200 - 11 =
    // 189, green 100, blue 50 + 3 = 53.
    EXPECT_EQ (strip->getPixelAt (11, 3), juce::Colour ((juce::uint8) 189, 100, 53, (juce::uint8) 255));
    const auto half = strip->getPixelAt (6, 2); // mask grey 139: stored premultiplied, read back close
    EXPECT_EQ (half.getAlpha(), 139);
    // Column 6 has red 200 - 6 = 194 and row 2 has blue 50 + 2 = 52; storing them premultiplied by
    // alpha 139 and reading them back can move each by a unit or two.
    EXPECT_NEAR (half.getRed(), 194, 2);
    EXPECT_NEAR (half.getBlue(), 52, 2);
}

// Two looks loaded from the same bytes must point at one image, and the cache must not be what
// keeps it alive.
TEST (FilmstripCache, TwoLooksShareOneStripUntilBothReleaseIt)
{
    const StripPictures pictures;
    SpriteKnobLNF first, second;
    loadKnobLook (first, pictures.colourData.getData(), (int) pictures.colourData.getSize(),
                  pictures.alphaData.getData(), (int) pictures.alphaData.getSize());
    loadKnobLook (second, pictures.colourData.getData(), (int) pictures.colourData.getSize(),
                  pictures.alphaData.getData(), (int) pictures.alphaData.getSize());

    ASSERT_NE (first.filmstrip, nullptr);
    EXPECT_EQ (first.filmstrip, second.filmstrip);
    // The look's frame size and count are fixed at 252 by 252 and 101 frames, whatever the size of
    // the picture it was given.
    EXPECT_EQ (first.frameWidth, 252);
    EXPECT_EQ (first.frameHeight, 252);
    EXPECT_EQ (first.numFrames, 101);

    std::weak_ptr<const juce::Image> watch = first.filmstrip;
    first.filmstrip.reset();
    EXPECT_FALSE (watch.expired()) << "still held by the second look";
    second.filmstrip.reset();
    // The strip expires only once every look has dropped it, so the cache can hold at most a weak
    // reference.
    EXPECT_TRUE (watch.expired()) << "the cache must not keep the strip alive";

    const auto rebuilt = pictures.share();
    ASSERT_NE (rebuilt, nullptr);
    EXPECT_TRUE (rebuilt->isValid());
    // A count of one after rebuilding shows the cache kept no strong reference to the new strip
    // either.
    EXPECT_EQ (rebuilt.use_count(), 1);
}

TEST (FilmstripCache, BadPicturesGiveAnInvalidStripThatIsStillShared)
{
    // A mask 10 wide against a colour picture 12 wide cannot be composed.
    const StripPictures mismatched (12, 4, 10);
    const auto a = mismatched.share();
    ASSERT_NE (a, nullptr);
    EXPECT_FALSE (a->isValid());
    // The failed result is cached like a good one: the second call returns the same pointer rather
    // than trying again.
    EXPECT_EQ (mismatched.share(), a);

    const char garbage[] = "not a picture at all";
    const StripPictures good;
    // Undecodable colour bytes next to a valid mask still give a non-null, invalid image.
    const auto b = sharedFilmstrip (garbage, (int) sizeof (garbage), good.alphaData.getData(), (int) good.alphaData.getSize());
    ASSERT_NE (b, nullptr);
    EXPECT_FALSE (b->isValid());

    // Null data with zero size gives an invalid image, not a null pointer.
    const auto c = sharedFilmstrip (nullptr, 0, nullptr, 0);
    ASSERT_NE (c, nullptr);
    EXPECT_FALSE (c->isValid());

    // A knob whose strip is invalid draws nothing.
    SpriteKnobLNF look;
    look.filmstrip = a;
    juce::Slider knob (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
    knob.setLookAndFeel (&look);
    knob.setBounds (0, 0, 20, 20);
    // Transparent alpha at the centre of the 20 by 20 snapshot means the look drew nothing from
    // the invalid strip.
    EXPECT_EQ (knob.createComponentSnapshot (knob.getLocalBounds()).getPixelAt (10, 10).getAlpha(), 0);
    knob.setLookAndFeel (nullptr);
}

TEST (FilmstripCache, ConcurrentCallersBuildOneStrip)
{
    // A 600 by 40 strip takes longer to build than the default, so the four calls are more likely
    // to overlap.
    const StripPictures pictures (600, 40, 600);
    std::shared_ptr<const juce::Image> results[4];
    std::vector<std::thread> threads;
    for (auto& r : results)
        threads.emplace_back ([&r, &pictures] { r = pictures.share(); });
    for (auto& t : threads)
        t.join();

    for (const auto& r : results)
    {
        ASSERT_NE (r, nullptr);
        // Every thread must receive the very same pointer, which means only one strip was built or
        // kept.
        EXPECT_EQ (r, results[0]);
    }
    EXPECT_TRUE (results[0]->isValid());
}

TEST (FilmstripCache, DirectRgbCompositionMatchesThePerPixelColourPath)
{
    // Decoded pictures arrive as RGB and take the direct path; the same pictures in ARGB take the
    // general per-pixel path. Every composed pixel must be the same.
    juce::Image colour (juce::Image::RGB, 61, 5, false), mask (juce::Image::RGB, 61, 5, false);
    // The fixed seed makes the random pixels, and so any failing coordinate, the same on every
    // run.
    juce::Random random (7);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 61; ++x)
        {
            // The random 32-bit value includes an alpha byte, so alpha is forced to 255 to keep
            // the colour picture opaque like a decoded JPEG.
            colour.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt()).withAlpha ((juce::uint8) 255));
            const auto grey = (juce::uint8) random.nextInt (256);
            mask.setPixelAt (x, y, juce::Colour (grey, grey, grey));
        }
    const auto direct = composeFilmstrip (colour, mask);
    // The ARGB conversions feed the same pixels through the per-pixel path, while the RGB
    // originals take the direct path.
    const auto general = composeFilmstrip (colour.convertedToFormat (juce::Image::ARGB), mask.convertedToFormat (juce::Image::ARGB));
    ASSERT_TRUE (direct.isValid());
    ASSERT_TRUE (general.isValid());
    const juce::Image::BitmapData a (direct, juce::Image::BitmapData::readOnly), b (general, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 61; ++x)
            ASSERT_EQ (reinterpret_cast<const juce::PixelARGB*> (a.getPixelPointer (x, y))->getNativeARGB(),
                       reinterpret_cast<const juce::PixelARGB*> (b.getPixelPointer (x, y))->getNativeARGB())
                << x << ", " << y;
}
