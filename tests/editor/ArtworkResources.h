#pragma once
#include <juce_graphics/juce_graphics.h>

// The embedded editor pictures as the tests use them: data, size and decoded image by file name.
namespace artwork
{
struct Resource
{
    const void* data = nullptr;
    int size = 0;
};

// The embedded resource for a file name such as "pot_red.jpg"; empty when not embedded.
Resource find (const char* fileName);

// The decoded picture for a file name; invalid when missing or undecodable.
juce::Image decode (const char* fileName);
} // namespace artwork
