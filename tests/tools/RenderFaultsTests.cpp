/*
 * Builds RIFF/WAVE files byte by byte, some well formed and some with lying sizes, misplaced or
 * unpadded chunks, out-of-range rates or audio cut short, and runs the render tool on each as a
 * separate process in a scratch folder. Each refused case first fills OUT with "keep me", then
 * checks the exit status, that the message is one line holding the expected reason, that OUT still
 * reads "keep me" and that no dot-named file is left behind; most cases repeat the run in
 * --out-dir batch mode. The builders nest: riff wraps whatever chunks its callback writes, chunk
 * writes one sized and optionally padded chunk, and fmtBody and sixteenBitFrames make the bodies.
 * Files just inside each edge must still render, so a refusal rule that grows too wide also fails.
 */
#include "support/ToolRunner.h"
#include "tools/RenderTestFiles.h"
#include <cstring>

using namespace kelvane::test;

// Inputs and outputs a hostile or unlucky user hands the render tool: each gets a one-line error
// and exit status 1 (2 for a wrong command line), an existing OUT is left as it was, and no
// hidden temporary file stays behind.
namespace
{
// Path of the tool under test, fixed at build time by the KELVANE_TEST_RENDER_TOOL macro.
const juce::String renderTool = KELVANE_TEST_RENDER_TOOL;

// Writes the value little-endian, as RIFF sizes are stored; the cast to int keeps the same 32
// bits, so a size such as 0xffffffff reaches the file as written.
void append32 (juce::MemoryOutputStream& out, uint32_t v) { out.writeInt ((int) v); }

// A RIFF chunk with its size (or a lying one) and its pad byte (unless left out).
void chunk (juce::MemoryOutputStream& out, const char* id, const juce::MemoryBlock& body, std::optional<uint32_t> size = {}, bool pad = true)
{
    out.write (id, 4);
    // A given size replaces the true one, so a header can declare more or less than the body
    // holds, while the body itself is still written whole.
    append32 (out, size.value_or ((uint32_t) body.getSize()));
    out.write (body.getData(), body.getSize());
    // RIFF pads each odd-sized body to an even length; pad=false leaves the next chunk starting
    // one byte before a reader that steps by padded sizes looks for it.
    if (pad && body.getSize() % 2 != 0)
        out.writeByte (0);
}

// Body of a PCM fmt chunk (format tag 1): channels, rate, byte rate, block align and bits. For 2
// channels at 16 bits the block align is 2 * 16 / 8 = 4 and the byte rate at 44100 Hz is 176400.
juce::MemoryBlock fmtBody (int channels, uint32_t rate, int bits = 16)
{
    juce::MemoryOutputStream out;
    out.writeShort (1);
    // A count above 32767 wraps in the cast, but the two bytes written are unchanged, so 65535 is
    // what a reader taking the field as unsigned sees.
    out.writeShort ((short) channels);
    append32 (out, rate);
    append32 (out, rate * (uint32_t) (channels * bits / 8));
    out.writeShort ((short) (channels * bits / 8));
    out.writeShort ((short) bits);
    return out.getMemoryBlock();
}

// Interleaved 16-bit frames, all channels of a frame together, from the shared material scaled by
// 32767 and rounded; each frame takes channels * 2 bytes, 4 for stereo.
juce::MemoryBlock sixteenBitFrames (int frames, int channels = 2)
{
    juce::MemoryOutputStream out;
    const auto material = sixteenBitMaterial (channels, frames);
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < channels; ++ch)
            out.writeShort ((short) std::lround (material.getSample (ch, i) * 32767.0));
    return out.getMemoryBlock();
}

// Wraps whatever the callback writes in a RIFF header whose size covers "WAVE" and every chunk;
// that outer size is always true, so only inner chunks can lie.
juce::MemoryBlock riff (const std::function<void (juce::MemoryOutputStream&)>& chunks)
{
    juce::MemoryOutputStream body;
    body.write ("WAVE", 4);
    chunks (body);
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    append32 (out, (uint32_t) body.getDataSize());
    out << body.getMemoryBlock();
    return out.getMemoryBlock();
}

