#pragma once
#include "tools/render/RenderOptions.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <memory>

// The render core: a processor set up the way a host would restore it from the options, run
// over an input in blocks. Creating the processor belongs on the main (message) thread; running
// it may happen on any thread, one thread per processor.

// A processor ready to render: linked, or a VST3 bundle loaded through JUCE's hosting.
struct RenderProcessor
{
    std::unique_ptr<juce::AudioProcessor> processor;
    std::vector<juce::MemoryBlock> presetStates; // a hosted plug-in's factory preset states, for --preset-every
};

// What came out of a render, for --stats.
struct OutputStats
{
    juce::int64 samples = 0, nonFinite = 0;
    float peak = 0.0f;
    juce::uint64 hash = 0xcbf29ce484222325ull; // FNV-1a over the output's float bits

    void add (const juce::AudioBuffer<float>& block, int n);
};

// Creates the processor with the options' state restored. Returns an empty string on success,
// else a one-line error.
juce::String createRenderProcessor (const RenderOptions& options, double sampleRate, RenderProcessor& result);

// Number of output samples for an input of `inputLength` samples (--duration loops the input).
juce::int64 renderLength (const RenderOptions& options, juce::int64 inputLength, double sampleRate);

// Runs the processor over the input, looped to renderLength(); `output` (when given) receives
// the stereo result, `samplesDone` (when given) follows the progress block by block.
juce::String renderAudio (RenderProcessor& renderer, const RenderOptions& options, const juce::File& inputName,
                          const juce::AudioBuffer<float>& input, double sampleRate, juce::AudioBuffer<float>* output,
                          OutputStats& stats, std::atomic<juce::int64>* samplesDone = nullptr);

// The single-file form: reads options.input, renders, writes options.output (or only measures).
// Returns an empty string on success, else a one-line error; the output file is only created
// when the whole render succeeded.
juce::String renderFile (const RenderOptions& options);

// Writes the demo clip in options.output's format; same error convention.
juce::String writeDemoClip (const RenderOptions& options);

// The state chunk a host would restore for these options (preset, settings, seed).
bool buildStateChunk (const RenderOptions& options, juce::MemoryBlock& chunk, juce::String& error);

// "samples=… nonfinite=… peak=… hash=… maxrss_kib=…"
juce::String statsLine (const OutputStats& stats);
