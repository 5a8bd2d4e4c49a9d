#include "support/ToolRunner.h"
#include "tools/RenderTestFiles.h"
#include "tools/render/AudioFileWriting.h"

using namespace kelvane::test;

namespace
{
const juce::String renderTool = KELVANE_TEST_RENDER_TOOL;

ToolResult render (const juce::File& in, const juce::File& out, juce::StringArray extra = {})
{
    juce::StringArray args { renderTool, in.getFullPathName(), out.getFullPathName(), "--seed", "5" };
    args.addArray (extra);
    return runTool (args);
}
} // namespace

// Every input format holds the same 16-bit-step material exactly, so every render of it, mono or
// stereo, must give the same bytes as the render of the 32-bit float WAV.
TEST (RenderFormats, EveryInputFormatRendersLikeTheFloatWav)
{
    ScratchFolder scratch;
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;

    for (int channels : { 1, 2 })
    {
        const auto material = sixteenBitMaterial (channels, 6000);
        const auto reference = scratch.file ("ref.wav");
        writeWithJuce (wav, reference, material, 32);
        const auto expectedOut = scratch.file ("ref-out.wav");
        ASSERT_EQ (render (reference, expectedOut).exitCode, 0);
        const auto expected = bytesOf (expectedOut);

        struct Input
        {
            const char* name;
            std::function<void (const juce::File&)> write;
        };
        const Input inputs[] = {
            { "wav16.wav", [&] (const juce::File& f) { writeWithJuce (wav, f, material, 16); } },
            { "wav24.wav", [&] (const juce::File& f) { writeWithJuce (wav, f, material, 24); } },
            { "wav32i.wav", [&] (const juce::File& f) { writeWideWav (f, material, false); } },
            { "wav64f.wav", [&] (const juce::File& f) { writeWideWav (f, material, true); } },
            { "aiff16.aiff", [&] (const juce::File& f) { writeWithJuce (aiff, f, material, 16); } },
            { "aiff24.aif", [&] (const juce::File& f) { writeWithJuce (aiff, f, material, 24); } },
            { "flac16.flac", [&] (const juce::File& f) { writeWithJuce (flac, f, material, 16); } },
            { "flac24.flac", [&] (const juce::File& f) { writeWithJuce (flac, f, material, 24); } },
            // The content decides, not the name.
            { "flac-named.wav", [&] (const juce::File& f) { writeWithJuce (flac, f, material, 16); } },
        };
        for (const auto& input : inputs)
        {
            const auto in = scratch.file (input.name), out = scratch.file ("out.wav");
            input.write (in);
            const auto result = render (in, out);
            ASSERT_EQ (result.exitCode, 0) << input.name << ": " << result.output;
            EXPECT_TRUE (bytesOf (out) == expected) << input.name << ", " << channels << " channel(s)";
        }
    }
}

// Each output format and depth: the header says what was asked for, and the samples are the float
// render's within a couple of steps of that depth (exactly, for float).
TEST (RenderFormats, OutputFormatFollowsExtensionAndDepth)
{
    ScratchFolder scratch;
    const auto in = scratch.file ("in.wav");
    juce::WavAudioFormat wav;
    auto material = sixteenBitMaterial (2, 9000);
    material.applyGain (0.5f);
    writeWithJuce (wav, in, material, 24, 48000.0);

    const auto floatOut = scratch.file ("float.wav");
    ASSERT_EQ (render (in, floatOut).exitCode, 0);
    const auto reference = readAll (floatOut);
    ASSERT_EQ (reference.getNumSamples(), 9000);

    struct Case
    {
        const char* name;
        const char* bits;   // "" for the format's default
        const char* format;
        int expectedBits;
        bool isFloat;
    };
    const Case cases[] = {
        { "a.wav", "16", "WAV file", 16, false },   { "a.wav", "24", "WAV file", 24, false },
        { "a.WAV", "32f", "WAV file", 32, true },   { "b.wav", "", "WAV file", 32, true },
        { "a.aiff", "16", "AIFF file", 16, false }, { "a.aif", "24", "AIFF file", 24, false },
        { "a.aiff", "32f", "AIFF file", 32, true }, { "b.aif", "", "AIFF file", 32, true },
        { "a.flac", "16", "FLAC file", 16, false }, { "a.flac", "24", "FLAC file", 24, false },
        { "b.flac", "", "FLAC file", 24, false },
    };

    for (const auto& c : cases)
    {
        const auto out = scratch.file (c.name);
        out.deleteFile();
        const auto result = render (in, out, juce::String (c.bits).isEmpty() ? juce::StringArray() : juce::StringArray { "--bits", c.bits });
        ASSERT_EQ (result.exitCode, 0) << c.name << " " << c.bits << ": " << result.output;

        const auto label = juce::String (c.name) + " --bits " + c.bits;
        auto reader = openAudio (out);
        ASSERT_NE (reader, nullptr) << label;
        EXPECT_EQ (reader->getFormatName(), juce::String (c.format)) << label;
        EXPECT_EQ (reader->numChannels, 2u) << label;
        EXPECT_EQ (reader->sampleRate, 48000.0) << label;
        EXPECT_EQ (reader->lengthInSamples, 9000) << label;
        EXPECT_EQ ((int) reader->bitsPerSample, c.expectedBits) << label;
        EXPECT_EQ (reader->usesFloatingPointData, c.isFloat) << label;

        const auto audio = readAll (out);
        const double step = c.isFloat ? 0.0 : std::ldexp (1.0, 1 - c.expectedBits);
        double worst = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                worst = std::max (worst, (double) std::abs (audio.getSample (ch, i) - reference.getSample (ch, i)));
        EXPECT_LE (worst, 2.0 * step) << label << ": worst difference " << worst;
    }

    // The depth a format cannot hold, and extensions the tool does not write, are one-line errors
    // that leave nothing behind.
    for (const auto& [name, bits, expected] : { std::tuple { "c.flac", "32f", "integer samples only" },
                                                std::tuple { "c.mp3", "", "unknown output format" },
                                                std::tuple { "c", "", "unknown output format" },
                                                std::tuple { "c.wav", "20", "16, 24 or 32f" } })
    {
        const auto out = scratch.file (name);
        const auto result = render (in, out, juce::String (bits).isEmpty() ? juce::StringArray() : juce::StringArray { "--bits", bits });
        EXPECT_EQ (result.exitCode, 2) << name;
        EXPECT_TRUE (result.output.contains (expected)) << name << ": " << result.output;
        EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << result.output;
        EXPECT_FALSE (out.exists()) << name;
    }
    for (const auto& file : scratch.folder.findChildFiles (juce::File::findFiles, false, "*"))
        EXPECT_FALSE (file.getFileName().startsWith (".")) << "temporary file left: " << file.getFileName();
}

