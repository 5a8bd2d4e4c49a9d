#pragma once
#include "tools/render/RenderOptions.h"

// Renders the input file through the processor (linked, or the given VST3 bundle) with the state
// the options describe. Returns an empty string on success, else a one-line error; the output
// file is only created when the whole render succeeded.
juce::String renderFile (const RenderOptions& options);

// Writes the demo clip; same error convention.
juce::String writeDemoClip (const juce::File& output);

// The state chunk a host would restore for these options (preset, settings, seed).
bool buildStateChunk (const RenderOptions& options, juce::MemoryBlock& chunk, juce::String& error);
