/*
 * Checks the audio formats the render tool reads and writes. Every lossless input of one material
 * must render to the same bytes; each output extension with --bits or --quality must give the
 * matching libsndfile format, with samples close to a float render or, for lossy outputs, above an
 * SNR bound; and bad combinations must fail in one line with nothing written. The tool runs as a
 * separate process through render(), always with --seed 5, so reduced-depth renders repeat byte
 * for byte. The dither and size checks call writeAudioFile, sndfileFormatFor and sizeRefusal
 * directly instead. Files live in a ScratchFolder and are read back with headerOf, readAll and
 * bytesOf.
 */
#include "support/ToolRunner.h"
#include "tools/RenderTestFiles.h"
#include "tools/render/AudioFileWriting.h"

using namespace kelvane::test;

namespace
{
const juce::String renderTool = KELVANE_TEST_RENDER_TOOL;

// A fixed seed makes every reduced-depth render of the same samples repeat exactly; extra options
// follow it.
ToolResult render (const juce::File& in, const juce::File& out, juce::StringArray extra = {})
{
    juce::StringArray args { renderTool, in.getFullPathName(), out.getFullPathName(), "--seed", "5" };
    args.addArray (extra);
    return runTool (args);
}

// Signal-to-noise ratio of `test` against `reference` in dB, over the first `length` frames.
double snrDb (const juce::AudioBuffer<float>& reference, const juce::AudioBuffer<float>& test, int length)
{
    // Sums the reference's energy and the difference's energy over both channels, so both buffers
    // need two channels and at least length frames. The noise is floored at 1e-30, so identical
    // buffers give a large finite value instead of a division by zero: with signal 1.0 that is 300
    // dB.
    double signal = 0.0, noise = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
        {
            const double r = reference.getSample (ch, i), t = test.getSample (ch, i);
            signal += r * r;
            noise += (t - r) * (t - r);
        }
    return 10.0 * std::log10 (signal / std::max (noise, 1e-30));
}
} // namespace

