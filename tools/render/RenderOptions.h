#pragma once
#include <juce_core/juce_core.h>
#include <optional>
#include <utility>
#include <vector>

// Command line of the render tool:
//   kelvane-render IN.wav OUT.wav [--preset NAME] [--set ID=VALUE]... [--seed N] [--block N] [--plugin PATH.vst3]
//   kelvane-render --make-demo OUT.wav
struct RenderOptions
{
    juce::File input, output;
    juce::String preset;
    std::vector<std::pair<juce::String, float>> settings;
    uint32_t seed = 0x9E3779B1u;   // what a state without a seed gives
    int blockSize = 512;
    juce::File plugin;
    bool makeDemo = false;
};

struct ParsedOptions
{
    std::optional<RenderOptions> options;
    juce::String error;   // one line, set when options is empty
};

// Parses and validates the arguments (not including the program name). Files are checked for
// existence here; their content is checked when they are opened.
ParsedOptions parseRenderOptions (const juce::StringArray& args);

juce::String renderUsage();
