#pragma once
#include "tools/render/AudioFileFormat.h"

// Writes an AIFF file (16/24-bit integer) or an AIFF-C file with 32-bit float samples ("fl32"),
// which JUCE has no writer for. The frame count is known up front, so the header is written once
// and the stream never seeks.
class AiffEncoder
{
public:
    AiffEncoder (juce::OutputStream& stream, int channels, double sampleRate, SampleDepth depth, juce::int64 frames);

    bool writeHeader();
    // Integer samples in [-2^(bits-1), 2^(bits-1) - 1] (int16/int24 depths), one array per channel.
    bool writeIntegers (const int32_t* const* channelData, int count);
    // Float samples (float32 depth), one array per channel.
    bool writeFloats (const float* const* channelData, int count);
    // The pad byte an odd-sized sound chunk needs.
    bool finish();

private:
    juce::OutputStream& out;
    int channels;
    double sampleRate;
    SampleDepth depth;
    juce::int64 frames;
};
