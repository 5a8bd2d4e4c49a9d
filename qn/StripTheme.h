#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qn
{

// The kit's colours and its contrast rule for accent colours drawn on the dark background.
struct StripTheme
{
    static constexpr juce::uint32 background = 0xFF1C1C1E; // strip, menus, overlays; text on an accent fill
    static constexpr juce::uint32 textPrimary = 0xFFF2EFE8;
    static constexpr juce::uint32 textSecondary = 0xFFB0AEA6; // also the caret and section headers
    static constexpr juce::uint32 textMuted = 0xFF6B6965;     // also idle outlines
    static constexpr juce::uint32 separator = 0xFF3A3A3C;     // also disabled outlines
    static constexpr juce::uint32 textField = 0xFF2A2A2C;
    static constexpr juce::uint32 destructive = 0xFFD4654A;
    static constexpr juce::uint32 defaultAccent = 0xFFC8A96E; // menu and tour default; readableOnDark's fallback
    static constexpr juce::uint32 productAccent = 0xFFE49631;

    // A colour close to `colour` with a WCAG contrast of at least 4.5 against the background,
    // found by blending toward white in steps of 0.04; colours too dark to lift give defaultAccent.
    static juce::Colour readableOnDark (juce::Colour colour);

    // WCAG 2.0 relative luminance of the colour's red, green and blue (alpha ignored).
    static double relativeLuminance (juce::Colour colour);
};

} // namespace qn
