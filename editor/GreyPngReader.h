#pragma once
#include <juce_graphics/juce_graphics.h>
#include <optional>

// A fast reader for one kind of PNG: 8-bit greyscale, not interlaced, without transparency (the
// knob strips' alpha masks, 6.4 megapixels each, which JUCE's general decoder takes several times
// longer to read through four bytes per pixel).
//
// The result is what juce::ImageFileFormat::loadFrom gives for such a file: an RGB image with the
// grey level in all three components. Any other file, and any file that is not perfectly formed
// (a bad checksum, missing or surplus image data, an unknown critical chunk), gives nullopt, so
// that the caller hands it to JUCE's decoder and gets exactly JUCE's outcome.
std::optional<juce::Image> readGreyPng (const void* data, size_t size);
