#pragma once
#include "tools/render/AudioFileFormat.h"
#include <juce_core/juce_core.h>
#include "dsp/Random.h"
#include <optional>
#include <utility>
#include <vector>

// Command line of the render tool:
//   kelvane-render IN OUT [--bits 16|24|32f] [--preset NAME] [--set ID=VALUE]... [--seed N] [--block N]
//                  [--plugin PATH.vst3] [--duration SECONDS] [--automate ID=PERIOD]... [--preset-every SECONDS] [--stats]
//   kelvane-render --out-dir DIR [--jobs N] [--format wav|aiff|flac] [--overwrite] [OPTIONS] IN...
//   kelvane-render --make-demo OUT
// OUT may be "-" with --stats: the audio is then only measured, not written. OUT's extension
// (.wav, .aif, .aiff, .flac) chooses the file format.
struct RenderOptions
{
    juce::File input, output;
    OutputFormat outputFormat;        // of `output` (single-file form and --make-demo)
    std::optional<SampleDepth> depth; // --bits; empty: the format's default
    juce::String preset;
    std::vector<std::pair<juce::String, float>> settings;
    uint32_t seed = kelvane::dsp::kDefaultSeed; // what a state without a seed gives
    int blockSize = 512;
    juce::File plugin;
    bool makeDemo = false;

    // Long, varied renders: the input looped to `durationSeconds` (0: its own length), parameters
    // swept as triangles between 0 and 1 with the given periods in seconds, the next factory preset
    // selected every `presetEverySeconds` (0: never), and a summary of the output printed.
    double durationSeconds = 0.0;
    std::vector<std::pair<juce::String, double>> automation;
    double presetEverySeconds = 0.0;
    bool printStats = false;
    bool discardOutput = false; // OUT was "-"

    // The batch form: every input rendered with the same options into outputDirectory.
    bool batch = false;
    juce::Array<juce::File> inputs;
    juce::File outputDirectory;
    int jobs = 0;                             // 0: one per core
    std::optional<AudioFileKind> batchFormat; // empty: each input's own format
    bool overwrite = false;
};

struct ParsedOptions
{
    std::optional<RenderOptions> options;
    juce::String error; // one line, set when options is empty
};

// Parses and validates the arguments (not including the program name). Files are checked for
// existence here; their content is checked when they are opened.
ParsedOptions parseRenderOptions (const juce::StringArray& args);

juce::String renderUsage();

// Position of a parameter ID among the processor's parameters (the host's order), or -1.
int renderParameterIndex (const juce::String& id);
