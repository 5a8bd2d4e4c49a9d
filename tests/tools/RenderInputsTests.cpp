#include "support/ToolRunner.h"
#include "tools/RenderTestFiles.h"
#include <cstring>

using namespace kelvane::test;

// Inputs whose length the file does not state exactly (MP3 without an Info frame, joined MP3s,
// chained Ogg streams, FLAC streams that say their length is unknown, files with a tag after the
// audio), and inputs that can be read only once (pipes and FIFOs).
namespace
{
const juce::String renderTool = KELVANE_TEST_RENDER_TOOL;

ToolResult shell (const juce::String& script, int timeoutMs = 120000) { return runTool ({ "/bin/sh", "-c", script }, timeoutMs); }
juce::String quoted (const juce::File& file) { return "'" + file.getFullPathName() + "'"; }

// A tone too quiet to need bits, then loud noise (or the other way round): a VBR MP3 of it changes
// its bit rate tenfold halfway, so a length estimated from its first frame is far off.
juce::AudioBuffer<float> contrastMaterial (int frames, bool quietFirst)
{
    juce::AudioBuffer<float> audio (2, frames);
    juce::Random noise (7);
    for (int i = 0; i < frames; ++i)
    {
        const bool quiet = (i < frames / 2) == quietFirst;
        for (int ch = 0; ch < 2; ++ch)
            audio.setSample (ch, i, quiet ? (float) (0.0005 * std::sin (0.03 * i)) : 0.9f * (2.0f * noise.nextFloat() - 1.0f));
    }
    return audio;
}

juce::MemoryBlock encoded (const ScratchFolder& scratch, const juce::AudioBuffer<float>& audio, int format, double rate = 44100.0)
{
    const auto file = scratch.file ("encoding");
    writeWithSndfile (file, audio, format, rate);
    auto bytes = bytesOf (file);
    file.deleteFile();
    return bytes;
}

// The MP3 without its first frame, the Info frame that states the length.
juce::MemoryBlock withoutInfoFrame (const juce::MemoryBlock& mp3)
{
    const auto* b = static_cast<const unsigned char*> (mp3.getData());
    static const int kbps[] = { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0 };
    static const int rates[] = { 44100, 48000, 32000, 0 };
    EXPECT_TRUE (b[0] == 0xff && (b[1] & 0xfe) == 0xfa) << "an MPEG-1 layer III frame first";
    EXPECT_TRUE (std::memcmp (b + 36, "Xing", 4) == 0 || std::memcmp (b + 36, "Info", 4) == 0);
    const auto length = (size_t) (144000 * kbps[b[2] >> 4] / rates[(b[2] >> 2) & 3] + ((b[2] >> 1) & 1));
    return juce::MemoryBlock (b + length, mp3.getSize() - length);
}

juce::MemoryBlock joined (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    juce::MemoryBlock both (a);
    both.append (b.getData(), b.getSize());
    return both;
}

// STREAMINFO's total sample count set to 0: "unknown", as an encoder writing to a pipe leaves it.
juce::MemoryBlock withUnknownTotal (juce::MemoryBlock flac)
{
    auto* b = static_cast<unsigned char*> (flac.getData());
    EXPECT_EQ (std::memcmp (b, "fLaC", 4), 0);
    b[8 + 13] &= 0xf0;
    std::memset (b + 8 + 14, 0, 4);
    return flac;
}

// An ID3v1 tag, as taggers append it to any file.
juce::MemoryBlock withId3v1 (const juce::MemoryBlock& audio)
{
    char tag[128] {};
    std::memcpy (tag, "TAGTitle", 8);
    std::memcpy (tag + 33, "Artist", 6);
    return joined (audio, juce::MemoryBlock (tag, sizeof tag));
}

void put (const juce::File& file, const juce::MemoryBlock& bytes) { ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize())); }
} // namespace

