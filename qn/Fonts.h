#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace qn
{
namespace fonts
{

// The kit's four embedded typefaces, in the order of their resources.
enum class Face {
    mono = 0,
    monoSemiBold = 1,
    sans = 2,
    display = 3
};

// Loads the four typefaces from the embedded font table. Shared by the whole process through
// juce::SharedResourcePointer<Holder>: components that draw with the kit's fonts keep one so the
// typefaces load once while they exist.
class Holder
{
public:
    Holder();

    // The typeface of a face, or null when its data could not be turned into a typeface.
    juce::Typeface::Ptr getTypeface (Face face) const;

private:
    std::array<juce::Typeface::Ptr, 4> typefaces;

    JUCE_DECLARE_NON_COPYABLE (Holder)
};

// Where a Holder reads a font file's bytes by resource name ("IBMPlexMonoRegular_ttf"): the
// embedded font table unless replaced; null data means the file is missing. Replacing the source
// (null restores the table) affects Holders built afterwards; it lets missing fonts be exercised.
using FontDataSource = const char* (*) (const char* resourceName, int& size);
void setFontDataSource (FontDataSource source) noexcept;

// A font of the given face and height in pixels; the same family from the system if the embedded
// typeface is unavailable.
juce::Font get (Face face, float height);

// The width of a text in a font as the kit measures it everywhere: the bounding box of its glyphs
// laid out on one line without a width limit, whitespace included.
float textWidth (const juce::Font& font, const juce::String& text);

} // namespace fonts

// The monospaced family for the save and delete boxes, decided once per process.
juce::String getStripFontName();

} // namespace qn
