#pragma once
#include <juce_audio_formats/juce_audio_formats.h>

// Reads WAV files with 64-bit float samples (format 3, or WAVE_FORMAT_EXTENSIBLE with the float
// sub-format), which JUCE's WAV reader refuses. Samples come out as 32-bit floats.
class Float64WavReader : public juce::AudioFormatReader
{
public:
    // Null when the stream is not such a file; the stream is then left to the caller.
    static std::unique_ptr<Float64WavReader> open (std::unique_ptr<juce::InputStream>& stream);

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    explicit Float64WavReader (juce::InputStream* stream);
    juce::int64 dataStart = 0;
};
