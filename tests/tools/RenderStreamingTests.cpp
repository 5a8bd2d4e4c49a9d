/*
 * Checks the render tool from outside, as a separate process. The first test compares its streamed
 * output, sample for sample, with a render made in this process. That reference render uses the
 * same input file, seed, block size and settings. The second test writes a WAV carrying broadcast
 * info, cue points and title and artist strings. It renders that file into seven formats and reads
 * each back to see which metadata survives. Both renders in the first test must be given matching
 * rate, block, seed and settings, or they differ for reasons unrelated to streaming.
 */
#include "support/ToolRunner.h"
#include "plugin/PluginProcessor.h"
#include "tools/RenderTestFiles.h"
#include "tools/render/Render.h"
#include <cstring>

using namespace kelvane::test;

namespace
{
// Path of the tool's executable, from the KELVANE_TEST_RENDER_TOOL build definition; every runTool
// call here launches it.
const juce::String renderTool = KELVANE_TEST_RENDER_TOOL;

// The render as the tool made it before it streamed: the whole input in memory, run through the
// processor block by block (looped to `length`), the whole output in memory.
juce::AudioBuffer<float> wholeFileRender (const juce::AudioBuffer<float>& input, double rate, int block, int length, uint32_t seed,
                                          const std::vector<std::pair<juce::String, float>>& settings)
{
    RenderOptions options;
    options.seed = seed;
    options.settings = settings;
    juce::MemoryBlock chunk;
    std::string error;
    // The seed and settings reach the processor only through this state chunk, the same form the
    // tool's options take. A failed build is reported, but the render still goes on.
    EXPECT_TRUE (buildStateChunk (options, chunk, error)) << error;

    OmbrixProcessor processor;
    processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
    juce::AudioProcessor::BusesLayout layout;
    // A one-channel input gets a mono input bus and anything else a stereo one. The output bus is
    // always stereo, matching the two channels the test reads from the tool's file.
    layout.inputBuses.add (input.getNumChannels() == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    EXPECT_TRUE (processor.setBusesLayout (layout));
    // The block size is set both here and in prepareToPlay, so the processor is prepared for the
    // largest block the loop below hands it.
    processor.setRateAndBufferSizeDetails (rate, block);
    processor.prepareToPlay (rate, block);

    juce::AudioBuffer<float> output (2, length), buffer (2, block);
    juce::MidiBuffer midi;
    for (int start = 0; start < length; start += block)
    {
        // The last block may be short. For 30000 frames and block 333, ninety full blocks cover
        // 29970 frames and the last holds 30.
        const int n = std::min (block, length - start);
        // The arguments false, false, true shrink the buffer without keeping content or
        // reallocating. clear() then zeroes it, which leaves channel 1 silent for a mono input.
        buffer.setSize (2, n, false, false, true);
        buffer.clear();
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < input.getNumChannels(); ++ch)
                buffer.setSample (ch, i, input.getSample (ch, (start + i) % input.getNumSamples()));
        // The MIDI buffer stays empty for every block.
        processor.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, start, buffer, ch, 0, n);
    }
    processor.releaseResources();
    return output;
}
} // namespace

