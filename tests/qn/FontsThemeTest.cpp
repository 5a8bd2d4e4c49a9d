// The kit's typefaces and its contrast rule for accent colours.

#include "qn/Fonts.h"
#include "qn/StripTheme.h"

#include <gtest/gtest.h>

using qn::StripTheme;
namespace fonts = qn::fonts;

namespace
{
double contrastOnBackground (juce::Colour c)
{
    return (StripTheme::relativeLuminance (c) + 0.05) / (StripTheme::relativeLuminance (juce::Colour (StripTheme::background)) + 0.05);
}
} // namespace

TEST (ReadableOnDark, ColoursTooDarkToLiftGiveTheDefaultAccent)
{
    // Luminance below 0.02, whatever the alpha.
    for (juce::uint32 argb : { 0xFF000000u, 0xFF1C1C1Eu, 0xFF202020u, 0xFF3A0000u, 0x00101010u, 0xFF00001Fu })
        EXPECT_EQ (StripTheme::readableOnDark (juce::Colour (argb)).getARGB(), 0xFFC8A96Eu) << std::hex << argb;
}

TEST (ReadableOnDark, ReadableColoursComeBackUnchanged)
{
    for (juce::uint32 argb : { 0xFFE49631u, 0xFFF2EFE8u, 0xFFC8A96Eu, 0x40E49631u, 0xFFFFFFFFu })
        EXPECT_EQ (StripTheme::readableOnDark (juce::Colour (argb)).getARGB(), argb) << std::hex << argb;
}

TEST (ReadableOnDark, DarkSaturatedColoursAreLiftedJustEnoughTowardWhite)
{
    // The blends tried, accumulated in single precision as the rule does: 0.04 ... 0.96.
    std::vector<float> blends;
    for (float t = 0.04f; ! (t > 1.0f); t += 0.04f)
        blends.push_back (t);
    ASSERT_EQ (blends.size(), 24u);

    for (juce::uint32 argb : { 0xFF5A0000u, 0xFF0000FFu, 0xFF4B1E00u, 0xFF6B6965u, 0x80A00000u })
    {
        const juce::Colour input (argb);
        SCOPED_TRACE (input.toDisplayString (true));
        ASSERT_GE (StripTheme::relativeLuminance (input), 0.02);
        ASSERT_LT (contrastOnBackground (input), 4.5);

        const auto result = StripTheme::readableOnDark (input);
        EXPECT_GE (contrastOnBackground (result), 4.5);

        // The result is the first blend from the input (not from an earlier blend) that is readable.
        size_t chosen = blends.size();
        for (size_t k = 0; k < blends.size(); ++k)
            if (input.interpolatedWith (juce::Colours::white, blends[k]) == result)
                chosen = k;

        ASSERT_LT (chosen, blends.size()) << "not one of the 0.04-step blends";
        for (size_t k = 0; k < chosen; ++k)
            EXPECT_LT (contrastOnBackground (input.interpolatedWith (juce::Colours::white, blends[k])), 4.5);

        // JUCE's blend carries the alpha along toward opaque white.
        EXPECT_GE (result.getAlpha(), input.getAlpha());
    }
}

TEST (Fonts, TheFourFacesComeFromTheEmbeddedFonts)
{
    juce::SharedResourcePointer<fonts::Holder> holder;

    const struct
    {
        fonts::Face face;
        const char* family;
    } faces[] = { { fonts::Face::mono, "IBM Plex Mono" },
                  { fonts::Face::monoSemiBold, "IBM Plex Mono" },
                  { fonts::Face::sans, "Inter" },
                  { fonts::Face::display, "Space Grotesk" } };

    for (const auto& f : faces)
    {
        SCOPED_TRACE (f.family);
        auto typeface = holder->getTypeface (f.face);
        ASSERT_NE (typeface, nullptr);
        EXPECT_TRUE (typeface->getName().startsWith (f.family)) << typeface->getName();

        const auto font = fonts::get (f.face, 12.5f);
        EXPECT_EQ (font.getTypefacePtr(), typeface);
        EXPECT_FLOAT_EQ (font.getHeight(), 12.5f);
    }
}

TEST (Fonts, TypefacesLoadOncePerHolderLifetime)
{
    {
        juce::SharedResourcePointer<fonts::Holder> keepLoaded;
        EXPECT_EQ (fonts::get (fonts::Face::mono, 10.0f).getTypefacePtr(), fonts::get (fonts::Face::mono, 14.0f).getTypefacePtr());
    }

    // With no holder alive, each call builds a new holder and loads the typefaces anew.
    EXPECT_NE (fonts::get (fonts::Face::mono, 10.0f).getTypefacePtr(), fonts::get (fonts::Face::mono, 10.0f).getTypefacePtr());
}

TEST (Fonts, TextWidthIsTheGlyphBoundsOnOneLineWithWhitespace)
{
    juce::SharedResourcePointer<fonts::Holder> holder;
    const auto font = fonts::get (fonts::Face::mono, 12.0f);

    const float spaces = fonts::textWidth (font, "   ");
    EXPECT_GT (spaces, 0.0f);
    EXPECT_NEAR (fonts::textWidth (font, "AB   "), fonts::textWidth (font, "AB") + spaces, 0.6f);
    // One line without a width limit, however long.
    const juce::String longText = juce::String::repeatedString ("W", 200);
    EXPECT_GT (fonts::textWidth (font, longText), 100.0f * fonts::textWidth (font, "W"));
    EXPECT_EQ (fonts::textWidth (font, {}), 0.0f);
}

TEST (Fonts, StripFontNameIsTheEmbeddedMonospacedFamily)
{
    juce::SharedResourcePointer<fonts::Holder> holder;
    EXPECT_EQ (qn::getStripFontName(), "IBM Plex Mono");
    EXPECT_EQ (qn::getStripFontName(), qn::getStripFontName());

    // The overlays ask for the family by name; while the typefaces are loaded it resolves to them.
    const juce::Font byName (juce::FontOptions (qn::getStripFontName(), 13.0f, juce::Font::plain));
    ASSERT_NE (byName.getTypefacePtr(), nullptr);
    EXPECT_EQ (byName.getTypefacePtr()->getName(), "IBM Plex Mono");
}
