/*
 * Checks that each committed state chunk in the states folder restores a processor to the values
 * in its matching .expected file, and that the state the restored processor writes restores the
 * same way again. readExpected turns an expected file into a key-to-value map. moveEverything
 * first pushes parameters and the editor scale off their defaults, so any value the restore leaves
 * unset shows up. expectRestored then compares the parameters, scale, seed, preset name and
 * modified flag, and checks that the live tree carries this release's version, model and fixed
 * values. A second test pins how storedStateVersion reads the stored version property.
 */
#include "PresetTestSupport.h"
#include "state/ModelFixed.h"
#include "state/StateChunk.h"
#include "state/StateVersion.h"
#include "state/StateXml.h"
#include <map>

using namespace kelvane::test;

namespace
{
// Built by joining string literals with the source directory macro, so the test reads the
// committed files rather than copies in the build folder.
const juce::File kStatesFolder (KELVANE_SOURCE_DIR "/tests/presets/states");

// The KEY VALUE lines of an expected-values file (README.md in the folder).
std::map<juce::String, juce::String> readExpected (const juce::File& file)
{
    std::map<juce::String, juce::String> values;
    juce::StringArray lines;
    file.readLines (lines);

    // Blank lines and lines starting with "#" are skipped; the key is everything before the first
    // space and the value everything after it, so "lowGain 0.25" maps lowGain to "0.25", and a
    // repeated key keeps its last value.
    for (const auto& line : lines)
        if (line.isNotEmpty() && ! line.startsWith ("#"))
            values[line.upToFirstOccurrenceOf (" ", false, false)] = line.fromFirstOccurrenceOf (" ", false, false);

    return values;
}

int storedVersionOf (const juce::MemoryBlock& chunk)
{
    auto element = kelvane::decodeStateChunk (chunk.getData(), (int) chunk.getSize());
    // A chunk that does not decode gives -1, so it fails the version check instead of
    // dereferencing a null element.
    return element != nullptr ? kelvane::storedStateVersion (kelvane::parameterTreeFromXml (*element)) : -1;
}

// Moves every parameter away from its default and sets a known editor scale, so that a value the
// restore fails to set shows.
constexpr float kScaleBefore = 0.5f;

void moveEverything (OmbrixProcessor& p)
{
    for (const auto* id : kParameterIds)
        setParam (p, id, 1.0f);
    // Knob rows from the parameter table are overwritten with 0.123 after the 1.0 pass, so knobs
    // sit at a value that is neither an end of their range nor their default.
    for (const auto& row : kelvane::params::table())
        if (row.kind == kelvane::params::Kind::knob)
            setParam (p, row.id, 0.123f);
    p.editorScale = kScaleBefore;
}

void expectRestored (OmbrixProcessor& p, const std::map<juce::String, juce::String>& expected)
{
    for (const auto* id : kParameterIds)
    {
        // ASSERT stops at the first parameter a file lacks, because expected.at below would throw
        // for a missing key.
        ASSERT_EQ (expected.count (id), 1u) << "no line for " << id << ": every parameter has one in every expected file "
                                            << "(the value an older session restores it to; README.md in the folder)";
        EXPECT_EQ (rawValue (p, id), expected.at (id).getFloatValue()) << id;
    }

    const auto& scale = expected.at ("editorScale");
    // "unchanged" marks a chunk that carries no scale, so the scale set by moveEverything must
    // survive the restore.
    EXPECT_EQ (p.editorScale.load(), scale == "unchanged" ? kScaleBefore : scale.getFloatValue());
    // The seed is read as a 64-bit integer and then narrowed, so seeds above the signed 32-bit
    // range still compare correctly.
    EXPECT_EQ (p.noiseSeed.load(), (uint32_t) expected.at ("noiseSeed").getLargeIntValue());
    EXPECT_EQ (p.presetManager->getDisplayName(), expected.at ("preset"));
    EXPECT_EQ (p.presetManager->isModified(), expected.at ("modified") == "true");

    // Whatever layout came in, the live tree is in this release's.
    EXPECT_EQ ((int) p.apvts.state.getProperty ("stateVersion"), kelvane::kStateVersion);
    EXPECT_EQ (p.apvts.state.getProperty ("model").toString(), kelvane::kModelName);
    for (const auto& fixed : kelvane::kFixed)
        EXPECT_EQ (p.kelvaneFixedPtr (fixed.id)->load(), fixed.value) << fixed.id;
}
} // namespace

// Every committed chunk restores to its expected values, and so does the chunk the restored
// instance writes in turn.
TEST (StoredStates, EveryCommittedChunkRestoresToItsExpectedValues)
{
    auto chunks = kStatesFolder.findChildFiles (juce::File::findFiles, false, "*.chunk");
    // Sorting keeps the order of traced failures the same from run to run.
    chunks.sort();
    // Requiring at least five files makes an empty or misplaced folder fail instead of passing
    // with nothing checked.
    ASSERT_GE (chunks.size(), 5) << kStatesFolder.getFullPathName();

    for (const auto& file : chunks)
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        const auto expectedFile = file.withFileExtension ("expected");
        ASSERT_TRUE (expectedFile.existsAsFile());
        const auto expected = readExpected (expectedFile);

        juce::MemoryBlock chunk;
        ASSERT_TRUE (file.loadFileAsData (chunk));
        EXPECT_EQ (storedVersionOf (chunk), expected.at ("version").getIntValue());

        // Both processors share one empty temporary preset folder, so no user preset on the
        // machine affects the names being compared.
        TempFolder presets;
        auto restored = processorWithPresetFolder (presets.dir);
        moveEverything (*restored);
        restore (*restored, chunk);
        expectRestored (*restored, expected);

        auto again = processorWithPresetFolder (presets.dir);
        moveEverything (*again);
        // The second instance restores from the state the first one wrote, so a session saved
        // after loading an old chunk must keep the same values.
        restore (*again, stateOf (*restored));
        for (const auto* id : kParameterIds)
            EXPECT_EQ (rawValue (*again, id), rawValue (*restored, id)) << id << " after saving again";
        EXPECT_EQ (again->presetManager->getDisplayName(), restored->presetManager->getDisplayName());
    }
}

TEST (StoredStates, StoredVersionReadsWholeNumbersFromOneUpAndCountsTheRestAsTheFirstLayout)
{
    // Absent, zero, negative, fractional, non-numeric, empty and too-large values all count as
    // version 1; surrounding spaces are ignored, and an integer var reads the same as its string
    // form.
    const struct
    {
        juce::var stored;
        int version;
    } cases[] = {
        { {}, 1 },    { "1", 1 },  { "2", 2 },   { " 3 ", 3 }, { 2, 2 },       { "0", 1 },
        { "-2", 1 },  { "2.5", 1 }, { "two", 1 }, { "", 1 },    { "99999999999", 1 },
    };

    for (const auto& c : cases)
    {
        juce::ValueTree tree (kelvane::kTreeType);
        // A void var leaves the property off the tree, which tests the case of a tree with no
        // version at all.
        if (! c.stored.isVoid())
            tree.setProperty ("stateVersion", c.stored, nullptr);
        EXPECT_EQ (kelvane::storedStateVersion (tree), c.version) << c.stored.toString();
    }
}
