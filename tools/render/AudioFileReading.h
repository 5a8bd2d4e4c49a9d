#pragma once
#include <juce_audio_basics/juce_audio_basics.h>

// Reads WAV (8/16/24/32-bit integer, 32/64-bit float), AIFF/AIFC and FLAC files, mono or stereo,
// recognised by their content. Errors are one line naming the file and the reason.
struct AudioFileInfo
{
    int channels = 0;
    double sampleRate = 0.0;
    juce::int64 length = 0; // sample frames
    juce::String error;     // empty when the file can be read
};

// The header only: what a batch needs to plan before rendering.
AudioFileInfo probeAudioFile (const juce::File& file);

// The whole file as float samples, one channel per buffer channel.
AudioFileInfo readAudioFile (const juce::File& file, juce::AudioBuffer<float>& audio);
