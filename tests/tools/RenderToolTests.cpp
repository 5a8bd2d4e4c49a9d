/*
 * Runs the render tool as a separate process and checks its command-line contract. Renders through
 * the linked engine and through the plugin bundle must match byte for byte, and a fixed seed must
 * make renders repeatable. Bad arguments must give one line of error and leave no output file, and
 * presets must render like their explicit --set values. Looped, automated --stats renders must be
 * repeatable, the accepted parameter IDs must be exactly the parameter table's, and large user
 * presets must not raise peak memory. Inputs are written into a scratch folder; measuring renders
 * pass "-" as the output together with --stats.
 */
#include "support/ToolRunner.h"
#include "plugin/ParameterTable.h"
#include "presets/FactoryPresets.h"
#include "presets/UserPresetFiles.h"
#include "tools/RenderTestFiles.h"
#include "tools/render/DemoClip.h"
#include "tools/render/RenderOptions.h"
#include <gtest/gtest.h>

using namespace kelvane::test;

namespace
{
// Tool and VST3 bundle paths, both from build definitions.
const juce::String renderTool = KELVANE_TEST_RENDER_TOOL;
const juce::String bundle = KELVANE_TEST_VST3_BUNDLE;

// Copies the demo clip's first `length` samples per channel, so the clip must have at least that
// many samples and channels. The default 22050 frames is half a second at 44100 Hz.
void writeWav (const juce::File& file, int channels, int bits, int length = 22050)
{
    juce::AudioBuffer<float> audio (channels, length);
    auto demo = makeDemoClip (44100.0);
    for (int ch = 0; ch < channels; ++ch)
        audio.copyFrom (ch, 0, demo, ch, 0, length);
    // 16 and 24 select integer PCM; any other bit depth writes 32-bit float.
    writeWithSndfile (file, audio, SF_FORMAT_WAV | (bits == 16 ? SF_FORMAT_PCM_16 : bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT));
}
} // namespace

