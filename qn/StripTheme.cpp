#include "qn/StripTheme.h"

#include <cmath>

namespace qn
{
namespace
{
double linearise (juce::uint8 channel)
{
    const double u = channel / 255.0;
    return u <= 0.03928 ? u / 12.92 : std::pow ((u + 0.055) / 1.055, 2.4);
}
} // namespace

double StripTheme::relativeLuminance (juce::Colour colour)
{
    return 0.2126 * linearise (colour.getRed())
           + 0.7152 * linearise (colour.getGreen())
           + 0.0722 * linearise (colour.getBlue());
}

juce::Colour StripTheme::readableOnDark (juce::Colour colour)
{
    if (relativeLuminance (colour) < 0.02)
        return juce::Colour (defaultAccent);

    const double backgroundLuminance = relativeLuminance (juce::Colour (background));
    auto current = colour;

    // The blend proportion accumulates in single precision: 0.04, 0.08, ... 0.96, and the sum
    // after 0.96 lands just above 1, which ends the search with the 0.96 blend.
    for (float t = 0.04f;; t += 0.04f)
    {
        const double contrast = (relativeLuminance (current) + 0.05) / (backgroundLuminance + 0.05);

        if (contrast >= 4.5 || t > 1.0f)
            return current;

        current = colour.interpolatedWith (juce::Colours::white, t);
    }
}

} // namespace qn