// Plain stereo 16-bit WAV with a 44-byte header (12 for RIFF/WAVE, 24 for fmt, 8 for the data
// header), so audio starts at byte 44 at 4 bytes a frame; half.wav relies on this layout.
juce::MemoryBlock goodWav (int frames, uint32_t rate = 44100)
{
    return riff ([&] (auto& out) {
        chunk (out, "fmt ", fmtBody (2, rate));
        chunk (out, "data", sixteenBitFrames (frames));
    });
}

// A WAV whose header chunks are large, as editors write them: a long comment (LIST/INFO), or cue
// points with long labels (cue and LIST/adtl).
juce::MemoryBlock wavWithComment (int frames, int commentBytes)
{
    return riff ([&] (auto& out) {
        chunk (out, "fmt ", fmtBody (2, 44100));
        juce::MemoryOutputStream info;
        info.write ("INFO", 4);
        // The body is commentBytes bytes: commentBytes - 1 letters plus the string's terminating
        // zero, copied as the last byte. For 2000 the body is even, so no pad follows.
        chunk (info, "ICMT", juce::MemoryBlock (juce::String::repeatedString ("c", commentBytes - 1).toRawUTF8(), (size_t) commentBytes));
        chunk (out, "LIST", info.getMemoryBlock());
        chunk (out, "data", sixteenBitFrames (frames));
    });
}

// The cue chunk holds a count, then 24 bytes per point (ID, position, the "data" chunk ID, two
// zero offsets, the sample offset); with 8 cues that is 4 + 8 * 24 = 196 bytes. Each point also
// gets a labl sub-chunk inside a LIST/adtl.
juce::MemoryBlock wavWithCueLabels (int frames, int cues, int labelBytes)
{
    return riff ([&] (auto& out) {
        chunk (out, "fmt ", fmtBody (2, 44100));
        juce::MemoryOutputStream points, labels;
        append32 (points, (uint32_t) cues);
        labels.write ("adtl", 4);
        for (int i = 1; i <= cues; ++i)
        {
            append32 (points, (uint32_t) i);
            append32 (points, (uint32_t) (i * 100));
            points.write ("data", 4);
            for (uint32_t v : { 0u, 0u, (uint32_t) (i * 100) })
                append32 (points, v);
            juce::MemoryOutputStream label;
            append32 (label, (uint32_t) i);
            // Each labl body is labelBytes long: the 4-byte cue ID, labelBytes - 5 letters and a
            // closing zero; 200 gives 4 + 195 + 1 = 200, even, so no pad.
            label.write (juce::String::repeatedString ("L", labelBytes - 5).toRawUTF8(), (size_t) labelBytes - 5);
            label.writeByte (0);
            chunk (labels, "labl", label.getMemoryBlock());
        }
        // The data chunk comes after both large chunks, so bytes cut from the end of the file come
        // only from the audio.
        chunk (out, "cue ", points.getMemoryBlock());
        chunk (out, "LIST", labels.getMemoryBlock());
        chunk (out, "data", sixteenBitFrames (frames));
    });
}

// The count is clamped to the block's size, so a count past the end returns the whole block.
juce::MemoryBlock firstBytes (const juce::MemoryBlock& data, size_t count)
{
    return juce::MemoryBlock (data.getData(), std::min (count, data.getSize()));
}

// Lists only files, not folders, directly in folder whose names start with a dot; an empty list is
// how the tests check that no hidden temporary file stayed behind.
juce::StringArray hiddenFilesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, ".*"))
        names.add (file.getFileName());
    return names;
}

// Runs the tool through the shell, for limits and for names that are not UTF-8 (the script is
// ASCII; printf makes the bytes).
ToolResult shell (const juce::String& script) { return runTool ({ "/bin/sh", "-c", script }); }
} // namespace

