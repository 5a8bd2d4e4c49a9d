#pragma once
#include "tools/render/RenderOptions.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

class AudioInput;
class AudioOutput;

// The render core: a processor set up the way a host would restore it from the options, run
// over an input streamed block by block into an output. Creating and preparing the processor
// belongs on the main (message) thread; running it may happen on any thread, one thread per
// processor.

// A processor ready to render: linked, or a VST3 bundle loaded through JUCE's hosting.
struct RenderProcessor
{
    std::unique_ptr<juce::AudioProcessor> processor;
    std::vector<juce::MemoryBlock> presetStates;                           // a hosted plug-in's factory preset states, for --preset-every
    std::vector<std::pair<juce::AudioProcessorParameter*, double>> sweeps; // --automate: parameter, period in seconds
};

// What came out of a render, for --stats, and what went in that the engine had to replace.
struct OutputStats
{
    int64_t samples = 0, nonFinite = 0;
    float peak = 0.0f;
    juce::uint64 hash = 0xcbf29ce484222325ull; // FNV-1a over the output's float bits
    int64_t nonFiniteInput = 0;

    void add (const juce::AudioBuffer<float>& block, int n);
};

// The preset name and the parameter IDs of --preset, --set and --automate checked against the
// processor; an empty string, or a one-line error (a wrong command line).
std::string checkProcessorNames (const RenderOptions& options);
// The parameter IDs, in the processor's order, and the preset names, for --help and --list-presets.
juce::StringArray processorParameterIds();
juce::StringArray processorPresetNames();

// Creates the processor with the options' state restored, its layout set for `inputChannels`
// and prepared for `sampleRate`. Returns an empty string on success, else a one-line error.
std::string createRenderProcessor (const RenderOptions& options, int inputChannels, double sampleRate, RenderProcessor& result);

// Number of output samples for an input of `inputLength` samples (--duration loops the input).
// Without --duration, an input whose length is an estimate gives an estimate: the render then runs
// to the input's real end.
int64_t renderLength (const RenderOptions& options, int64_t inputLength, double sampleRate);
bool renderLengthIsExact (const RenderOptions& options, bool inputLengthIsExact);
// Why --duration cannot be rendered at this rate (it comes to no sample at all), or empty.
std::string durationRefusal (const RenderOptions& options, double sampleRate);
// The part of a render of `total` samples that `done` are, below 1 until the end where `total`
// is an estimate.
double renderFraction (int64_t done, int64_t total, bool totalIsExact);

// Streams the input through the prepared processor, looped to --duration or to the input's end,
// into `output` (when given). An input that gives no audio is an error. Input samples that are not
// finite are replaced by silence before the processor sees them (and counted in `stats`).
// `samplesDone` (when given) follows the progress block by block; `onBlock` (when given) is called
// after each block on the rendering thread; `stop` (when given) ends the render early with an
// error when it turns true.
std::string renderStream (RenderProcessor& renderer, const RenderOptions& options, AudioInput& input, AudioOutput* output,
                          OutputStats& stats, std::atomic<int64_t>* samplesDone = nullptr,
                          const std::function<void()>& onBlock = {}, const std::atomic<bool>* stop = nullptr);

// The single-file form: reads options.input, renders, writes options.output (or only measures).
// Returns an empty string on success, else a one-line error; the output file is only created
// when the whole render succeeded.
std::string renderFile (const RenderOptions& options);

// Writes the demo clip in options.output's format; same error convention.
std::string writeDemoClip (const RenderOptions& options);

// The state chunk a host would restore for these options (preset, settings, seed).
bool buildStateChunk (const RenderOptions& options, juce::MemoryBlock& chunk, std::string& error);

// "samples=… nonfinite=… peak=… hash=… maxrss_kib=…"
std::string statsLine (const OutputStats& stats);
// "N non-finite input samples in FILE were replaced by silence", or empty when there were none.
std::string nonFiniteInputNote (const OutputStats& stats, const std::filesystem::path& input);

// True once a write to standard output or standard error has failed (a closed pipe, a full
// disk): the run then ends, as nobody can be told what it does.
bool reportingFailed();