// A streamed render (read, processed and written a block at a time, the input looped by reading
// it again) equals the whole-file render bit for bit: mono and stereo, odd block sizes, looped.
TEST (RenderStreaming, StreamedRenderEqualsWholeFileRender)
{
    ScratchFolder scratch;
    struct Case
    {
        int channels, frames, block;
        double duration; // 0: the input's length
    };
    // Block 333 does not divide 30000 and 512 does not divide 20000. The third case renders 1.3 s
    // (57330 frames) from a 7000-frame input, so it loops and ends on a partial 4096 block. The
    // fourth processes one sample per block and also loops, since 0.2 s is longer than 5000
    // frames.
    for (const auto& c : { Case { 2, 30000, 333, 0.0 }, Case { 1, 20000, 512, 0.0 }, Case { 2, 7000, 4096, 1.3 }, Case { 1, 5000, 1, 0.2 } })
    {
        // Values on 16-bit steps survive the 24-bit file exactly, so both renders see the same
        // samples.
        const auto material = sixteenBitMaterial (c.channels, c.frames);
        const auto in = scratch.file ("in.wav"), out = scratch.file ("out.wav");
        writeWithSndfile (in, material, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
        juce::StringArray args { renderTool, in.getFullPathName(), out.getFullPathName(), "--seed", "17", "--block", juce::String (c.block),
                                 "--set", "inputGain=0.8", "--set", "gainMode=1" };
        if (c.duration > 0.0)
            args.addArray ({ "--duration", juce::String (c.duration) });
        const auto result = runTool (args);
        ASSERT_EQ (result.exitCode, 0) << result.output;

        // With --duration the length is duration × 44100, rounded: 1.3 gives 57330. Without it,
        // the length is the input's frame count. 44100 is writeWithSndfile's default rate.
        const int length = c.duration > 0.0 ? (int) std::llround (c.duration * 44100.0) : c.frames;
        // The reference reads the written file back rather than using `material`, so both renders
        // start from identical decoded samples.
        const auto expected = wholeFileRender (readAll (in), 44100.0, c.block, length, 17, { { "inputGain", 0.8f }, { "gainMode", 1.0f } });
        const auto streamed = readAll (out);
        ASSERT_EQ (streamed.getNumSamples(), length);
        ASSERT_EQ (streamed.getNumChannels(), 2);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (std::memcmp (streamed.getReadPointer (ch), expected.getReadPointer (ch), sizeof (float) * (size_t) length), 0)
                << c.channels << " channel(s), block " << c.block << ", channel " << ch;
    }
}

// The broadcast-WAV chunk (time reference, description, originator) and the cue points go from
// input to output where the output's format holds them; title and artist tags to the tagged
// formats. Nothing is added where the input had none.
TEST (RenderStreaming, MetadataIsCarriedWhereTheFormatHoldsIt)
{
    ScratchFolder scratch;
    const auto in = scratch.file ("stem.wav");
    {
        SF_INFO info {};
        info.samplerate = 48000;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
        // Written directly through libsndfile because the broadcast, cue and string commands are
        // issued between opening the file and writing any samples.
        SNDFILE* file = sf_open (in.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
        ASSERT_NE (file, nullptr);
        SF_BROADCAST_INFO bext {};
        std::strcpy (bext.description, "Take 3, bass DI");
        std::strcpy (bext.originator, "Studio B");
        std::strcpy (bext.origination_date, "2026-03-01");
        std::strcpy (bext.origination_time, "10:11:12");
        // 48000 × 3600 × 5 + 123 = 864000123. This fits the low 32 bits, so the high half written
        // and checked is 0.
        const uint64_t timeReference = 48000ull * 3600 * 5 + 123; // five hours and 123 samples
        bext.time_reference_low = (uint32_t) timeReference;
        bext.time_reference_high = (uint32_t) (timeReference >> 32);
        bext.version = 1;
        ASSERT_EQ (sf_command (file, SFC_SET_BROADCAST_INFO, &bext, sizeof bext), SF_TRUE);
        // SF_CUES_VAR (2) declares a cue structure with room for exactly two points.
        SF_CUES_VAR (2) cues {};
        cues.cue_count = 2;
        for (uint32_t i = 0; i < 2; ++i)
        {
            cues.cue_points[i].indx = (int32_t) i + 1;
            // Positions 1000 and 6000, the sample offsets checked when the output is read back.
            cues.cue_points[i].position = cues.cue_points[i].sample_offset = 1000 + 5000 * i;
            cues.cue_points[i].fcc_chunk = 0x61746164;
        }
        ASSERT_EQ (sf_command (file, SFC_SET_CUE, &cues, sizeof cues), SF_TRUE);
        sf_set_string (file, SF_STR_TITLE, "Bass");
        sf_set_string (file, SF_STR_ARTIST, "The Band");
        const auto material = sixteenBitMaterial (2, 12000);
        std::vector<float> frames;
        for (int i = 0; i < 12000; ++i)
            for (int ch = 0; ch < 2; ++ch)
                frames.push_back (material.getSample (ch, i));
        // 12000 interleaved stereo frames, filled channel by channel inside each frame.
        sf_writef_float (file, frames.data(), 12000);
        sf_close (file);
    }

    struct Case
    {
        const char* name;
        bool broadcast, cues, tags;
    };
    // Expected survivors per output format: WAV keeps all three kinds, AIFF keeps cues and tags,
    // W64 keeps none, and FLAC, Ogg, Opus and MP3 keep only the tags. The test passes only the
    // file names, so the output format follows the extension.
    for (const auto& c : { Case { "out.wav", true, true, true }, Case { "out.aiff", false, true, true }, Case { "out.w64", false, false, false },
                           Case { "out.flac", false, false, true }, Case { "out.ogg", false, false, true }, Case { "out.opus", false, false, true },
                           Case { "out.mp3", false, false, true } })
    {
        const auto out = scratch.file (c.name);
        // No options, so each render uses the tool's default settings.
        const auto result = runTool ({ renderTool, in.getFullPathName(), out.getFullPathName() });
        ASSERT_EQ (result.exitCode, 0) << c.name << ": " << result.output;

        SF_INFO info {};
        SNDFILE* file = sf_open (out.getFullPathName().toRawUTF8(), SFM_READ, &info);
        ASSERT_NE (file, nullptr) << c.name;
        SF_BROADCAST_INFO bext {};
        const bool hasBroadcast = sf_command (file, SFC_GET_BROADCAST_INFO, &bext, sizeof bext) == SF_TRUE;
        EXPECT_EQ (hasBroadcast, c.broadcast) << c.name;
        if (hasBroadcast)
        {
            EXPECT_EQ (((uint64_t) bext.time_reference_high << 32) | bext.time_reference_low, 48000ull * 3600 * 5 + 123) << c.name;
            EXPECT_STREQ (bext.description, "Take 3, bass DI");
            EXPECT_STREQ (bext.originator, "Studio B");
            // origination_date is a fixed ten-character field with no terminator guaranteed, so
            // exactly ten characters are compared.
            EXPECT_EQ (std::string (bext.origination_date, 10), "2026-03-01");
        }
        uint32_t cueCount = 0;
        // The return value is ignored; cueCount stays 0 when the format reports no cues.
        sf_command (file, SFC_GET_CUE_COUNT, &cueCount, sizeof cueCount);
        EXPECT_EQ (cueCount, c.cues ? 2u : 0u) << c.name;
        // Cue positions are read only when the count is right, so a wrong count gives one failure
        // and not a second one from reading absent points.
        if (c.cues && cueCount == 2)
        {
            SF_CUES_VAR (2) cues {};
            ASSERT_EQ (sf_command (file, SFC_GET_CUE, &cues, sizeof cues), SF_TRUE);
            EXPECT_EQ (cues.cue_points[0].sample_offset, 1000u) << c.name;
            EXPECT_EQ (cues.cue_points[1].sample_offset, 6000u) << c.name;
        }
        const char* title = sf_get_string (file, SF_STR_TITLE);
        const char* artist = sf_get_string (file, SF_STR_ARTIST);
        // Where tags are not expected, nothing is asserted about title or artist.
        if (c.tags)
        {
            EXPECT_STREQ (title, "Bass") << c.name;
            EXPECT_STREQ (artist, "The Band") << c.name;
        }
        sf_close (file);
    }

    // An input without any: the output gets none.
    const auto plain = scratch.file ("plain.wav"), plainOut = scratch.file ("plain-out.wav");
    // Plain 16-bit WAV with no broadcast chunk, cues or strings.
    writeWithSndfile (plain, sixteenBitMaterial (2, 2000), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    ASSERT_EQ (runTool ({ renderTool, plain.getFullPathName(), plainOut.getFullPathName() }).exitCode, 0);
    SF_INFO info {};
    SNDFILE* file = sf_open (plainOut.getFullPathName().toRawUTF8(), SFM_READ, &info);
    ASSERT_NE (file, nullptr);
    SF_BROADCAST_INFO bext {};
    EXPECT_NE (sf_command (file, SFC_GET_BROADCAST_INFO, &bext, sizeof bext), SF_TRUE);
    EXPECT_EQ (sf_get_string (file, SF_STR_TITLE), nullptr);
    sf_close (file);
}
