/*
 * Loads the kit's four embedded typefaces into a shared Holder and hands out fonts from them. When
 * a typeface is missing, it falls back to the same family by name from the system. Font bytes come
 * from a replaceable function pointer kept in an atomic, and it is read only while a Holder is
 * being built. getStripFontName separately asks the system which monospaced family to use, once
 * per process.
 */
#include "qn/Fonts.h"

#include "QNCommonFontsData.h"

#include <atomic>

namespace qn
{
namespace fonts
{
namespace
{
// Null selects the compiled-in font table. The atomic makes setting it from one thread while
// another builds a Holder free of a data race.
std::atomic<FontDataSource> fontDataSource { nullptr };

const char* fontData (const char* resourceName, int& size)
{
    const auto source = fontDataSource.load();
    return source != nullptr ? source (resourceName, size) : QNCommonFontsData::getNamedResource (resourceName, size);
}
} // namespace

void setFontDataSource (FontDataSource source) noexcept
{
    fontDataSource.store (source);
}

Holder::Holder()
{
    const std::array<const char*, 4> resourceNames { "IBMPlexMonoRegular_ttf", "IBMPlexMonoSemiBold_ttf",
                                                     "InterRegular_ttf", "SpaceGroteskBold_ttf" };

    for (size_t i = 0; i < resourceNames.size(); ++i)
    {
        int size = 0;

        // Missing or empty data leaves the slot null, which get() turns into the system fallback.
        // Slot i is read back as Face value i, so the names must stay in enum order.
        if (auto* data = fontData (resourceNames[i], size); data != nullptr && size > 0)
            typefaces[i] = juce::Typeface::createSystemTypefaceFor (data, static_cast<size_t> (size));
    }
}

juce::Typeface::Ptr Holder::getTypeface (Face face) const
{
    const auto index = static_cast<size_t> (face);
    return index < typefaces.size() ? typefaces[index] : nullptr;
}

juce::Font get (Face face, float height)
{
    juce::SharedResourcePointer<Holder> holder;

    if (auto typeface = holder->getTypeface (face))
        return juce::Font (juce::FontOptions (typeface).withHeight (height));

    // Fallback by family name: monoSemiBold and display get the bold style, and mono or any
    // out-of-range face gets plain.
    switch (face)
    {
        case Face::monoSemiBold:
            return juce::Font (juce::FontOptions ("IBM Plex Mono", height, juce::Font::bold));
        case Face::sans:
            return juce::Font (juce::FontOptions ("Inter", height, juce::Font::plain));
        case Face::display:
            return juce::Font (juce::FontOptions ("Space Grotesk", height, juce::Font::bold));
        case Face::mono:
        default:
            return juce::Font (juce::FontOptions ("IBM Plex Mono", height, juce::Font::plain));
    }
}

float textWidth (const juce::Font& font, const juce::String& text)
{
    return juce::GlyphArrangement::getStringBounds (font, text).getWidth();
}

} // namespace fonts

juce::String getStripFontName()
{
    // Worked out by the first call and reused afterwards. If the system resolves the requested
    // family to a different typeface, the platform's default monospaced font is used instead.
    static const juce::String name = [] {
        const juce::Font probe (juce::FontOptions ("IBM Plex Mono", 11.0f, juce::Font::plain));
        return probe.getTypefaceName() == "IBM Plex Mono" ? juce::String ("IBM Plex Mono")
                                                          : juce::Font::getDefaultMonospacedFontName();
    }();

    return name;
}

} // namespace qn