// A reduced-depth render of silence and a signal below one step keeps the signal on average
// (dither), where rounding would give silence and truncation a constant offset; the same seed
// gives the same file and another seed another one.
TEST (RenderFormats, ReducedDepthIsDitheredNotTruncated)
{
    ScratchFolder scratch;
    constexpr int half = 44100;
    for (const auto& [name, bits] : { std::pair { "d.wav", 16 }, std::pair { "d.flac", 24 }, std::pair { "d.aiff", 16 } })
    {
        const double scale = std::ldexp (1.0, bits - 1);
        juce::AudioBuffer<float> audio (2, 2 * half);
        audio.clear();
        for (int i = 0; i < half; ++i)
            for (int ch = 0; ch < 2; ++ch)
                audio.setSample (ch, half + i, (float) (0.4 / scale * std::sin (2.0 * juce::MathConstants<double>::pi * 441.0 * i / 44100.0)));
        // Full-scale and beyond, and a NaN, stay within the integer range.
        audio.setSample (0, 0, 1.0f);
        audio.setSample (1, 0, -1.0f);
        audio.setSample (0, 1, 3.0f);
        audio.setSample (1, 1, std::numeric_limits<float>::quiet_NaN());

        const auto kind = *kindForExtension (juce::File (name).getFileExtension());
        const auto depth = bits == 16 ? SampleDepth::int16 : SampleDepth::int24;
        const auto out = scratch.file (name);
        ASSERT_EQ (writeAudioFile (out, audio, 44100.0, { kind, depth, 1 }, true), juce::String()) << name;
        const auto read = readAll (out);
        ASSERT_EQ (read.getNumSamples(), 2 * half) << name;

        EXPECT_EQ (std::lround (read.getSample (0, 0) * scale), (long) scale - 1) << name;
        EXPECT_GE (std::lround (read.getSample (1, 0) * scale), (long) -scale) << name;
        EXPECT_EQ (std::lround (read.getSample (0, 1) * scale), (long) scale - 1) << name;
        EXPECT_LE (std::abs (std::lround (read.getSample (1, 1) * scale)), 1) << name;

        double sumError = 0.0, sumProduct = 0.0, sumSquare = 0.0;
        int nonZero = 0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = half; i < 2 * half; ++i)
            {
                const double x = audio.getSample (ch, i) * scale, q = std::round (read.getSample (ch, i) * scale);
                EXPECT_LE (std::abs (q - x), 1.5) << name;
                sumError += q - x;
                sumProduct += q * x;
                sumSquare += x * x;
                nonZero += q != 0.0;
            }
        EXPECT_GT (nonZero, half / 4) << name;
        EXPECT_NEAR (sumError / (2 * half), 0.0, 0.02) << name << ": no offset";
        EXPECT_NEAR (sumProduct / sumSquare, 1.0, 0.1) << name << ": the signal survives on average";

        const auto again = scratch.file ("again" + out.getFileExtension()), other = scratch.file ("other" + out.getFileExtension());
        ASSERT_EQ (writeAudioFile (again, audio, 44100.0, { kind, depth, 1 }, true), juce::String());
        ASSERT_EQ (writeAudioFile (other, audio, 44100.0, { kind, depth, 2 }, true), juce::String());
        EXPECT_TRUE (bytesOf (again) == bytesOf (out)) << name;
        EXPECT_FALSE (bytesOf (other) == bytesOf (out)) << name;
    }
}
