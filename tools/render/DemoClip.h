#pragma once
#include <juce_audio_basics/juce_audio_basics.h>

// The project's own demo material: a few seconds of plucked chords over a kick and hats,
// synthesised from fixed numbers so every machine renders the same clip.
juce::AudioBuffer<float> makeDemoClip (double sampleRate);
