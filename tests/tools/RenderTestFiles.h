#pragma once
#include "tools/render/DemoClip.h"
#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

// Audio files for the render tool's tests.
namespace kelvane::test
{
// The demo clip's first `length` samples rounded to 16-bit steps, so every format and depth
// below holds exactly the same values.
inline juce::AudioBuffer<float> sixteenBitMaterial (int channels, int length)
{
    const auto demo = makeDemoClip (44100.0);
    juce::AudioBuffer<float> audio (channels, length);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            audio.setSample (ch, i, (float) (std::round (demo.getSample (ch, i) * 32768.0) / 32768.0));
    return audio;
}

// Integer depths get the samples as exact left-justified integers: JUCE's own float-to-integer
// conversion scales by 2^31 - 1 and would move values at 16-bit steps.
inline void writeWithJuce (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& audio, int bits,
                           double rate = 44100.0)
{
    file.deleteFile();   // an output stream appends to an existing file
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), rate, (unsigned) audio.getNumChannels(), bits, {}, 0));
    ASSERT_NE (writer, nullptr) << format.getFormatName() << " " << bits;
    stream.release();
    if (writer->isFloatingPoint())
    {
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
        return;
    }
    std::vector<std::vector<int>> samples ((size_t) audio.getNumChannels(), std::vector<int> ((size_t) audio.getNumSamples()));
    std::vector<const int*> channels;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        for (int i = 0; i < audio.getNumSamples(); ++i)
            samples[(size_t) ch][(size_t) i] = (int) std::clamp (std::round (audio.getSample (ch, i) * 2147483648.0), -2147483648.0, 2147483647.0);
        channels.push_back (samples[(size_t) ch].data());
    }
    ASSERT_TRUE (writer->write (channels.data(), audio.getNumSamples()));
}

// A WAV with 32-bit integer or 64-bit float samples, written by hand: JUCE's WAV writer makes
// 32-bit files float and has no 64-bit format.
inline void writeWideWav (const juce::File& file, const juce::AudioBuffer<float>& audio, bool isFloat, double rate = 44100.0)
{
    const int bytes = isFloat ? 8 : 4;
    juce::MemoryOutputStream out;
    const auto channels = audio.getNumChannels();
    const auto dataBytes = (int) (bytes * channels * audio.getNumSamples());
    out.write ("RIFF", 4);
    out.writeInt (4 + 8 + 16 + 8 + dataBytes);
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (isFloat ? 3 : 1);   // IEEE float or PCM
    out.writeShort ((short) channels);
    out.writeInt ((int) rate);
    out.writeInt ((int) rate * bytes * channels);
    out.writeShort ((short) (bytes * channels));
    out.writeShort ((short) (8 * bytes));
    out.write ("data", 4);
    out.writeInt (dataBytes);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int ch = 0; ch < channels; ++ch)
        {
            const double v = audio.getSample (ch, i);
            if (isFloat)
                out.writeDouble (v);
            else
                out.writeInt ((int) std::max (-2147483648.0, std::min (2147483647.0, std::round (v * 2147483648.0))));
        }
    ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
}

inline std::unique_ptr<juce::AudioFormatReader> openAudio (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
}

inline juce::AudioBuffer<float> readAll (const juce::File& file)
{
    juce::AudioBuffer<float> audio;
    if (auto reader = openAudio (file))
    {
        audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    }
    return audio;
}

inline juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}
} // namespace kelvane::test
