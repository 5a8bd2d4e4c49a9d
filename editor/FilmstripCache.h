#pragma once
#include <juce_graphics/juce_graphics.h>
#include <memory>

// Knob film strips are large once decoded (25452 x 252 ARGB, about 25 MB each), so every editor
// in the process shares one composed copy per strip. The cache holds the strips only weakly: a
// strip lives while some look-and-feel holds it and is rebuilt by the next one after that.

// The film strip composed from an embedded colour JPEG and its greyscale alpha PNG, keyed by the
// address of the colour data. Never returns an empty pointer; the image it points to is invalid
// when either picture fails to decode or their sizes differ.
std::shared_ptr<const juce::Image> sharedFilmstrip (const void* colourData, int colourSize,
                                                    const void* alphaData, int alphaSize);

// Colour pixels of `colour` with the grey level of `alpha` as their opacity: its red component, or
// its value when it is a single-channel image. Invalid when either image is invalid or their sizes
// differ.
juce::Image composeFilmstrip (const juce::Image& colour, const juce::Image& alpha);