// Every length that is an estimate or unknown is decoded to the audio's real end, single and in a
// batch; --duration loops such an input like any other. A length an Info frame states and the
// audio does not reach is refused, as a cut FLAC is.
TEST (RenderInputs, EstimatedLengthsAreDecodedToTheRealEnd)
{
    ScratchFolder scratch;
    constexpr int a = 66150, b = 44100, mp3Frame = 1152;
    const auto mp3 = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    const auto partA = sixteenBitMaterial (2, a), partB = contrastMaterial (b, true);
    const auto oggA = encoded (scratch, partA, SF_FORMAT_OGG | SF_FORMAT_VORBIS), oggB = encoded (scratch, partB, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    const auto opusA = encoded (scratch, partA, SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000.0);
    const auto opusB = encoded (scratch, partB, SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000.0);
    const auto mp3A = encoded (scratch, partA, mp3), mp3B = encoded (scratch, partB, mp3);
    const auto flac = encoded (scratch, partA, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        int64_t fewest, most; // frames out
    };
    const Case cases[] = {
        { "vbr-quiet-first.mp3", withoutInfoFrame (encoded (scratch, contrastMaterial (3 * b, true), mp3)), 3 * b, 3 * b + 3 * mp3Frame },
        { "vbr-loud-first.mp3", withoutInfoFrame (encoded (scratch, contrastMaterial (3 * b, false), mp3)), 3 * b, 3 * b + 3 * mp3Frame },
        { "joined.mp3", joined (mp3A, mp3B), a + b, a + b + 4 * mp3Frame },
        { "joined-without-info.mp3", joined (withoutInfoFrame (mp3A), withoutInfoFrame (mp3B)), a + b, a + b + 6 * mp3Frame },
        { "chained.ogg", joined (oggA, oggB), a + b, a + b },
        { "chained3.ogg", joined (joined (oggB, oggA), oggB), a + 2 * b, a + 2 * b },
        { "chained-opus.opus", joined (opusA, opusB), a + b, a + b },
        { "tagged.ogg", withId3v1 (oggA), a, a },
        { "tagged-opus.opus", withId3v1 (opusA), a, a },
        { "chained-tagged.ogg", withId3v1 (joined (oggA, oggB)), a + b, a + b },
        { "unknown-total.flac", withUnknownTotal (flac), a, a },
    };
    const auto dir = scratch.file ("batch");
    juce::StringArray batch { renderTool, "--out-dir", dir.getFullPathName(), "--format", "wav", "--seed", "3" };
    for (const auto& c : cases)
    {
        const auto in = scratch.file (c.name), out = scratch.file (juce::String (c.name) + ".wav");
        put (in, c.bytes);
        const auto result = runTool ({ renderTool, in.getFullPathName(), out.getFullPathName(), "--seed", "3" });
        ASSERT_EQ (result.exitCode, 0) << c.name << ": " << result.output;
        EXPECT_TRUE (result.output.isEmpty()) << c.name << ": " << result.output;
        const auto frames = headerOf (out).frames;
        EXPECT_GE (frames, c.fewest) << c.name;
        EXPECT_LE (frames, c.most) << c.name;
        batch.add (in.getFullPathName());
    }
    // A FLAC stream of unknown length gives what the whole file gives.
    const auto known = scratch.file ("known.flac"), knownOut = scratch.file ("known.wav");
    put (known, flac);
    ASSERT_EQ (runTool ({ renderTool, known.getFullPathName(), knownOut.getFullPathName(), "--seed", "3" }).exitCode, 0);
    EXPECT_TRUE (bytesOf (knownOut) == bytesOf (scratch.file ("unknown-total.flac.wav")));

    // The batch plans with the estimates and renders each to its end, as alone.
    const auto all = runTool (batch);
    ASSERT_EQ (all.exitCode, 0) << all.output;
    for (const auto& c : cases)
        EXPECT_TRUE (bytesOf (dir.getChildFile (juce::File (c.name).getFileNameWithoutExtension() + ".wav")) == bytesOf (scratch.file (juce::String (c.name) + ".wav")))
            << c.name;

    // Looped to a length, an input of unknown length repeats as one of known length does.
    const auto loopKnown = scratch.file ("loop-known.wav"), loopUnknown = scratch.file ("loop-unknown.wav");
    ASSERT_EQ (runTool ({ renderTool, known.getFullPathName(), loopKnown.getFullPathName(), "--duration", "3.3" }).exitCode, 0);
    const auto looped = runTool ({ renderTool, scratch.file ("unknown-total.flac").getFullPathName(), loopUnknown.getFullPathName(), "--duration", "3.3" });
    ASSERT_EQ (looped.exitCode, 0) << looped.output;
    EXPECT_EQ (headerOf (loopUnknown).frames, 145530);
    EXPECT_TRUE (bytesOf (loopKnown) == bytesOf (loopUnknown));
    const auto chainLoop = runTool ({ renderTool, scratch.file ("chained.ogg").getFullPathName(), "-", "--stats", "--duration", "6" });
    EXPECT_TRUE (chainLoop.output.startsWith ("samples=264600 ")) << chainLoop.output;

    // Lengths an Info frame states and a cut file cannot meet are refused; without the Info
    // frame, the cut file is what there is.
    const auto out = scratch.file ("out.wav");
    for (const auto& [name, bytes, refused] :
         { std::tuple { "cut.mp3", juce::MemoryBlock (mp3A.getData(), mp3A.getSize() * 6 / 10), true },
           std::tuple { "cut-without-info.mp3", withoutInfoFrame (juce::MemoryBlock (mp3A.getData(), mp3A.getSize() * 6 / 10)), false } })
    {
        const auto in = scratch.file (name);
        put (in, bytes);
        ASSERT_TRUE (out.replaceWithText ("keep me"));
        const auto result = runTool ({ renderTool, in.getFullPathName(), out.getFullPathName() });
        EXPECT_EQ (result.exitCode, refused ? 1 : 0) << name << ": " << result.output;
        if (refused)
        {
            EXPECT_TRUE (result.output.contains ("truncated or corrupt: the header declares 66150 frames, the file holds ")) << result.output;
            EXPECT_EQ (out.loadFileAsString(), "keep me");
        }
        else
            EXPECT_GT (headerOf (out).frames, a / 2) << name;
    }
}

// A pipe (/dev/stdin) or a FIFO is read once, to its end: every format renders from it as from the
// file, --duration loops it, and a batch plans and renders it from that one reading. Opening a FIFO
// never waits for ever: without a writer it is refused after a few seconds, and a batch renders the
// rest; a writer that is there but slow is waited for. Terminals and devices are refused.
TEST (RenderInputs, PipesAndFifosAreReadOnce)
{
    ScratchFolder scratch;
    const auto material = sixteenBitMaterial (2, 30000);
    struct Input
    {
        const char* name;
        int format;
        double rate = 44100.0;
    };
    const Input inputs[] = {
        { "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16 },
        { "in24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24 },
        { "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16 },
        { "in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24 },
        { "in.w64", SF_FORMAT_W64 | SF_FORMAT_FLOAT },
        { "in.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III },
        { "in.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS },
        { "in.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000.0 },
    };
    const auto tool = "'" + renderTool + "'";
    for (const auto& input : inputs)
    {
        const auto in = scratch.file (input.name), expected = scratch.file ("expected.wav"), piped = scratch.file ("piped.wav");
        writeWithSndfile (in, material, input.format, input.rate);
        for (const juce::String duration : { "", "1.5" })
        {
            const auto options = duration.isEmpty() ? juce::String() : " --duration " + duration;
            ASSERT_EQ (shell (tool + " " + quoted (in) + " " + quoted (expected) + options).exitCode, 0) << input.name;
            const auto result = shell ("cat " + quoted (in) + " | " + tool + " /dev/stdin " + quoted (piped) + options);
            ASSERT_EQ (result.exitCode, 0) << input.name << options << ": " << result.output;
            EXPECT_TRUE (bytesOf (piped) == bytesOf (expected)) << input.name << options;
        }
    }

    // A truncated file is refused from a pipe as from the file; a WAV streamed into a pipe, whose
    // writer could not fill in its data size, renders all it holds.
    const auto wav = scratch.file ("in.wav");
    const auto whole = bytesOf (wav);
    put (scratch.file ("cut.wav"), juce::MemoryBlock (whole.getData(), whole.getSize() - 30000));
    const auto cut = shell ("cat " + quoted (scratch.file ("cut.wav")) + " | " + tool + " /dev/stdin " + quoted (scratch.file ("o.wav")));
    EXPECT_EQ (cut.exitCode, 1) << cut.output;
    EXPECT_TRUE (cut.output.contains ("the header declares 30000 frames, the file holds 22500")) << cut.output;
    auto streamed = whole;
    for (size_t i = 12; i + 8 <= streamed.getSize(); ++i)
        if (std::memcmp (static_cast<const char*> (streamed.getData()) + i, "data", 4) == 0)
        {
            std::memset (static_cast<char*> (streamed.getData()) + i + 4, 0xff, 4);
            break;
        }
    put (scratch.file ("streamed.wav"), streamed);
    const auto streaming = shell ("cat " + quoted (scratch.file ("streamed.wav")) + " | " + tool + " /dev/stdin - --stats");
    EXPECT_EQ (streaming.exitCode, 0) << streaming.output;
    EXPECT_TRUE (streaming.output.startsWith ("samples=30000 ")) << streaming.output;

    // FIFOs: with a writer, single and in a batch beside a file; without one, refused in a few
    // seconds, an existing OUT kept, and the rest of a batch rendered.
    const auto flac = scratch.file ("in.flac"), fifo = scratch.file ("fifo"), out = scratch.file ("out.wav"), dir = scratch.file ("batch");
    ASSERT_EQ (shell ("mkfifo " + quoted (fifo)).exitCode, 0);
    ASSERT_EQ (shell (tool + " " + quoted (flac) + " " + quoted (scratch.file ("expected.wav"))).exitCode, 0);
    const auto fed = shell ("cat " + quoted (flac) + " 2>/dev/null > " + quoted (fifo) + " & " + tool + " " + quoted (fifo) + " " + quoted (out));
    EXPECT_EQ (fed.exitCode, 0) << fed.output;
    EXPECT_TRUE (bytesOf (out) == bytesOf (scratch.file ("expected.wav")));
    const auto fedBatch = shell ("cat " + quoted (flac) + " 2>/dev/null > " + quoted (fifo) + " & " + tool + " --out-dir " + quoted (dir) + " --format wav "
                                 + quoted (fifo) + " " + quoted (wav));
    EXPECT_EQ (fedBatch.exitCode, 0) << fedBatch.output;
    EXPECT_TRUE (bytesOf (dir.getChildFile ("fifo.wav")) == bytesOf (scratch.file ("expected.wav")));
    EXPECT_TRUE (dir.getChildFile ("in.wav").existsAsFile());

    // A writer that opens the FIFO at once but is slow to write is waited for.
    const auto slow = shell ("(sleep 7; cat " + quoted (flac) + ") 2>/dev/null > " + quoted (fifo) + " & " + tool + " " + quoted (fifo) + " " + quoted (out));
    EXPECT_EQ (slow.exitCode, 0) << slow.output;
    EXPECT_TRUE (bytesOf (out) == bytesOf (scratch.file ("expected.wav")));

    ASSERT_TRUE (out.replaceWithText ("keep me"));
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto unwritten = shell ("timeout 60 " + tool + " " + quoted (fifo) + " " + quoted (out), 90000);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 30000.0);
    EXPECT_EQ (unwritten.exitCode, 1) << unwritten.output;
    EXPECT_TRUE (unwritten.output.contains ("no program opened the FIFO " + fifo.getFullPathName() + " for writing within 5 seconds")) << unwritten.output;
    EXPECT_EQ (unwritten.output.trim().indexOfChar ('\n'), -1) << unwritten.output;
    EXPECT_EQ (out.loadFileAsString(), "keep me");
    dir.deleteRecursively();
    const auto unwrittenBatch = shell ("timeout 60 " + tool + " --out-dir " + quoted (dir) + " --format wav " + quoted (fifo) + " " + quoted (wav), 90000);
    EXPECT_EQ (unwrittenBatch.exitCode, 1) << unwrittenBatch.output;
    EXPECT_TRUE (unwrittenBatch.output.contains ("no program opened the FIFO")) << unwrittenBatch.output;
    EXPECT_TRUE (dir.getChildFile ("in.wav").existsAsFile());
    EXPECT_FALSE (dir.getChildFile ("fifo.wav").exists());

    const auto device = runTool ({ renderTool, "/dev/zero", out.getFullPathName() });
    EXPECT_EQ (device.exitCode, 1) << device.output;
    EXPECT_TRUE (device.output.contains ("input is not a file or a pipe: /dev/zero")) << device.output;
    EXPECT_EQ (out.loadFileAsString(), "keep me");
}
