#include "tools/render/AudioFileReading.h"
#include <juce_audio_formats/juce_audio_formats.h>
#include "tools/render/Float64WavReader.h"

namespace
{
juce::String describe (const juce::File& file) { return file.getFullPathName(); }

std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file, juce::String& error)
{
    if (! file.existsAsFile())
    {
        error = "input file not found: " + describe (file);
        return nullptr;
    }
    std::unique_ptr<juce::InputStream> stream = file.createInputStream();
    if (stream == nullptr)
    {
        error = "cannot read " + describe (file);
        return nullptr;
    }

    // Each format looks at the content; the first that accepts the stream reads it.
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    for (juce::AudioFormat* format : { (juce::AudioFormat*) &wav, (juce::AudioFormat*) &aiff, (juce::AudioFormat*) &flac })
    {
        stream->setPosition (0);
        if (auto* reader = format->createReaderFor (stream.get(), false))
        {
            stream.release(); // the reader owns the stream now
            return std::unique_ptr<juce::AudioFormatReader> (reader);
        }
    }
    if (auto reader = Float64WavReader::open (stream))
        return reader;
    error = "not a WAV, AIFF or FLAC file: " + describe (file);
    return nullptr;
}

juce::String checkReadable (const juce::AudioFormatReader& reader, const juce::File& file)
{
    if (reader.numChannels < 1 || reader.numChannels > 2)
        return "only mono and stereo input is supported (" + juce::String (reader.numChannels) + " channels): " + describe (file);
    if (reader.sampleRate <= 0.0 || reader.sampleRate > 1.0e6)
        return "unsupported sample rate " + juce::String (reader.sampleRate) + ": " + describe (file);
    const auto bits = reader.bitsPerSample;
    const bool supported = reader.usesFloatingPointData ? (bits == 32 || bits == 64) : (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    if (! supported)
        return "unsupported sample format (" + juce::String (bits) + "-bit " + (reader.usesFloatingPointData ? "float" : "integer")
               + "): " + describe (file);
    if (reader.lengthInSamples < 0 || reader.lengthInSamples > (juce::int64) std::numeric_limits<int>::max())
        return "unsupported length: " + describe (file);
    return {};
}

} // namespace

AudioFileInfo probeAudioFile (const juce::File& file)
{
    AudioFileInfo info;
    auto reader = openReader (file, info.error);
    if (reader == nullptr)
        return info;
    info.error = checkReadable (*reader, file);
    info.channels = (int) reader->numChannels;
    info.sampleRate = reader->sampleRate;
    info.length = reader->lengthInSamples;
    return info;
}

AudioFileInfo readAudioFile (const juce::File& file, juce::AudioBuffer<float>& audio)
{
    AudioFileInfo info;
    auto reader = openReader (file, info.error);
    if (reader == nullptr)
        return info;
    if (info.error = checkReadable (*reader, file); info.error.isNotEmpty())
        return info;
    info.channels = (int) reader->numChannels;
    info.sampleRate = reader->sampleRate;
    info.length = reader->lengthInSamples;

    audio.setSize (info.channels, (int) info.length);
    if (! reader->read (&audio, 0, (int) info.length, 0, true, info.channels > 1))
        info.error = "cannot read the audio of " + describe (file);
    return info;
}
