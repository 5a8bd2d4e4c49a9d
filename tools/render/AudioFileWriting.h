#pragma once
#include "tools/render/AudioFileFormat.h"
#include <juce_audio_basics/juce_audio_basics.h>

// Writes the buffer to `target` in the given format. The data goes to a hidden temporary file
// beside the target, is read back to check it is whole, and only then takes the target's name
// (an atomic rename). With `replaceExisting` false an existing target is an error and stays as
// it is. Returns an empty string on success, else a one-line error naming the file; on failure
// nothing new is left in the folder.
juce::String writeAudioFile (const juce::File& target, const juce::AudioBuffer<float>& audio, double sampleRate,
                             const OutputFormat& format, bool replaceExisting);
