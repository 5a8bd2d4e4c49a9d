#pragma once
#include <juce_core/juce_core.h>
#include <optional>

// The audio file kinds the render tool writes and the sample depths it writes them in. An output
// file's kind follows its extension; the depth follows --bits, else the kind's default.
enum class AudioFileKind {
    wav,
    aiff,
    flac
};

enum class SampleDepth {
    int16,
    int24,
    float32
};

// ".wav", ".aif"/".aiff", ".flac" in any letter case; empty for anything else.
std::optional<AudioFileKind> kindForExtension (const juce::String& extensionWithDot);
// The names --format accepts: "wav", "aiff", "flac".
std::optional<AudioFileKind> kindForName (const juce::String& name);
juce::String kindName (AudioFileKind kind);
// The extension a batch output gets for --format.
juce::String extensionFor (AudioFileKind kind);

// The names --bits accepts: "16", "24", "32f".
std::optional<SampleDepth> depthForName (const juce::String& name);
juce::String depthName (SampleDepth depth);
int bitsOf (SampleDepth depth);

// 32-bit float for WAV and AIFF, 24-bit for FLAC (which holds integers only).
SampleDepth defaultDepth (AudioFileKind kind);
bool kindHoldsDepth (AudioFileKind kind, SampleDepth depth);

// What to write: the kind, the depth, and the seed of the dither below float.
struct OutputFormat
{
    AudioFileKind kind = AudioFileKind::wav;
    SampleDepth depth = SampleDepth::float32;
    uint32_t ditherSeed = 0;
};
