/*
 * Drives the render tool as a child process in its batch form (an output folder and several
 * inputs), over three scratch inputs of different formats. The tests check that parallel outputs
 * equal one-by-one renders byte for byte, that bad inputs are reported and skipped with exit
 * status 1, that unsafe plans are refused with status 2 before anything is written, and that
 * batches through a built VST3 bundle finish. Every batch call carries the shared settings, so
 * each single render adds the same settings to stay comparable.
 */
#include "support/ToolRunner.h"
#include "tools/RenderTestFiles.h"

using namespace kelvane::test;

namespace
{
// The tool's path is fixed at build time.
const juce::String renderTool = KELVANE_TEST_RENDER_TOOL;
// A fixed seed, a changed input gain and an odd block size. Byte comparisons only hold when batch
// and single renders get exactly these values.
const juce::StringArray settings { "--seed", "21", "--set", "inputGain=0.7", "--block", "333" };

// The output folder and shared settings come first; the inputs and extra options follow them.
ToolResult batch (const juce::File& dir, juce::StringArray inputsAndOptions)
{
    juce::StringArray args { renderTool, "--out-dir", dir.getFullPathName() };
    args.addArray (settings);
    args.addArray (inputsAndOptions);
    return runTool (args);
}

// Lists files only, not subfolders, and sorts them case-sensitively so comparisons with an
// expected list do not depend on directory order.
juce::StringArray namesIn (const juce::File& dir)
{
    juce::StringArray names;
    for (const auto& file : dir.findChildFiles (juce::File::findFiles, false, "*"))
        names.add (file.getFileName());
    names.sort (false);
    return names;
}

// Three inputs of different formats and lengths, mono and stereo.
struct Inputs
{
    // The first input is written as 24-bit WAV from sixteen-bit material; the second is mono FLAC
    // and the third stereo AIFF, each with a different length.
    explicit Inputs (const ScratchFolder& scratch)
    {
        files = { scratch.file ("one.wav"), scratch.file ("two.flac"), scratch.file ("three.aiff") };
        writeWithSndfile (files[0], sixteenBitMaterial (2, 7000), SF_FORMAT_WAV | SF_FORMAT_PCM_24);
        writeWithSndfile (files[1], sixteenBitMaterial (1, 5000), SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
        writeWithSndfile (files[2], sixteenBitMaterial (2, 9000), SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
        for (const auto& f : files)
            paths.add (f.getFullPathName());
    }
    juce::Array<juce::File> files;
    juce::StringArray paths;
};
} // namespace

// Files rendered three at once are byte for byte the files rendered one by one, in each file's
// own format or the one --format names, and off a terminal each finished file gets one line.
TEST (BatchRender, ParallelOutputsEqualSingleRenders)
{
    ScratchFolder scratch;
    const Inputs inputs (scratch);

    // Two passes: with no format each output keeps its input's extension; with "flac" all three
    // become .flac. The folders are "out-" and "out-flac".
    for (const auto& [format, extensions] : { std::pair { juce::String(), juce::StringArray { ".wav", ".flac", ".aiff" } },
                                              std::pair { juce::String ("flac"), juce::StringArray { ".flac", ".flac", ".flac" } } })
    {
        const auto dir = scratch.file ("out-" + format);
        auto args = inputs.paths;
        // --bits 16 is passed here and to each single render, so both produce the same sample
        // format.
        args.addArray ({ "--jobs", "3", "--bits", "16" });
        if (format.isNotEmpty())
            args.addArray ({ "--format", format });
        const auto result = batch (dir, args);
        ASSERT_EQ (result.exitCode, 0) << result.output;
        // Output is captured, not a terminal, so it must hold exactly one line per finished file.
        EXPECT_EQ (juce::StringArray::fromLines (result.output.trim()).size(), 3) << result.output;

        for (int i = 0; i < inputs.files.size(); ++i)
        {
            const auto output = dir.getChildFile (inputs.files[i].getFileNameWithoutExtension() + extensions[i]);
            EXPECT_TRUE (result.output.contains ("rendered " + output.getFullPathName())) << result.output;
            const auto single = scratch.file ("single" + extensions[i]);
            // The same input rendered alone, with the same --bits and shared settings, is the
            // reference for the batch output.
            juce::StringArray args1 { renderTool, inputs.paths[i], single.getFullPathName(), "--bits", "16" };
            args1.addArray (settings);
            ASSERT_EQ (runTool (args1).exitCode, 0);
            ASSERT_TRUE (output.existsAsFile()) << output.getFullPathName();
            EXPECT_TRUE (bytesOf (output) == bytesOf (single)) << output.getFullPathName();
        }
        // Exactly three files shows nothing else, such as a partial file, was left in the folder.
        EXPECT_EQ (namesIn (dir).size(), 3) << namesIn (dir).joinIntoString (" ");
    }
}

// Missing, unreadable and unsupported inputs are reported by name while the good ones render;
// the exit status says something failed and nothing else appears in the folder. An existing
// output is kept and reported unless --overwrite is given.
TEST (BatchRender, BadFilesAmongGoodOnesAreReportedAndSkipped)
{
    ScratchFolder scratch;
    const Inputs inputs (scratch);
    // A text file with an audio extension, a three-channel file the tool does not take, and a path
    // that is never created.
    const auto text = scratch.file ("text.wav");
    text.replaceWithText ("this is not audio");
    const auto surround = scratch.file ("surround.wav");
    juce::AudioBuffer<float> threeChannels (3, 100);
    threeChannels.clear();
    writeWithSndfile (surround, threeChannels, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const auto missing = scratch.file ("missing.flac");

    const auto dir = scratch.file ("out");
    // Five inputs, three bad: the expected summary is "3 of 5 files failed" and the exit status is
    // 1.
    const auto result = batch (dir, { inputs.paths[0], text.getFullPathName(), missing.getFullPathName(), surround.getFullPathName(),
                                      inputs.paths[1], "--jobs", "2" });
    EXPECT_EQ (result.exitCode, 1) << result.output;
    EXPECT_TRUE (result.output.contains ("cannot read the audio of " + text.getFullPathName())) << result.output;
    EXPECT_TRUE (result.output.contains ("not found: " + missing.getFullPathName())) << result.output;
    EXPECT_TRUE (result.output.contains ("mono and stereo")) << result.output;
    EXPECT_TRUE (result.output.contains ("3 of 5 files failed")) << result.output;
    // Only the two good inputs produced files.
    EXPECT_EQ (namesIn (dir), (juce::StringArray { "one.wav", "two.flac" }));

    // A second run keeps both outputs and says so; --overwrite replaces them.
    const auto firstBytes = bytesOf (dir.getChildFile ("one.wav"));
    // A changed output level would change the bytes, so equal bytes prove the existing file was
    // kept.
    auto again = batch (dir, { inputs.paths[0], inputs.paths[1], "--set", "outputLevel=0.2" });
    EXPECT_EQ (again.exitCode, 1);
    EXPECT_TRUE (again.output.contains ("exists (--overwrite replaces it)")) << again.output;
    EXPECT_TRUE (bytesOf (dir.getChildFile ("one.wav")) == firstBytes);
    again = batch (dir, { inputs.paths[0], inputs.paths[1], "--set", "outputLevel=0.2", "--overwrite" });
    EXPECT_EQ (again.exitCode, 0) << again.output;
    // Different bytes show that --overwrite replaced the file.
    EXPECT_FALSE (bytesOf (dir.getChildFile ("one.wav")) == firstBytes);
    EXPECT_EQ (namesIn (dir), (juce::StringArray { "one.wav", "two.flac" }));
}

// Plans that would overwrite an input or write one output twice are refused before anything is
// rendered; so are command lines that mix the forms.
TEST (BatchRender, RefusesPlansThatWouldLoseData)
{
    ScratchFolder scratch;
    const Inputs inputs (scratch);
    const auto before = bytesOf (inputs.files[0]);
    // sub/one.wav shares its file name with the first input, and link-dir is a symbolic link to
    // sub. Rendering sub/one.wav into link-dir would therefore write over that same input through
    // the link.
    const auto sub = scratch.file ("sub");
    sub.createDirectory();
    writeWithSndfile (sub.getChildFile ("one.wav"), sixteenBitMaterial (2, 100), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const auto link = scratch.file ("link-dir");
    sub.createSymbolicLink (link, true);

    struct Case
    {
        juce::File dir;
        juce::StringArray args;
        const char* expected;
    };
    // Each case pairs a plan with the message it must produce: the scratch folder itself as
    // output, the linked folder, two inputs named one.wav, float samples with FLAC or a FLAC
    // input, --stats, zero jobs, an unknown format, a file as output folder, and an extension with
    // no known format.
    const Case cases[] = {
        { scratch.folder, { inputs.paths[0], inputs.paths[1] }, "would replace the input" },
        { link, { sub.getChildFile ("one.wav").getFullPathName() }, "would replace the input" },
        { scratch.file ("o1"), { inputs.paths[0], sub.getChildFile ("one.wav").getFullPathName() }, "would both write" },
        { scratch.file ("o2"), { inputs.paths[0], inputs.paths[1], "--format", "flac", "--bits", "32f" }, "integer samples only" },
        { scratch.file ("o3"), { inputs.paths[1], "--bits", "32f" }, "integer samples only" },
        { scratch.file ("o4"), { inputs.paths[0], "--stats" }, "single-file form" },
        { scratch.file ("o5"), { inputs.paths[0], "--jobs", "0" }, "1 to 256" },
        { scratch.file ("o6"), { inputs.paths[0], "--format", "m4a" }, "--format expects wav, w64, aiff, caf, flac, ogg, opus or mp3" },
        { inputs.files[0], { inputs.paths[1] }, "output folder is a file" },
        { scratch.file ("o7"), { scratch.file ("take.bwf").getFullPathName() }, "give --format" },
    };
    for (const auto& c : cases)
    {
        const auto result = batch (c.dir, c.args);
        // Status 2 marks a refused plan, apart from status 1, which marks per-file failures.
        EXPECT_EQ (result.exitCode, 2) << c.args.joinIntoString (" ") << ": " << result.output;
        EXPECT_TRUE (result.output.contains (c.expected)) << c.args.joinIntoString (" ") << ": " << result.output;
        // Each refusal must be a single line.
        EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << result.output;
    }
    EXPECT_TRUE (bytesOf (inputs.files[0]) == before);
    // None of the named folders exist, which shows the refusal comes before the output folder is
    // created.
    for (const char* name : { "o1", "o2", "o3", "o4", "o5", "o6", "o7" })
        EXPECT_FALSE (scratch.file (name).exists()) << name;

    // With no --out-dir the tool is in single-file form; --jobs there, or more than one input,
    // must be refused with a message that points to --out-dir.
    for (const auto& single : { juce::StringArray { inputs.paths[0], scratch.file ("x.wav").getFullPathName(), "--jobs", "2" },
                                juce::StringArray { inputs.paths[0], inputs.paths[1], scratch.file ("x.wav").getFullPathName() } })
    {
        auto args = juce::StringArray { renderTool };
        args.addArray (single);
        const auto result = runTool (args);
        EXPECT_EQ (result.exitCode, 2) << result.output;
        EXPECT_TRUE (result.output.contains ("--out-dir")) << result.output;
    }
}

// Batches through a built VST3 bundle: the hosted plug-in's workers need the message thread
// (for preparing, parameters and state), which the batch keeps serving, so a batch of one and of
// two finishes, byte for byte the single hosted renders, with a sweep and preset changes too.
TEST (BatchRender, HostedPluginBatchesFinishAndEqualSingleRenders)
{
    ScratchFolder scratch;
    const Inputs inputs (scratch);
    const juce::String bundle = KELVANE_TEST_VST3_BUNDLE;
    // A lowGain sweep and periodic preset changes run through the hosted plug-in, on top of the
    // shared settings.
    const juce::StringArray hosted { "--plugin", bundle, "--automate", "lowGain=0.05", "--preset-every", "0.04" };

    // A batch of one and a batch of two, each with two jobs.
    for (const auto& paths : { juce::StringArray { inputs.paths[0] }, juce::StringArray { inputs.paths[0], inputs.paths[1] } })
    {
        const auto dir = scratch.file ("hosted-" + juce::String (paths.size()));
        auto args = paths;
        args.addArray (hosted);
        args.addArray ({ "--jobs", "2" });
        const auto result = batch (dir, args);
        ASSERT_EQ (result.exitCode, 0) << result.output;
        for (int i = 0; i < paths.size(); ++i)
        {
            // The reference takes its extension from the input. With no --format the batch output
            // keeps the input's file name, which is the name compared below.
            const auto single = scratch.file ("single" + inputs.files[i].getFileExtension());
            juce::StringArray args1 { renderTool, paths[i], single.getFullPathName() };
            args1.addArray (settings);
            args1.addArray (hosted);
            ASSERT_EQ (runTool (args1).exitCode, 0);
            EXPECT_TRUE (bytesOf (dir.getChildFile (inputs.files[i].getFileName())) == bytesOf (single)) << paths[i];
        }
    }
}
