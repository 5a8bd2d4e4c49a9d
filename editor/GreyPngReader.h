#pragma once
#include <juce_graphics/juce_graphics.h>
#include <optional>

// A fast reader for one kind of PNG: 8-bit greyscale, not interlaced, without transparency (the
// knob strips' alpha masks, 6.4 megapixels each). JUCE's general decoder expands such a file to
// four and then three bytes per pixel; this reader keeps one, which on the strips saves most of the
// time (chiefly that of touching fresh memory).
//
// The result is a single-channel image whose values are the file's grey levels: the grey level
// that juce::ImageFileFormat::loadFrom gives as each of red, green and blue of an RGB image. Any
// other file, and any file that is not perfectly formed (a bad checksum, missing or surplus image
// data, an unknown critical chunk), gives nullopt, so that the caller hands it to JUCE's decoder.
std::optional<juce::Image> readGreyPng (const void* data, size_t size);
