#pragma once
#include "tools/render/AudioFileFormat.h"
#include <juce_core/juce_core.h>
#include "dsp/Random.h"
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Command line of the render tool:
//   kelvane-render IN OUT [--bits 16|24|32f] [--quality Q] [--preset NAME] [--set ID=VALUE]... [--seed N] [--block N]
//                  [--plugin PATH.vst3] [--duration SECONDS] [--automate ID=PERIOD]... [--preset-every SECONDS] [--stats]
//   kelvane-render --out-dir DIR [--jobs N] [--format KIND] [--overwrite] [OPTIONS] IN...
//   kelvane-render --make-demo OUT
//   kelvane-render --list-presets
// OUT may be "-" with --stats: the audio is then only measured, not written. OUT's extension
// chooses the file format. File names are kept as the bytes given, whatever their encoding.
struct RenderOptions
{
    std::filesystem::path input, output;
    OutputFormat outputFormat;        // of `output` (single-file form and --make-demo)
    std::optional<SampleDepth> depth; // --bits; empty: the format's default
    std::optional<int> quality;       // --quality; empty: kDefaultQuality
    std::optional<juce::String> preset;
    std::vector<std::pair<juce::String, float>> settings; // parameter ID, 0...1
    uint32_t seed = kelvane::dsp::kDefaultSeed;           // what a state without a seed gives
    int blockSize = 512;
    juce::File plugin;
    bool makeDemo = false;
    bool listPresets = false;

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
    std::vector<std::filesystem::path> inputs;
    std::filesystem::path outputDirectory;
    int jobs = 0;                             // 0: one per core
    std::optional<AudioFileKind> batchFormat; // empty: each input's own format
    bool overwrite = false;

    // The output format a file with this kind gets from these options.
    OutputFormat formatFor (AudioFileKind kind) const;
};

struct ParsedOptions
{
    std::optional<RenderOptions> options;
    std::string error; // one line, set when options is empty
};

// Parses and validates the arguments (not including the program name) as the bytes given.
// Files are checked for existence here; their content is checked when they are opened, and
// parameter IDs and preset names against the processor (checkProcessorNames in Render.h).
ParsedOptions parseRenderOptions (const std::vector<std::string>& args);

std::string renderUsage();