// The same input is rendered once by the linked engine and once through the bundle via --plugin,
// with only that option different. For mono and stereo input, both files must be byte-identical.
TEST (RenderTool, LinkedAndHostedBundleRenderIdenticalFloatStereo)
{
    ScratchFolder scratch;
    for (int channels : { 1, 2 })
    {
        const auto in = scratch.file ("in" + juce::String (channels) + ".wav");
        writeWav (in, channels, 24);
        const auto linked = scratch.file ("linked.wav"), hosted = scratch.file ("hosted.wav");
        const juce::StringArray common { "--set", "inputGain=0.8", "--set", "gainMode=1", "--seed", "42", "--block", "300" };

        auto linkedArgs = juce::StringArray { renderTool, in.getFullPathName(), linked.getFullPathName() };
        linkedArgs.addArray (common);
        auto a = runTool (linkedArgs);
        ASSERT_EQ (a.exitCode, 0) << a.output;
        auto args = juce::StringArray { renderTool, in.getFullPathName(), hosted.getFullPathName(), "--plugin", bundle };
        args.addArray (common);
        auto b = runTool (args);
        ASSERT_EQ (b.exitCode, 0) << b.output;

        // Default output: stereo 32-bit float WAV with the input's rate and frame count, even for
        // a one-channel input.
        const auto header = headerOf (linked);
        EXPECT_EQ (header.channels, 2);
        EXPECT_EQ (header.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        EXPECT_EQ (header.frames, 22050);
        EXPECT_EQ (header.samplerate, 44100);

        juce::MemoryBlock linkedBytes, hostedBytes;
        linked.loadFileAsData (linkedBytes);
        hosted.loadFileAsData (hostedBytes);
        // The comparison covers the whole file, header included.
        EXPECT_TRUE (linkedBytes == hostedBytes) << channels << " channel input";
    }
}

TEST (RenderTool, SameSeedSameFileAndSettingsChangeTheSound)
{
    ScratchFolder scratch;
    const auto in = scratch.file ("in.wav");
    writeWav (in, 2, 16);
    // Returns the output file's bytes so renders can be compared directly.
    auto render = [&] (const juce::String& name, juce::StringArray extra) {
        auto args = juce::StringArray { renderTool, in.getFullPathName(), scratch.file (name).getFullPathName() };
        args.addArray (extra);
        EXPECT_EQ (runTool (args).exitCode, 0);
        juce::MemoryBlock data;
        scratch.file (name).loadFileAsData (data);
        return data;
    };
    const auto a = render ("a.wav", { "--seed", "7" });
    const auto b = render ("b.wav", { "--seed", "7" });
    const auto c = render ("c.wav", { "--seed", "7", "--set", "outputLevel=0.3" });
    EXPECT_TRUE (a == b);
    // c differs from a only by outputLevel, so inequality shows the setting reached the sound.
    EXPECT_FALSE (a == c);
}

TEST (RenderTool, BadInputGivesOneLineErrorAndNoOutputFile)
{
    ScratchFolder scratch;
    const auto good = scratch.file ("good.wav");
    writeWav (good, 2, 16, 1000);
    const auto text = scratch.file ("text.wav");
    // A text file named .wav, so a matching extension alone does not make an input readable.
    text.replaceWithText ("this is not audio");
    const auto out = scratch.file ("out.wav");
    const auto g = good.getFullPathName(), o = out.getFullPathName();

    struct Case
    {
        juce::StringArray args;
        const char* expected;
    };
    // Each case pairs arguments with a substring its error must contain. Block sizes 0, 65537 and
    // 12.5 all get the same range message, and a lone path gets the missing-output message.
    const Case cases[] = {
        { { scratch.file ("missing.wav").getFullPathName(), o }, "not found" },
        { { text.getFullPathName(), o }, "cannot read the audio of" },
        { { g, o, "--set", "volume=0.5" }, "unknown parameter" },
        { { g, o, "--set", "inputGain=1.5" }, "outside 0...1" },
        { { g, o, "--set", "inputGain=-0.1" }, "outside 0...1" },
        { { g, o, "--set", "inputGain=abc" }, "not a number" },
        { { g, o, "--set", "inputGain" }, "ID=VALUE" },
        { { g, o, "--preset", "No Such Preset" }, "unknown preset" },
        { { g, o, "--block", "0" }, "1 to 65536" },
        { { g, o, "--block", "65537" }, "1 to 65536" },
        { { g, o, "--block", "12.5" }, "1 to 65536" },
        { { g, o, "--seed", "-3" }, "--seed" },
        { { g, o, "--plugin", scratch.file ("nothing.vst3").getFullPathName() }, "not found" },
        { { g }, "input and an output" },
        { { g, o, "--frobnicate" }, "unknown option" },
    };

    for (const auto& c : cases)
    {
        auto args = juce::StringArray { renderTool };
        args.addArray (c.args);
        const auto result = runTool (args);
        EXPECT_NE (result.exitCode, 0) << c.args.joinIntoString (" ");
        EXPECT_TRUE (result.output.contains (c.expected)) << c.args.joinIntoString (" ") << " -> " << result.output;
        EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << "one line: " << result.output;
        // Checked after every case, so a failing run that left a partial file is caught at once.
        EXPECT_FALSE (out.exists()) << c.args.joinIntoString (" ");
    }
}

TEST (RenderTool, OptionParserAcceptsTheDocumentedForms)
{
    ScratchFolder scratch;
    const auto in = scratch.file ("in.wav");
    // The input holds text, and parsing still succeeds, so the parser does not decode the audio.
    in.replaceWithText ("x");
    const auto parsed = parseRenderOptions ({ in.getFullPathName().toStdString(), scratch.file ("o.wav").getFullPathName().toStdString(),
                                              "--set", "lowGain=0", "--set", "highGain=1", "--seed", "4294967295", "--block", "1" });
    ASSERT_TRUE (parsed.options.has_value()) << parsed.error;
    EXPECT_EQ (parsed.options->settings.size(), 2u);
    // 4294967295 is the largest 32-bit unsigned value, and block 1 is the lower bound.
    EXPECT_EQ (parsed.options->seed, 4294967295u);
    EXPECT_EQ (parsed.options->blockSize, 1);
}

TEST (RenderTool, FactoryAndUserPresetsRenderLikeTheirSettings)
{
    // The test process points HOME at a scratch folder, and the tool inherits it, so the user
    // preset written here is the only one the tool finds.
    ScratchFolder scratch;
    const auto in = scratch.file ("in.wav");
    writeWav (in, 2, 16, 8000);
    auto render = [&] (const juce::String& name, juce::StringArray extra) {
        auto args = juce::StringArray { renderTool, in.getFullPathName(), scratch.file (name).getFullPathName(), "--seed", "9" };
        args.addArray (extra);
        const auto result = runTool (args);
        EXPECT_EQ (result.exitCode, 0) << result.output;
        juce::MemoryBlock data;
        scratch.file (name).loadFileAsData (data);
        return data;
    };

    const auto folder = kelvane::defaultUserPresetFolder();
    ASSERT_TRUE (folder.createDirectory());
    // The preset name the tool sees is the file name without its extension: "My Take".
    const auto userFile = folder.getChildFile (juce::String ("My Take") + kelvane::kUserPresetExtension);
    ASSERT_TRUE (userFile.replaceWithText (makePresetXML ({ .inputGain = 0.62f,
                                                             .lowGain = 0.5f,
                                                             .highGain = 0.3f,
                                                             .tapeDrive = 0.3f,
                                                             .wowFlutter = 0.15f,
                                                             .wear = 0.1f,
                                                             .bias = 0.5f,
                                                             .blend = 1.0f,
                                                             .outputLevel = 0.6f,
                                                             .gainMode = 1,
                                                             .tapeIn = 0,
                                                             .speed = 1,
                                                             .tapeType = 0,
                                                             .dbxOn = 0,
                                                             .autoGain = 0 })));

    const auto factory = render ("factory.wav", { "--preset", "Fader Heat" });
    // The factory preset must render exactly like these four --set values.
    const auto factorySet = render ("factory-set.wav", { "--set", "lowGain=0.65", "--set", "outputLevel=0.676",
                                                         "--set", "gainMode=1", "--set", "autoGain=1" });
    const auto user = render ("user.wav", { "--preset", "My Take" });
    // Only five of the user preset's fifteen values are set here. The equality holds only if the
    // other ten render as the unset defaults do.
    const auto userSet = render ("user-set.wav", { "--set", "inputGain=0.62", "--set", "highGain=0.3", "--set", "outputLevel=0.6",
                                                   "--set", "gainMode=1", "--set", "tapeIn=0" });
    const auto plain = render ("plain.wav", {});

    EXPECT_GT (factory.getSize(), 0u);
    EXPECT_TRUE (factory == factorySet);
    EXPECT_TRUE (user == userSet);
    // Differing from a render without options shows the preset was applied.
    EXPECT_FALSE (user == plain);
    // Deleted so the broken-preset check and later tests find only the presets they write.
    userFile.deleteFile();

    // A file listed as a preset that turns out not to be one when it is read is refused, saying so.
    const auto broken = folder.getChildFile (juce::String ("Broken Take") + kelvane::kUserPresetExtension);
    // Truncated XML: listed in the folder as a preset, but it fails when loaded.
    ASSERT_TRUE (broken.replaceWithText ("<OmbrixParams stateVersion=\"2\"><PARAM id=\"lowGain\""));
    const auto refused = runTool ({ renderTool, in.getFullPathName(), scratch.file ("broken.wav").getFullPathName(), "--preset", "Broken Take" });
    EXPECT_NE (refused.exitCode, 0);
    EXPECT_TRUE (refused.output.contains ("'Broken Take' does not load")) << refused.output;
    EXPECT_FALSE (scratch.file ("broken.wav").exists());
    broken.deleteFile();
}

// Long renders: the input looped, parameters swept and presets changed on a schedule, measured
// without writing; the same seed gives the same hash, and the schedule changes the sound.
TEST (RenderTool, LoopedSweptRendersAreMeasuredAndRepeatable)
{
    ScratchFolder scratch;
    const auto in = scratch.file ("in.wav");
    // 4410 frames, a tenth of a second, so the three-second render loops the input thirty times.
    writeWav (in, 2, 24, 4410);
    auto stats = [&] (juce::StringArray extra) {
        auto args = juce::StringArray { renderTool, in.getFullPathName(), "-", "--stats", "--seed", "11", "--duration", "3" };
        args.addArray (extra);
        const auto result = runTool (args);
        EXPECT_EQ (result.exitCode, 0) << result.output;
        return result.output.trim();
    };
    const juce::StringArray schedule { "--automate", "inputGain=0.7", "--automate", "bypass=1.3", "--preset-every", "0.5" };
    const auto a = stats (schedule);
    // Takes the text after "hash=" up to the next space.
    const auto hashOf = [] (const juce::String& line) { return line.fromFirstOccurrenceOf ("hash=", false, false).upToFirstOccurrenceOf (" ", false, false); };

    // 3 s at 44100 Hz is 132300, so the samples count is per channel (frames), not frames ×
    // channels.
    EXPECT_TRUE (a.startsWith ("samples=132300 nonfinite=0 peak=")) << a;
    EXPECT_EQ (hashOf (stats (schedule)), hashOf (a));
    // Without the schedule the hash differs, so the automation and preset changes reach the sound.
    EXPECT_NE (hashOf (stats ({})), hashOf (a));

    // Bad schedule values are one-line errors.
    for (const auto& bad : { juce::StringArray { "--automate", "inputGain" }, juce::StringArray { "--automate", "nope=1" },
                             juce::StringArray { "--automate", "lowGain=0" }, juce::StringArray { "--duration", "-1" },
                             juce::StringArray { "--preset-every", "x" } })
    {
        auto args = juce::StringArray { renderTool, in.getFullPathName(), "-", "--stats" };
        args.addArray (bad);
        const auto result = runTool (args);
        EXPECT_NE (result.exitCode, 0) << bad.joinIntoString (" ");
        // Each bad schedule value must fail with a single line after trimming.
        EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << result.output;
    }
    const auto noStats = runTool ({ renderTool, in.getFullPathName(), "-" });
    EXPECT_NE (noStats.exitCode, 0);
    // Output "-" writes nothing, so it is refused unless --stats asks for measurements.
    EXPECT_TRUE (noStats.output.contains ("needs --stats")) << noStats.output;
}

// --set and --automate find parameters by their ID through the processor: every ID of the
// parameter table is accepted (and listed by --help, in the table's order), anything else is
// refused with the list.
TEST (RenderTool, AcceptsExactlyTheParameterTablesIds)
{
    ScratchFolder scratch;
    const auto in = scratch.file ("in.wav");
    writeWav (in, 2, 16, 2000);
    juce::StringArray args { renderTool, in.getFullPathName(), "-", "--stats" }, ids;
    for (const auto& row : kelvane::params::table())
    {
        const juce::String id (row.id);
        ids.add (id);
        // Every table ID is given both as a --set and as an --automate in one run.
        args.addArray ({ "--set", id + "=0.5", "--automate", id + "=0.01" });
    }
    ASSERT_FALSE (ids.isEmpty());
    const auto accepted = runTool (args);
    EXPECT_EQ (accepted.exitCode, 0) << accepted.output;
    // --help must list the IDs in table order, joined by ", ".
    EXPECT_TRUE (runTool ({ renderTool, "--help" }).output.contains ("Parameter IDs: " + ids.joinIntoString (", ")));
    // IDs are matched exactly: a case change or a trailing space is refused like an unknown name.
    for (const auto& bad : { juce::String ("InputGain"), juce::String ("inputGain "), juce::String ("noSuchId") })
    {
        const auto refused = runTool ({ renderTool, in.getFullPathName(), "-", "--stats", "--set", bad + "=0.5" });
        // Exit code 2 specifically, and the message lists every ID.
        EXPECT_EQ (refused.exitCode, 2) << bad;
        EXPECT_TRUE (refused.output.contains ("(the IDs are " + ids.joinIntoString (", ") + ")")) << refused.output;
    }
}

// User presets cost a render only their names: forty presets of a megabyte in the user's folder
// leave its peak memory within a few megabytes of a render without them (every processor the tool
// built read and kept them all before).
TEST (RenderTool, UserPresetsCostARenderOnlyTheirNames)
{
    ScratchFolder scratch;
    const auto in = scratch.file ("in.wav");
    writeWav (in, 2, 16, 44100);
    // Reads the maxrss_kib figure from the tool's --stats output.
    const auto peakMemoryKiB = [&] {
        const auto result = runTool ({ renderTool, in.getFullPathName(), "-", "--stats" });
        EXPECT_EQ (result.exitCode, 0) << result.output;
        return result.output.fromFirstOccurrenceOf ("maxrss_kib=", false, false).getLargeIntValue();
    };

    const auto without = peakMemoryKiB();
    const auto folder = kelvane::defaultUserPresetFolder();
    ASSERT_TRUE (folder.createDirectory());
    juce::Array<juce::File> written;
    for (int i = 0; i < 40; ++i)
    {
        written.add (folder.getChildFile ("Big " + juce::String (i) + kelvane::kUserPresetExtension));
        // Forty files of one million 'p' characters each, about 40 MB in total.
        ASSERT_TRUE (written.getLast().replaceWithText ("<OmbrixParams pad=\"" + juce::String::repeatedString ("p", 1000000) + "\"/>"));
    }
    const auto with = peakMemoryKiB();
    for (const auto& file : written)
        file.deleteFile();

    EXPECT_GT (without, 0);
    // The allowance is 8 × 1024 KiB (8 MiB), far below the 40 MB the files hold, so reading them
    // all into memory would fail the check.
    EXPECT_LT (with, without + 8 * 1024) << "peak memory " << with << " KiB with the presets, " << without << " KiB without";
}
