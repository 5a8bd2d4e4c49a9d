// The generated resource tables: the four embedded fonts, the picture table (empty or not), the
// by-name lookups and the rules that turn file names into resource names.

#include "BinaryData.h"
#include "QNCommonFontsData.h"
#include "tools/embed/ResourceNaming.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstring>

namespace
{
// Reads the whole file into the block. The load result is not checked, so a file that cannot be
// read shows up as a byte mismatch in sameBytes.
juce::MemoryBlock fileBytes (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

// Null data always fails, even against an empty block. The sizes are compared first, so memcmp
// never reads past either buffer.
bool sameBytes (const char* data, int size, const juce::MemoryBlock& expected)
{
    return data != nullptr && size == (int) expected.getSize() && std::memcmp (data, expected.getData(), (size_t) size) == 0;
}

// Root of the source tree, taken from a build definition. The font and image files are looked up
// below it.
const juce::File sourceDir (KELVANE_SOURCE_DIR);
} // namespace

TEST (ResourceTables, FontTableHoldsTheFourFontFilesInOrder)
{
    const struct
    {
        const char* name;
        const char* fileName;
        const char* data;
        int size;
    } fonts[] = {
        { "IBMPlexMonoRegular_ttf", "IBMPlexMono-Regular.ttf", QNCommonFontsData::IBMPlexMonoRegular_ttf, QNCommonFontsData::IBMPlexMonoRegular_ttfSize },
        { "IBMPlexMonoSemiBold_ttf", "IBMPlexMono-SemiBold.ttf", QNCommonFontsData::IBMPlexMonoSemiBold_ttf, QNCommonFontsData::IBMPlexMonoSemiBold_ttfSize },
        { "InterRegular_ttf", "Inter-Regular.ttf", QNCommonFontsData::InterRegular_ttf, QNCommonFontsData::InterRegular_ttfSize },
        { "SpaceGroteskBold_ttf", "SpaceGrotesk-Bold.ttf", QNCommonFontsData::SpaceGroteskBold_ttf, QNCommonFontsData::SpaceGroteskBold_ttfSize },
    };

    // This is an assert rather than an expect, so the loop below never indexes past the end of the
    // generated lists.
    ASSERT_EQ (QNCommonFontsData::namedResourceListSize, 4);

    for (int i = 0; i < 4; ++i)
    {
        const auto& font = fonts[i];
        SCOPED_TRACE (font.name);
        const auto expected = fileBytes (sourceDir.getChildFile ("resources/fonts").getChildFile (font.fileName));

        // Entry i of both lists must match row i of the table, which fixes the order of the fonts
        // as well as their names.
        EXPECT_STREQ (QNCommonFontsData::namedResourceList[i], font.name);
        EXPECT_STREQ (QNCommonFontsData::originalFilenames[i], font.fileName);
        EXPECT_TRUE (sameBytes (font.data, font.size, expected));

        // Preset to -1 so that the check below proves the lookup wrote the size.
        int size = -1;
        // Compared as pointers: the lookup must return the very array that the named constant
        // refers to.
        EXPECT_EQ (QNCommonFontsData::getNamedResource (font.name, size), font.data);
        EXPECT_EQ (size, font.size);
        EXPECT_STREQ (QNCommonFontsData::getNamedResourceOriginalFilename (font.name), font.fileName);
    }
}

TEST (ResourceTables, UnknownNamesGiveNullAndZero)
{
    // Each near miss must fail: a missing suffix, the wrong case, a trailing space, or the file
    // name in place of the identifier. A null name must be handled too.
    const char* names[] = { nullptr, "", "unknown_ttf", "InterRegular", "interregular_ttf", "InterRegular_ttf ",
                            "IBMPlexMono-Regular.ttf" };

    for (auto* name : names)
    {
        // A null char pointer cannot be streamed, so it is traced as text.
        SCOPED_TRACE (name == nullptr ? "null" : name);

        // Any nonzero value works here; it shows that a miss clears the size.
        int size = 123;
        EXPECT_EQ (QNCommonFontsData::getNamedResource (name, size), nullptr);
        EXPECT_EQ (size, 0);
        EXPECT_EQ (QNCommonFontsData::getNamedResourceOriginalFilename (name), nullptr);

        size = 123;
        EXPECT_EQ (BinaryData::getNamedResource (name, size), nullptr);
        EXPECT_EQ (size, 0);
        EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename (name), nullptr);
    }
}

TEST (ResourceTables, PictureTableMatchesTheImageFiles)
{
    // The table may be empty while no pictures exist; each entry it has must be its file's bytes.
    const auto imagesDir = sourceDir.getChildFile ("resources/images");
    ASSERT_GE (BinaryData::namedResourceListSize, 0);

    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const char* name = BinaryData::namedResourceList[i];
        const char* fileName = BinaryData::originalFilenames[i];
        SCOPED_TRACE (name);

        int size = 0;
        const char* data = BinaryData::getNamedResource (name, size);
        // Entry i's bytes must equal the file that originalFilenames[i] names in resources/images.
        EXPECT_TRUE (sameBytes (data, size, fileBytes (imagesDir.getChildFile (fileName))));
        EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename (name), fileName);
    }
}

// From the cases: hyphens and brackets vanish, while spaces and the dot become underscores. A
// leading digit gets a leading underscore, int and getNamedResource get a trailing one, bytes
// above 0x7F are dropped, and a name with nothing usable becomes unknown.
TEST (ResourceNaming, FileNamesBecomeIdentifiers)
{
    const struct
    {
        const char* fileName;
        const char* identifier;
    } cases[] = {
        { "IBMPlexMono-Regular.ttf", "IBMPlexMonoRegular_ttf" },
        { "pannello_kelvane.jpg", "pannello_kelvane_jpg" },
        { "pot red (a).png", "pot_red_a_png" },
        { "3d.png", "_3d_png" },
        { "int", "int_" },
        { "getNamedResource", "getNamedResource_" },
        { "---", "unknown" },
        { "caf\xc3\xa9.png", "caf_png" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (kelvane::embed::identifierForFileName (c.fileName), c.identifier) << c.fileName;
}

TEST (ResourceNaming, RepeatedIdentifiersAreNumbered)
{
    // The first three all reduce to a_png. The first keeps that name, later ones get 2 and 3
    // appended, and b_png is unaffected.
    const auto ids = kelvane::embed::identifiersForFileNames ({ "a.png", "a_png", "a png", "b.png" });
    EXPECT_EQ (ids, (std::vector<std::string> { "a_png", "a_png2", "a_png3", "b_png" }));
}

TEST (ResourceNaming, HashIsTimes31PlusEachByteUnsigned)
{
    EXPECT_EQ (kelvane::embed::resourceNameHash (""), 0u);
    EXPECT_EQ (kelvane::embed::resourceNameHash ("a"), 97u);
    // 97 * 31 + 98 = 3105: the running value is multiplied by 31 before each byte is added.
    EXPECT_EQ (kelvane::embed::resourceNameHash ("ab"), 97u * 31u + 98u);
    // Bytes above 0x7F count as unsigned, and the sum wraps at 32 bits.
    EXPECT_EQ (kelvane::embed::resourceNameHash ("\xff"), 255u);
    // A full resource name pins the function on an input long enough for the 32-bit wrap to
    // matter.
    EXPECT_EQ (kelvane::embed::resourceNameHash ("IBMPlexMonoRegular_ttf"), 0x02b1f13du);
}