// Crafted inputs: headers that lie, files cut short, chunks out of place, rates the engine does
// not take. None may replace an existing OUT or pass as rendered.
TEST (RenderFaults, CraftedInputsAreRefusedAndKeepAnExistingOutput)
{
    ScratchFolder scratch;
    // 4800 stereo frames: 19200 bytes of audio after the 44-byte header.
    const auto good = goodWav (4800);
    juce::MemoryBlock flac;
    {
        const auto file = scratch.file ("source.flac");
        // One second at 44100 Hz, so both FLAC cases expect a declared count of 44100 frames in
        // the message.
        writeWithSndfile (file, sixteenBitMaterial (2, 44100), SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
        file.loadFileAsData (flac);
    }
    auto corruptFlac = flac;
    // XORs 64 bytes from the middle of the file with a fixed mask, damaging the audio there while
    // the stream header at the start still declares 44100 frames.
    for (size_t i = flac.getSize() / 2; i < flac.getSize() / 2 + 64; ++i)
        corruptFlac[i] = (char) (corruptFlac[i] ^ 0x5a);

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* expected;
    };
    // half.wav keeps 44 + 9600 bytes, half of the 19200 audio bytes, so 2400 of the declared 4800
    // frames. long-header.wav declares 4800 * 8 = 38400 data bytes, 9600 frames at 4 bytes each,
    // over 4800 real ones. The huge JUNK and fmt sizes point past the end of the file, and an
    // unpadded odd chunk shifts the data chunk's ID, so those cases expect no data chunk to be
    // found.
    const Case cases[] = {
        { "half.wav", firstBytes (good, 44 + 4800 * 2), "the header declares 4800 frames, the file holds 2400" },
        { "long-header.wav", riff ([] (auto& out) { chunk (out, "fmt ", fmtBody (2, 44100)); chunk (out, "data", sixteenBitFrames (4800), 4800 * 8); }),
          "the header declares 9600 frames, the file holds 4800" },
        { "odd-chunk.wav", riff ([] (auto& out) {
              chunk (out, "fmt ", fmtBody (2, 44100));
              // No pad byte after the 3-byte body: the data chunk's header sits one byte earlier
              // than where stepping by the padded size would land.
              chunk (out, "odd ", juce::MemoryBlock ("abc", 3), {}, false);
              chunk (out, "data", sixteenBitFrames (4800));
          }),
          "No 'data' chunk" },
        { "data-first.wav", riff ([] (auto& out) { chunk (out, "data", sixteenBitFrames (4800)); chunk (out, "fmt ", fmtBody (2, 44100)); }),
          "No 'data' chunk" },
        { "huge-junk.wav", riff ([] (auto& out) {
              // JUNK declares a size far larger than the 8 bytes it holds, so the fmt and data
              // chunks behind it lie inside its declared span.
              chunk (out, "JUNK", juce::MemoryBlock (8, true), 0x7ffffff0u);
              chunk (out, "fmt ", fmtBody (2, 44100));
              chunk (out, "data", sixteenBitFrames (4800));
          }),
          "No 'data' chunk" },
        { "huge-fmt.wav", riff ([] (auto& out) { chunk (out, "fmt ", fmtBody (2, 44100), 0x7ffffff0u); chunk (out, "data", sixteenBitFrames (4800)); }),
          "No 'data' chunk" },
        { "no-data.wav", riff ([] (auto& out) { chunk (out, "fmt ", fmtBody (2, 44100)); }), "No 'data' chunk" },
        { "empty-data.wav", riff ([] (auto& out) { chunk (out, "fmt ", fmtBody (2, 44100)); chunk (out, "data", {}); }), "no audio found" },
        { "channels.wav", riff ([] (auto& out) { chunk (out, "fmt ", fmtBody (65535, 44100)); chunk (out, "data", sixteenBitFrames (4800)); }),
          "65535 channels" },
        { "rate1.wav", goodWav (4800, 1), "sample rate 1 Hz is outside the supported 8000...1000000 Hz" },
        { "rate16.wav", goodWav (4800, 16), "sample rate 16 Hz is outside" },
        { "rate7999.wav", goodWav (4800, 7999), "sample rate 7999 Hz is outside" },
        { "rate2M.wav", goodWav (4800, 2000000), "sample rate 2000000 Hz is outside" },
        { "cut.flac", firstBytes (flac, flac.getSize() / 2), "the header declares 44100 frames" },
        { "corrupt.flac", corruptFlac, "the header declares 44100 frames" },
    };

    // One OUT path for every case; each case rewrites it to "keep me" first, so unchanged text
    // shows the refused run never touched it.
    const auto out = scratch.file ("out.wav");
    for (const auto& c : cases)
    {
        ASSERT_TRUE (out.replaceWithText ("keep me"));
        const auto in = scratch.file (c.name);
        ASSERT_TRUE (in.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        const auto result = runTool ({ renderTool, in.getFullPathName(), out.getFullPathName() });
        EXPECT_EQ (result.exitCode, 1) << c.name << ": " << result.output;
        EXPECT_TRUE (result.output.contains (c.expected)) << c.name << ": " << result.output;
        // Trimming drops the closing newline, so any newline still present means the error took
        // more than one line.
        EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << c.name << ": " << result.output;
        EXPECT_EQ (out.loadFileAsString(), "keep me") << c.name;
        EXPECT_TRUE (hiddenFilesIn (scratch.folder).isEmpty()) << c.name << ": " << hiddenFilesIn (scratch.folder).joinIntoString (" ");

        // A batch reports the file as failed, not as rendered.
        const auto dir = scratch.file ("batch");
        // The same input in batch mode: "rendered" in the output would mean it was counted as
        // done, and the output folder must gain no file.
        const auto batch = runTool ({ renderTool, "--out-dir", dir.getFullPathName(), in.getFullPathName(), "--format", "wav" });
        EXPECT_EQ (batch.exitCode, 1) << c.name << ": " << batch.output;
        EXPECT_FALSE (batch.output.contains ("rendered")) << c.name << ": " << batch.output;
        EXPECT_EQ (dir.findChildFiles (juce::File::findFiles, false, "*").size(), 0) << c.name;
        // Deleted so the hidden-file check of the next case sees only that case's leftovers.
        in.deleteFile();
    }

    // The same edges that work: the lowest and highest rates, and an odd chunk with its pad byte.
    for (const auto& [name, bytes] : { std::pair { "rate8k.wav", goodWav (4800, 8000) }, std::pair { "rate1M.wav", goodWav (4800, 1000000) },
                                       std::pair { "padded.wav", riff ([] (auto& o) {
                                                       chunk (o, "fmt ", fmtBody (2, 44100));
                                                       chunk (o, "odd ", juce::MemoryBlock ("abc", 3));
                                                       chunk (o, "data", sixteenBitFrames (4800));
                                                   }) },
                                       std::pair { "comment.wav", wavWithComment (4800, 2000) },
                                       std::pair { "cue-labels.wav", wavWithCueLabels (4800, 8, 200) } })
    {
        // rate8k and rate1M sit at the two ends of the 8000...1000000 Hz range the refusals name;
        // padded.wav differs from odd-chunk.wav only by its pad byte, and the comment and
        // cue-label files put large chunks before the audio.
        const auto in = scratch.file (name);
        ASSERT_TRUE (in.replaceWithData (bytes.getData(), bytes.getSize()));
        // --stats makes the tool print its counts; each file must give all 4800 samples with no
        // non-finite one, and the written OUT must declare 4800 frames.
        const auto result = runTool ({ renderTool, in.getFullPathName(), out.getFullPathName(), "--stats" });
        EXPECT_EQ (result.exitCode, 0) << name << ": " << result.output;
        EXPECT_TRUE (result.output.contains ("samples=4800 nonfinite=0")) << name << ": " << result.output;
        EXPECT_EQ (headerOf (out).frames, 4800) << name;
    }
}

// A header that declares 4 GiB of data in a 96 KB file sizes nothing: under a 1 GiB address space
// limit the tool still ends with its one-line error, not an abort.
TEST (RenderFaults, ADeclaredSizeDoesNotSizeAnAllocation)
{
    // The data chunk declares 0xffffffff bytes while it holds 24000 stereo frames, 96000 bytes.
    ScratchFolder scratch;
    const auto bytes = riff ([] (auto& out) { chunk (out, "fmt ", fmtBody (2, 44100)); chunk (out, "data", sixteenBitFrames (24000), 0xffffffffu); });
    const auto in = scratch.file ("lying.wav"), out = scratch.file ("out.wav");
    ASSERT_TRUE (in.replaceWithData (bytes.getData(), bytes.getSize()));
    // ulimit -v counts KiB, so 1048576 limits the address space to 1 GiB; exec makes the tool's
    // own exit status the shell's.
    const auto result = shell ("ulimit -v 1048576; exec '" + renderTool + "' '" + in.getFullPathName() + "' '" + out.getFullPathName() + "'");
    EXPECT_EQ (result.exitCode, 1) << result.output;
    // The message names the frame count the file really holds, not the declared one.
    EXPECT_TRUE (result.output.contains ("the file holds 24000")) << result.output;
    EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << result.output;
    // OUT did not exist before the run and must still not exist after the refusal.
    EXPECT_FALSE (out.exists());
    EXPECT_TRUE (hiddenFilesIn (scratch.folder).isEmpty());
}

// A file cut short inside its audio is refused in every container and whatever its header holds
// before the audio, single and in a batch; the same file whole renders every frame. The data size
// the header declares is compared with the bytes the file holds; a size that says "to the end of
// the file" (AU's ~0) is no declaration to fall short of.
TEST (RenderFaults, TruncatedContainersAreRefusedWhateverTheirHeaderHolds)
{
    ScratchFolder scratch;
    constexpr int frames = 4800;
    // Writes the same 4800 stereo frames through libsndfile into one reused scratch file and
    // returns its bytes, so each container is laid out by libsndfile itself.
    const auto libsndfileBytes = [&] (int format) {
        const auto file = scratch.file ("source");
        writeWithSndfile (file, sixteenBitMaterial (2, frames), format);
        return bytesOf (file);
    };
    // AU's data size set to ~0: the audio runs to the end of the file.
    const auto toTheEnd = [] (juce::MemoryBlock au) {
        // An AU header keeps its 32-bit data size at byte offset 8; all ones there marks the size
        // as unknown, so the audio runs to the end of the file.
        std::memset (static_cast<char*> (au.getData()) + 8, 0xff, 4);
        return au;
    };

    struct Case
    {
        const char* name;
        juce::MemoryBlock whole;
        // Bytes per stereo frame: 2 channels times 2, 3 or 4 bytes a sample, so 4 for 16-bit, 6
        // for 24-bit and 8 for float.
        int bytesPerFrame;
        // False only for the AU of unknown size: a cut copy of it has no declared count to fall
        // short of and renders the frames it holds.
        bool declaresItsSize = true;
    };
    const Case cases[] = {
        { "wav16.wav", libsndfileBytes (SF_FORMAT_WAV | SF_FORMAT_PCM_16), 4 },
        { "wavex24.wav", libsndfileBytes (SF_FORMAT_WAVEX | SF_FORMAT_PCM_24), 6 },
        { "rifx.wav", libsndfileBytes (SF_FORMAT_WAV | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG), 4 },
        { "comment.wav", wavWithComment (frames, 2000), 4 },
        { "cue-labels.wav", wavWithCueLabels (frames, 8, 200), 4 },
        { "rf64.wav", libsndfileBytes (SF_FORMAT_RF64 | SF_FORMAT_FLOAT), 8 },
        { "w64.w64", libsndfileBytes (SF_FORMAT_W64 | SF_FORMAT_PCM_16), 4 },
        { "aiff.aiff", libsndfileBytes (SF_FORMAT_AIFF | SF_FORMAT_PCM_16), 4 },
        { "aifc.aif", libsndfileBytes (SF_FORMAT_AIFF | SF_FORMAT_FLOAT), 8 },
        { "caf.caf", libsndfileBytes (SF_FORMAT_CAF | SF_FORMAT_PCM_24), 6 },
        { "au.au", libsndfileBytes (SF_FORMAT_AU | SF_FORMAT_PCM_16), 4 },
        { "au-to-end.au", toTheEnd (libsndfileBytes (SF_FORMAT_AU | SF_FORMAT_PCM_16)), 4, false },
    };

    const auto out = scratch.file ("out.wav");
    for (const auto& c : cases)
    {
        const auto in = scratch.file (c.name);
        // Whole: every frame.
        ASSERT_TRUE (in.replaceWithData (c.whole.getData(), c.whole.getSize()));
        // Output "-" with --stats: the intact file must give all 4800 samples, showing the
        // container itself is readable before it is cut.
        const auto whole = runTool ({ renderTool, in.getFullPathName(), "-", "--stats" });
        EXPECT_EQ (whole.exitCode, 0) << c.name << ": " << whole.output;
        EXPECT_TRUE (whole.output.contains ("samples=4800 ")) << c.name << ": " << whole.output;

        // Cut inside the audio (the audio is the last chunk): refused, OUT kept.
        const auto cut = firstBytes (c.whole, c.whole.getSize() - (size_t) (frames / 2 * c.bytesPerFrame) + 1);
        // The cut drops the bytes of 2400 frames less one: wav16 keeps its header plus 9601 audio
        // bytes, 2400 whole frames and one stray byte that must not count as a frame.
        ASSERT_TRUE (in.replaceWithData (cut.getData(), cut.getSize()));
        ASSERT_TRUE (out.replaceWithText ("keep me"));
        const auto result = runTool ({ renderTool, in.getFullPathName(), out.getFullPathName() });
        // With no declared size the cut AU renders its 2400 frames, and OUT is replaced by them.
        if (! c.declaresItsSize)
        {
            EXPECT_EQ (result.exitCode, 0) << c.name << ": " << result.output;
            EXPECT_EQ (headerOf (out).frames, frames / 2) << c.name;
            continue;
        }
        EXPECT_EQ (result.exitCode, 1) << c.name << ": " << result.output;
        EXPECT_TRUE (result.output.contains ("truncated or corrupt: the header declares 4800 frames, the file holds 2400")) << c.name << ": " << result.output;
        EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << c.name << ": " << result.output;
        EXPECT_EQ (out.loadFileAsString(), "keep me") << c.name;

        // The same cut file in batch mode must fail with the same declared count and leave the
        // output folder without files.
        const auto dir = scratch.file ("batch");
        const auto batch = runTool ({ renderTool, "--out-dir", dir.getFullPathName(), in.getFullPathName(), "--format", "wav" });
        EXPECT_EQ (batch.exitCode, 1) << c.name << ": " << batch.output;
        EXPECT_TRUE (batch.output.contains ("the header declares 4800 frames")) << c.name << ": " << batch.output;
        EXPECT_EQ (dir.findChildFiles (juce::File::findFiles, false, "*").size(), 0) << c.name;
    }
    // Checked once after all cases: no run, refused or rendered, left a hidden file.
    EXPECT_TRUE (hiddenFilesIn (scratch.folder).isEmpty()) << hiddenFilesIn (scratch.folder).joinIntoString (" ");
}

// --duration that comes to no sample at the input's rate is refused like an input without audio:
// an existing OUT stays as it was, single and in a batch. The same duration at a rate where it
// makes samples renders them.
TEST (RenderFaults, DurationOfNoSampleIsRefused)
{
    ScratchFolder scratch;
    const auto in = scratch.file ("in.wav"), fast = scratch.file ("fast.wav"), out = scratch.file ("out.wav");
    const auto good = goodWav (4800), good1M = goodWav (4800, 1000000);
    ASSERT_TRUE (in.replaceWithData (good.getData(), good.getSize()));
    ASSERT_TRUE (fast.replaceWithData (good1M.getData(), good1M.getSize()));
    // At 44100 Hz, 0.00001 s is 0.441 of a sample and 0.0000113 s is 0.498; both are under one
    // sample, and rounding to the nearest gives zero for either.
    for (const char* duration : { "0.00001", "0.0000113" })
    {
        ASSERT_TRUE (out.replaceWithText ("keep me"));
        const auto result = runTool ({ renderTool, in.getFullPathName(), out.getFullPathName(), "--duration", duration });
        EXPECT_EQ (result.exitCode, 1) << duration << ": " << result.output;
        EXPECT_TRUE (result.output.contains ("is shorter than one sample at 44100 Hz")) << result.output;
        EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << result.output;
        EXPECT_EQ (out.loadFileAsString(), "keep me");

        const auto dir = scratch.file ("batch");
        // Passes on the second duration too, because createDirectory reports success for a folder
        // that already exists.
        ASSERT_TRUE (dir.createDirectory());
        // A file under the name the batch output takes, with --overwrite given: even where
        // replacing is allowed, a refused input must leave it as it was.
        ASSERT_TRUE (dir.getChildFile ("in.wav").replaceWithText ("keep me"));
        const auto batch = runTool ({ renderTool, "--out-dir", dir.getFullPathName(), "--overwrite", in.getFullPathName(), "--duration", duration });
        EXPECT_EQ (batch.exitCode, 1) << batch.output;
        EXPECT_TRUE (batch.output.contains ("is shorter than one sample")) << batch.output;
        EXPECT_EQ (dir.getChildFile ("in.wav").loadFileAsString(), "keep me");
    }
    // The same 0.00001 s at 1000000 Hz is exactly 10 samples, so the faster input renders 10
    // frames.
    const auto ten = runTool ({ renderTool, fast.getFullPathName(), out.getFullPathName(), "--duration", "0.00001" });
    EXPECT_EQ (ten.exitCode, 0) << ten.output;
    EXPECT_EQ (headerOf (out).frames, 10);
    EXPECT_TRUE (hiddenFilesIn (scratch.folder).isEmpty());
}

// Errors that say why, names kept byte for byte, and the preset list.
TEST (RenderFaults, ErrorsNameTheReasonAndNamesKeepTheirBytes)
{
    ScratchFolder scratch;
    const auto in = scratch.file ("in.wav");
    const auto good = goodWav (2000);
    ASSERT_TRUE (in.replaceWithData (good.getData(), good.getSize()));
    const auto i = in.getFullPathName();

    struct Case
    {
        juce::StringArray args;
        int status;
        const char* expected;
    };
    // Status 2 marks command-line errors (a folder as input, an unknown preset or parameter ID),
    // status 1 failures met while running (a missing output folder, an output name of 304 bytes).
    const Case cases[] = {
        { { scratch.folder.getFullPathName(), scratch.file ("o.wav").getFullPathName() }, 2, "input is a folder" },
        { { i, scratch.file ("missing/o.wav").getFullPathName() }, 1, "no such file or folder" },
        { { i, scratch.file (juce::String::repeatedString ("n", 300) + ".wav").getFullPathName() }, 1, "the name is too long" },
        { { i, scratch.file ("o.wav").getFullPathName(), "--preset", "No Such Preset" }, 2, "(the presets are " },
        { { i, scratch.file ("o.wav").getFullPathName(), "--set", "volume=0.5" }, 2, "(the IDs are inputGain, " },
    };
    for (const auto& c : cases)
    {
        auto args = juce::StringArray { renderTool };
        args.addArray (c.args);
        const auto result = runTool (args);
        EXPECT_EQ (result.exitCode, c.status) << c.args.joinIntoString (" ") << ": " << result.output;
        EXPECT_TRUE (result.output.contains (c.expected)) << c.args.joinIntoString (" ") << ": " << result.output;
        EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << result.output;
    }
    // The unknown-preset message lists the presets, so a known preset name must appear in it.
    EXPECT_TRUE (runTool ({ renderTool, i, scratch.file ("o.wav").getFullPathName(), "--preset", "No Such Preset" }).output.contains ("Fader Heat"));
    // The shell passes '' as an empty argument after --preset; that must be a command-line error
    // asking for a name, not a lookup of an unknown preset.
    const auto empty = shell ("exec '" + renderTool + "' '" + i + "' '" + scratch.file ("o.wav").getFullPathName() + "' --preset ''");
    EXPECT_EQ (empty.exitCode, 2);
    EXPECT_TRUE (empty.output.contains ("--preset expects a preset name")) << empty.output;
    // fromLines splits the listing, so the known preset must be a whole line of it.
    const auto list = runTool ({ renderTool, "--list-presets" });
    EXPECT_EQ (list.exitCode, 0);
    EXPECT_TRUE (juce::StringArray::fromLines (list.output).contains ("Fader Heat")) << list.output;

    // A name of the longest length the file system takes still renders: the temporary name is short.
    const auto longest = scratch.file (juce::String::repeatedString ("l", 251) + ".wav");
    // 251 letters and ".wav" make a name of 255 bytes.
    EXPECT_EQ (runTool ({ renderTool, i, longest.getFullPathName() }).exitCode, 0);
    EXPECT_TRUE (longest.existsAsFile());

    // Names that are not UTF-8, single and batch.
    const auto folder = scratch.folder.getFullPathName();
    // printf turns the octal escapes into the raw bytes 0xff and 0xfe, which are not valid UTF-8.
    // The commands are joined with &&, so the status is 0 only if the copy, the single render, the
    // batch render and both file tests all succeed; the batch output must keep the input's name
    // byte for byte.
    const auto result = shell ("cd '" + folder + "' && cp in.wav \"$(printf 'bad\\377\\376.wav')\" && '" + renderTool
                               + "' \"$(printf 'bad\\377\\376.wav')\" \"$(printf 'out\\377.flac')\" --bits 16 && '" + renderTool
                               + "' --out-dir batch \"$(printf 'bad\\377\\376.wav')\" && test -f \"$(printf 'out\\377.flac')\" && test -f \"batch/$(printf 'bad\\377\\376.wav')\"");
    EXPECT_EQ (result.exitCode, 0) << result.output;
}

// Non-finite input samples are replaced by the engine's guard; the tool says how many.
TEST (RenderFaults, NonFiniteInputIsCounted)
{
    ScratchFolder scratch;
    auto material = sixteenBitMaterial (2, 3000);
    // A NaN, +inf and, on the last frame, -inf, spread over both channels, so the tool must report
    // exactly 3.
    material.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    material.setSample (1, 20, std::numeric_limits<float>::infinity());
    material.setSample (0, 2999, -std::numeric_limits<float>::infinity());
    const auto in = scratch.file ("nan.wav"), out = scratch.file ("out.wav");
    // A float WAV holds NaN and infinities as written, which an integer format could not.
    writeWithSndfile (in, material, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const auto result = runTool ({ renderTool, in.getFullPathName(), out.getFullPathName() });
    EXPECT_EQ (result.exitCode, 0) << result.output;
    // The whole output must be this single line, naming the count and the input's path.
    EXPECT_EQ (result.output.trim(), "kelvane-render: 3 non-finite input samples in " + in.getFullPathName() + " were replaced by silence");
}
