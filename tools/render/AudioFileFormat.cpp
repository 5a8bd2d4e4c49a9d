#include "tools/render/AudioFileFormat.h"

std::optional<AudioFileKind> kindForExtension (const juce::String& extensionWithDot)
{
    const auto ext = extensionWithDot.toLowerCase();
    if (ext == ".wav")
        return AudioFileKind::wav;
    if (ext == ".aif" || ext == ".aiff")
        return AudioFileKind::aiff;
    if (ext == ".flac")
        return AudioFileKind::flac;
    return std::nullopt;
}

std::optional<AudioFileKind> kindForName (const juce::String& name)
{
    if (name == "wav")
        return AudioFileKind::wav;
    if (name == "aiff")
        return AudioFileKind::aiff;
    if (name == "flac")
        return AudioFileKind::flac;
    return std::nullopt;
}

juce::String kindName (AudioFileKind kind)
{
    switch (kind)
    {
        case AudioFileKind::wav:
            return "WAV";
        case AudioFileKind::aiff:
            return "AIFF";
        case AudioFileKind::flac:
            return "FLAC";
    }
    return {};
}

juce::String extensionFor (AudioFileKind kind)
{
    switch (kind)
    {
        case AudioFileKind::wav:
            return ".wav";
        case AudioFileKind::aiff:
            return ".aiff";
        case AudioFileKind::flac:
            return ".flac";
    }
    return {};
}

std::optional<SampleDepth> depthForName (const juce::String& name)
{
    if (name == "16")
        return SampleDepth::int16;
    if (name == "24")
        return SampleDepth::int24;
    if (name == "32f")
        return SampleDepth::float32;
    return std::nullopt;
}

juce::String depthName (SampleDepth depth)
{
    switch (depth)
    {
        case SampleDepth::int16:
            return "16";
        case SampleDepth::int24:
            return "24";
        case SampleDepth::float32:
            return "32f";
    }
    return {};
}

int bitsOf (SampleDepth depth)
{
    return depth == SampleDepth::int16 ? 16 : depth == SampleDepth::int24 ? 24
                                                                          : 32;
}

SampleDepth defaultDepth (AudioFileKind kind)
{
    return kind == AudioFileKind::flac ? SampleDepth::int24 : SampleDepth::float32;
}

bool kindHoldsDepth (AudioFileKind kind, SampleDepth depth)
{
    return ! (kind == AudioFileKind::flac && depth == SampleDepth::float32);
}
