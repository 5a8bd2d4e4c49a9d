#pragma once
#include "tools/render/DemoClip.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <sndfile.h>
#include <gtest/gtest.h>

// Audio files for the render tool's tests, written and read through libsndfile (the tool's own
// library) or by hand where a test needs bytes no writer makes.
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
            audio.setSample (ch, i, (float) (std::round (demo.getSample (ch, i % demo.getNumSamples()) * 32768.0) / 32768.0));
    return audio;
}

// Writes `audio` with a libsndfile format code (SF_FORMAT_WAV | SF_FORMAT_PCM_16, ...). Integer
// subtypes get the samples as exact left-justified integers (libsndfile's own float-to-integer
// conversion scales by 2^15 - 1 and would move values at 16-bit steps).
inline void writeWithSndfile (const juce::File& file, const juce::AudioBuffer<float>& audio, int format, double rate = 44100.0)
{
    SF_INFO info {};
    info.samplerate = (int) rate;
    info.channels = audio.getNumChannels();
    info.format = format;
    SNDFILE* out = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    ASSERT_NE (out, nullptr) << sf_strerror (nullptr) << " " << std::hex << format;
    const int subtype = format & SF_FORMAT_SUBMASK;
    const bool integer = subtype == SF_FORMAT_PCM_16 || subtype == SF_FORMAT_PCM_24 || subtype == SF_FORMAT_PCM_32 || subtype == SF_FORMAT_PCM_S8
                         || subtype == SF_FORMAT_PCM_U8;
    const int channels = audio.getNumChannels();
    std::vector<float> floats ((size_t) (audio.getNumSamples() * channels));
    std::vector<int> ints (floats.size());
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int ch = 0; ch < channels; ++ch)
        {
            const float v = audio.getSample (ch, i);
            floats[(size_t) (i * channels + ch)] = v;
            ints[(size_t) (i * channels + ch)] = (int) std::clamp (std::round (v * 2147483648.0), -2147483648.0, 2147483647.0);
        }
    const auto written = integer ? sf_writef_int (out, ints.data(), audio.getNumSamples()) : sf_writef_float (out, floats.data(), audio.getNumSamples());
    EXPECT_EQ (written, audio.getNumSamples());
    sf_close (out);
}

// A WAV with 32-bit integer or 64-bit float samples, written by hand.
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
    out.writeShort (isFloat ? 3 : 1); // IEEE float or PCM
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

// What a file's header says, through libsndfile; frames is -1 when it cannot be opened.
inline SF_INFO headerOf (const juce::File& file)
{
    SF_INFO info {};
    if (SNDFILE* in = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info))
        sf_close (in);
    else
        info.frames = -1;
    return info;
}

inline juce::AudioBuffer<float> readAll (const juce::File& file)
{
    juce::AudioBuffer<float> audio;
    SF_INFO info {};
    SNDFILE* in = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);
    if (in == nullptr)
        return audio;
    std::vector<float> samples ((size_t) (info.frames * info.channels));
    const auto got = sf_readf_float (in, samples.data(), info.frames);
    sf_close (in);
    audio.setSize (info.channels, (int) got);
    for (int i = 0; i < (int) got; ++i)
        for (int ch = 0; ch < info.channels; ++ch)
            audio.setSample (ch, i, samples[(size_t) (i * info.channels + ch)]);
    return audio;
}

inline juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}
} // namespace kelvane::test