// Every lossless input format holds the same 16-bit-step material exactly, so every render of it,
// mono or stereo, must give the same bytes as the render of the 32-bit float WAV. Lossy inputs
// are read and render at their own length.
TEST (RenderFormats, EveryInputFormatRendersLikeTheFloatWav)
{
    ScratchFolder scratch;
    for (int channels : { 1, 2 })
    {
        // 6000 frames, mono in the first pass and stereo in the second.
        const auto material = sixteenBitMaterial (channels, 6000);
        const auto reference = scratch.file ("ref.wav");
        writeWithSndfile (reference, material, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        const auto expectedOut = scratch.file ("ref-out.wav");
        // Rendered with the tool's default for .wav; the bytes of this file are what every
        // lossless input's render must equal.
        ASSERT_EQ (render (reference, expectedOut).exitCode, 0);
        const auto expected = bytesOf (expectedOut);

        struct Input
        {
            const char* name;
            int format; // 0: written by hand
            bool wideFloat = false;
        };
        // Entries with format 0 go through writeWideWav: 32-bit integer WAV, or 64-bit float when
        // wideFloat is set.
        const Input inputs[] = {
            { "wav16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16 },
            { "wav24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24 },
            { "wav32i.wav", 0, false },
            { "wav64f.wav", 0, true },
            { "wavex24.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24 },
            { "wav64f-lib.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE },
            { "rf64.wav", SF_FORMAT_RF64 | SF_FORMAT_FLOAT },
            { "w64.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16 },
            { "aiff16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16 },
            { "aiff24.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_24 },
            { "aifc-float.aif", SF_FORMAT_AIFF | SF_FORMAT_FLOAT },
            { "caf24.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_24 },
            { "caf-float.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT },
            { "flac16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16 },
            { "flac24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24 },
            // The content decides, not the name.
            { "flac-named.wav", SF_FORMAT_FLAC | SF_FORMAT_PCM_16 },
        };
        for (const auto& input : inputs)
        {
            const auto in = scratch.file (input.name), out = scratch.file ("out.wav");
            if (input.format == 0)
                writeWideWav (in, material, input.wideFloat);
            else
                writeWithSndfile (in, material, input.format);
            const auto result = render (in, out);
            ASSERT_EQ (result.exitCode, 0) << input.name << ": " << result.output;
            // Byte equality, not closeness: a reader that loses, alters or scales a sample changes
            // the rendered file.
            EXPECT_TRUE (bytesOf (out) == expected) << input.name << ", " << channels << " channel(s)";
        }

        // Lossy codecs change the samples, so only the header is checked: two channels even in the
        // mono pass, the rate the input was written at (48000 Hz for Opus), and the input's own
        // frame count, above 5000 of the 6000 written.
        for (const auto& [name, format, rate] : { std::tuple { "in.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100.0 },
                                                  std::tuple { "in.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000.0 },
                                                  std::tuple { "in.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100.0 } })
        {
            const auto in = scratch.file (name), out = scratch.file ("lossy-out.wav");
            writeWithSndfile (in, material, format, rate);
            const auto result = render (in, out);
            ASSERT_EQ (result.exitCode, 0) << name << ": " << result.output;
            const auto header = headerOf (out);
            EXPECT_EQ (header.channels, 2) << name;
            EXPECT_EQ (header.samplerate, (int) rate) << name;
            EXPECT_EQ (header.frames, headerOf (in).frames) << name;
            EXPECT_GT (header.frames, 5000) << name;
        }
    }
}

// Each output format and depth: the header says what was asked for, and the samples are the float
// render's within a couple of steps of that depth (exactly, for float), or for the lossy formats
// within a signal-to-noise bound.
TEST (RenderFormats, OutputFormatFollowsExtensionAndDepth)
{
    ScratchFolder scratch;
    const auto in = scratch.file ("in.wav");
    // Halved, then written as 24-bit WAV at 48 kHz; every output must keep 48000 Hz and 24000
    // frames.
    auto material = sixteenBitMaterial (2, 24000);
    material.applyGain (0.5f);
    writeWithSndfile (in, material, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000.0);

    // With no options a .wav output is 32-bit float (see case b.wav); this render is the reference
    // for every case.
    const auto floatOut = scratch.file ("float.wav");
    ASSERT_EQ (render (in, floatOut).exitCode, 0);
    const auto reference = readAll (floatOut);
    ASSERT_EQ (reference.getNumSamples(), 24000);

    struct Case
    {
        const char* name;
        const char* option; // "" for the format's default
        const char* value;
        int format;
        double minSnrDb; // 0: lossless, compared step by step
    };
    constexpr int pcm16 = SF_FORMAT_PCM_16, pcm24 = SF_FORMAT_PCM_24, flt = SF_FORMAT_FLOAT;
    // The extension picks the container in any letter case (a.WAV). Without --bits, WAV, W64, AIFF
    // and CAF default to float and FLAC to 24-bit; a minSnrDb above 0 marks a lossy case, checked
    // by snrDb alone.
    const Case cases[] = {
        { "a.wav", "--bits", "16", SF_FORMAT_WAV | pcm16, 0 },
        { "a.wav", "--bits", "24", SF_FORMAT_WAV | pcm24, 0 },
        { "a.WAV", "--bits", "32f", SF_FORMAT_WAV | flt, 0 },
        { "b.wav", "", "", SF_FORMAT_WAV | flt, 0 },
        { "a.w64", "--bits", "16", SF_FORMAT_W64 | pcm16, 0 },
        { "b.w64", "", "", SF_FORMAT_W64 | flt, 0 },
        { "a.aiff", "--bits", "16", SF_FORMAT_AIFF | pcm16, 0 },
        { "a.aif", "--bits", "24", SF_FORMAT_AIFF | pcm24, 0 },
        { "b.aif", "", "", SF_FORMAT_AIFF | flt, 0 },
        { "a.caf", "--bits", "16", SF_FORMAT_CAF | pcm16, 0 },
        { "b.caf", "--bits", "24", SF_FORMAT_CAF | pcm24, 0 },
        { "c.caf", "", "", SF_FORMAT_CAF | flt, 0 },
        { "a.flac", "--bits", "16", SF_FORMAT_FLAC | pcm16, 0 },
        { "b.flac", "", "", SF_FORMAT_FLAC | pcm24, 0 },
        { "a.ogg", "", "", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 20.0 },
        { "b.ogg", "--quality", "2", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 10.0 },
        { "a.opus", "", "", SF_FORMAT_OGG | SF_FORMAT_OPUS, 10.0 },
        { "a.mp3", "", "", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 10.0 },
        { "b.mp3", "--quality", "10", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 10.0 },
    };

    for (const auto& c : cases)
    {
        const auto out = scratch.file (c.name);
        // Deleted first, so a file left from an earlier case cannot pass the header checks.
        out.deleteFile();
        const auto label = juce::String (c.name) + " " + c.option + " " + c.value;
        // An empty option means no extra arguments at all rather than a pair of empty strings.
        const auto result = render (in, out, juce::String (c.option).isEmpty() ? juce::StringArray() : juce::StringArray { c.option, c.value });
        ASSERT_EQ (result.exitCode, 0) << label << ": " << result.output;

        const auto header = headerOf (out);
        EXPECT_EQ (header.format, c.format) << label;
        EXPECT_EQ (header.channels, 2) << label;
        EXPECT_EQ (header.samplerate, 48000) << label;
        EXPECT_EQ (header.frames, 24000) << label;

        const auto audio = readAll (out);
        // snrDb reads the first 24000 frames of the output, so it must hold at least that many.
        ASSERT_GE (audio.getNumSamples(), 24000) << label;
        if (c.minSnrDb > 0.0)
        {
            EXPECT_GE (snrDb (reference, audio, 24000), c.minSnrDb) << label;
            continue;
        }
        const int subtype = c.format & SF_FORMAT_SUBMASK;
        // One step at the output depth, with full scale 1.0, is 2^(1 - bits): 2^-15, about
        // 3.05e-5, at 16 bits and 2^-23 at 24; float gets 0 and must match exactly.
        const double step = subtype == flt ? 0.0 : std::ldexp (1.0, 1 - (subtype == pcm16 ? 16 : 24));
        double worst = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                worst = std::max (worst, (double) std::abs (audio.getSample (ch, i) - reference.getSample (ch, i)));
        // Two steps leave room for dither and rounding at a reduced depth.
        EXPECT_LE (worst, 2.0 * step) << label << ": worst difference " << worst;
    }

    // The depth or quality a format cannot take, and extensions the tool does not write, are
    // one-line errors that leave nothing behind: command-line errors (2), or before anything is
    // written, once the input's rate is known (1).
    for (const auto& [name, option, value, status, expected] :
         { std::tuple { "c.flac", "--bits", "32f", 2, "integer samples only" }, std::tuple { "c.m4a", "", "", 2, "unknown output format" },
           std::tuple { "c", "", "", 2, "unknown output format" }, std::tuple { "c.wav", "--bits", "20", 2, "16, 24 or 32f" },
           std::tuple { "c.ogg", "--bits", "16", 2, "no sample depth" }, std::tuple { "c.wav", "--quality", "5", 2, "lossy outputs" },
           std::tuple { "c.mp3", "--quality", "11", 2, "0 to 10" } })
    {
        // Each error must exit with its status, in one line, without creating the output file.
        const auto out = scratch.file (name);
        const auto result = render (in, out, juce::String (option).isEmpty() ? juce::StringArray() : juce::StringArray { option, value });
        EXPECT_EQ (result.exitCode, status) << name;
        EXPECT_TRUE (result.output.contains (expected)) << name << ": " << result.output;
        EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << result.output;
        EXPECT_FALSE (out.exists()) << name;
    }
    const auto in44 = scratch.file ("in44.wav");
    // The same material at 44100 Hz: the Opus rate refusal can only be made once the input's rate
    // is read, so it exits with 1, not 2.
    writeWithSndfile (in44, material, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100.0);
    const auto opus = render (in44, scratch.file ("c.opus"));
    EXPECT_EQ (opus.exitCode, 1);
    EXPECT_TRUE (opus.output.contains ("Opus takes 8000, 12000, 16000, 24000 or 48000 Hz only")) << opus.output;
    EXPECT_FALSE (scratch.file ("c.opus").exists());

    // A name starting with a dot would be a leftover temporary file; none may remain after all the
    // runs above.
    for (const auto& file : scratch.folder.findChildFiles (juce::File::findFiles, false, "*"))
        EXPECT_FALSE (file.getFileName().startsWith (".")) << "temporary file left: " << file.getFileName();
}

// A reduced-depth render of silence and a signal below one step keeps the signal on average
// (dither), where rounding would give silence and truncation a constant offset; the same seed
// gives the same file and another seed another one.
TEST (RenderFormats, ReducedDepthIsDitheredNotTruncated)
{
    ScratchFolder scratch;
    // half is both the count of silent frames and of signal frames, one second each at 44100 Hz.
    constexpr int half = 44100;
    for (const auto& [name, bits] : { std::pair { "d.wav", 16 }, std::pair { "d.flac", 24 }, std::pair { "d.aiff", 16 },
                                      std::pair { "d.caf", 24 }, std::pair { "d.w64", 16 } })
    {
        // scale turns full scale 1.0 into integer steps: 32768 at 16 bits, 8388608 at 24.
        const double scale = std::ldexp (1.0, bits - 1);
        juce::AudioBuffer<float> audio (2, 2 * half);
        audio.clear();
        // The second half holds a 441 Hz sine whose peak is 0.4 of a step, under the half step
        // that plain rounding needs to leave zero.
        for (int i = 0; i < half; ++i)
            for (int ch = 0; ch < 2; ++ch)
                audio.setSample (ch, half + i, (float) (0.4 / scale * std::sin (2.0 * juce::MathConstants<double>::pi * 441.0 * i / 44100.0)));
        // Full-scale and beyond, and a NaN, stay within the integer range.
        audio.setSample (0, 0, 1.0f);
        audio.setSample (1, 0, -1.0f);
        // 3.0 is past full scale and must clip to the top code; the NaN must come out within one
        // step of zero.
        audio.setSample (0, 1, 3.0f);
        audio.setSample (1, 1, std::numeric_limits<float>::quiet_NaN());

        // The file kind comes from the extension alone; each listed extension has one, as the
        // dereference requires.
        const auto kind = *kindForExtension (juce::File (name).getFileExtension().toStdString());
        const auto depth = bits == 16 ? SampleDepth::int16 : SampleDepth::int24;
        const auto write = [&] (const juce::File& file, uint32_t seed) {
            // Writes both channels at 44100 Hz with the given seed; an empty returned string means
            // success, as the ASSERTs below expect.
            return writeAudioFile (file.getFullPathName().toStdString(), { audio.getReadPointer (0), audio.getReadPointer (1) },
                                   audio.getNumSamples(), 44100.0, { kind, depth, seed }, true);
        };
        const auto out = scratch.file (name);
        ASSERT_EQ (write (out, 1), std::string()) << name;
        const auto read = readAll (out);
        ASSERT_EQ (read.getNumSamples(), 2 * half) << name;

        // +1.0 becomes scale - 1 (32767 at 16 bits), since +scale has no integer code; -1.0 may
        // reach -scale but not go below it.
        EXPECT_EQ (std::lround (read.getSample (0, 0) * scale), (long) scale - 1) << name;
        EXPECT_GE (std::lround (read.getSample (1, 0) * scale), (long) -scale) << name;
        EXPECT_EQ (std::lround (read.getSample (0, 1) * scale), (long) scale - 1) << name;
        EXPECT_LE (std::abs (std::lround (read.getSample (1, 1) * scale)), 1) << name;

        double sumError = 0.0, sumProduct = 0.0, sumSquare = 0.0;
        int nonZero = 0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = half; i < 2 * half; ++i)
            {
                // x is the input in steps and q the written value rounded to a whole step; each
                // error stays within 1.5 steps.
                const double x = audio.getSample (ch, i) * scale, q = std::round (read.getSample (ch, i) * scale);
                EXPECT_LE (std::abs (q - x), 1.5) << name;
                sumError += q - x;
                sumProduct += q * x;
                sumSquare += x * x;
                nonZero += q != 0.0;
            }
        // More than 11025 of the 88200 signal samples must be non-zero; rounding without dither
        // would make them all zero.
        EXPECT_GT (nonZero, half / 4) << name;
        // A mean error near zero rules out a constant offset; the least-squares gain sumProduct /
        // sumSquare near 1 shows the sine comes through at its own level.
        EXPECT_NEAR (sumError / (2 * half), 0.0, 0.02) << name << ": no offset";
        EXPECT_NEAR (sumProduct / sumSquare, 1.0, 0.1) << name << ": the signal survives on average";

        const auto again = scratch.file ("again" + out.getFileExtension()), other = scratch.file ("other" + out.getFileExtension());
        ASSERT_EQ (write (again, 1), std::string());
        ASSERT_EQ (write (other, 2), std::string());
        // Seed 1 twice must give identical bytes and seed 2 different ones, so the dither follows
        // the seed.
        EXPECT_TRUE (bytesOf (again) == bytesOf (out)) << name;
        EXPECT_FALSE (bytesOf (other) == bytesOf (out)) << name;
    }
}

// A WAV past 4 GiB of audio is written as RF64; AIFF, whose sizes are 32-bit, is refused before
// the render starts rather than failing after it.
TEST (RenderFormats, LongOutputsGetAFormatThatHoldsThem)
{
    // 5 GiB divided by 8 bytes per stereo float frame is 671088640 frames, 5 GiB of audio.
    const int64_t fiveGiBFrames = (int64_t) 5 * 1024 * 1024 * 1024 / 8;
    const OutputFormat wav { AudioFileKind::wav, SampleDepth::float32, 0 };
    // The third argument is a frame count: 48000 frames stay plain WAV, while 5 GiB of audio
    // becomes RF64.
    EXPECT_EQ (sndfileFormatFor (wav, 2, 48000), SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ (sndfileFormatFor (wav, 2, fiveGiBFrames), SF_FORMAT_RF64 | SF_FORMAT_FLOAT);
    EXPECT_EQ (sizeRefusal (AudioFileKind::wav, SampleDepth::float32, 2, fiveGiBFrames), "");
    EXPECT_EQ (sizeRefusal (AudioFileKind::w64, SampleDepth::float32, 2, fiveGiBFrames), "");
    // sizeRefusal returns an empty string when the size fits: WAV and W64 take 5 GiB and AIFF does
    // not, but a quarter of the frames at 16 bits, 640 MiB, fits in AIFF.
    EXPECT_NE (sizeRefusal (AudioFileKind::aiff, SampleDepth::float32, 2, fiveGiBFrames), "");
    EXPECT_EQ (sizeRefusal (AudioFileKind::aiff, SampleDepth::int16, 2, fiveGiBFrames / 4), "");

    ScratchFolder scratch;
    const auto in = scratch.file ("in.wav");
    writeWithSndfile (in, sixteenBitMaterial (2, 4800), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000.0);
    const auto out = scratch.file ("long.aiff");
    // 20000 s at 48 kHz is 960000000 frames; at the float default's 8 bytes a frame that is
    // 7680000000 bytes, over 4 GiB, so the tool must exit with 1 and leave no file.
    const auto result = runTool ({ renderTool, in.getFullPathName(), out.getFullPathName(), "--duration", "20000" }, 20000);
    EXPECT_EQ (result.exitCode, 1) << result.output;
    EXPECT_TRUE (result.output.contains ("AIFF holds at most 4 GiB")) << result.output;
    EXPECT_FALSE (out.exists());
}
