#include "PresetTestSupport.h"
#include "presets/UserPresetFiles.h"
#include <unistd.h>

using namespace kelvane::test;

namespace
{
struct UserPresetFixture : ::testing::Test
{
    TempFolder folder;
    juce::File presetDir = folder.dir.getChildFile ("Quendry Audio/Kelvane/Presets");

    std::unique_ptr<OmbrixProcessor> makeProcessor() { return processorWithPresetFolder (presetDir); }

    juce::StringArray filesInFolder() const
    {
        juce::StringArray names;
        for (const auto& f : presetDir.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (f.getFileName());
        names.sort (true);
        return names;
    }

    void writeFile (const juce::String& name, const juce::String& content)
    {
        presetDir.createDirectory();
        ASSERT_TRUE (presetDir.getChildFile (name).replaceWithText (content));
    }
};

const juce::String kLowGainPreset = "<OmbrixParams stateVersion=\"2\"><PARAM id=\"lowGain\" value=\"0.125\"/></OmbrixParams>";
} // namespace

TEST (UserPresetFolder, IsUnderTheApplicationDataFolder)
{
    const auto dir = QNPresetManager::getUserPresetsDir();
    EXPECT_EQ (dir, juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                        .getChildFile ("Quendry Audio").getChildFile ("Kelvane").getChildFile ("Presets"));
}

TEST_F (UserPresetFixture, SavedNamesAreCleanedIntoSafeFileNames)
{
    const juce::String hundred = juce::String::repeatedString ("abcdefghij", 10);
    const juce::String dotAt64 = juce::String::repeatedString ("x", 63) + ". tail";

    struct Case
    {
        juce::String requested, saved;
    };
    const Case cases[] = {
        { "  My/Preset?  ", "My-Preset-" },
        { "..hidden..", "hidden" },
        { "", "Preset" },
        { "...", "Preset" },
        { " . . ", "Preset" },
        { "a#b;c,d", "abcd" },
        { "x:y*z\"<>|\\w^@", "x-y-z-----w" },
        { hundred, hundred.substring (0, 64) },
        { dotAt64, juce::String::repeatedString ("x", 63) },
        { "Ünïcödé ✓", "Ünïcödé ✓" },
    };

    auto proc = makeProcessor();
    auto& manager = *proc->presetManager;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.requested);
        EXPECT_EQ (kelvane::cleanPresetName (c.requested), c.saved);
        ASSERT_TRUE (manager.saveCurrentAsUser (c.requested));
        EXPECT_TRUE (presetDir.getChildFile (c.saved + ".qnpreset").existsAsFile());
        EXPECT_EQ (manager.getDisplayName(), c.saved);
        EXPECT_EQ (manager.getPreset (manager.getCurrentIndex()).name, c.saved);
    }
}

TEST_F (UserPresetFixture, SavedFileHoldsTheTreeWithCrLfAndNoByteOrderMark)
{
    auto proc = makeProcessor();
    setParam (*proc, "lowGain", 0.25f);
    ASSERT_TRUE (proc->presetManager->saveCurrentAsUser ("Warm"));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (presetDir.getChildFile ("Warm.qnpreset").loadFileAsData (bytes));
    const auto text = bytes.toString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<OmbrixParams"));
    EXPECT_EQ (text.indexOf ("\n"), text.indexOf ("\r\n") + 1);
    EXPECT_FALSE (text.replace ("\r\n", "").containsAnyOf ("\r\n"));

    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("stateVersion"), 2);
    EXPECT_EQ (xml->getStringAttribute ("model"), "MIXER");
    EXPECT_EQ (paramChild (*xml, "lowGain")->getDoubleAttribute ("value"), (double) 0.25f);
    EXPECT_NE (paramChild (*xml, "tapeDrive"), nullptr);
    EXPECT_FALSE (proc->presetManager->isModified());
    EXPECT_EQ (juce::StringArray ({ "Warm.qnpreset" }), filesInFolder()) << "no temporary file is left";
}

TEST_F (UserPresetFixture, SavingAFactoryNameReplacesThatEntryForThisInstanceOnly)
{
    auto proc = makeProcessor();
    auto& manager = *proc->presetManager;
    setParam (*proc, "lowGain", 0.111f);

    ASSERT_TRUE (manager.saveCurrentAsUser ("fader heat"));
    EXPECT_TRUE (presetDir.getChildFile ("Fader Heat.qnpreset").existsAsFile());
    EXPECT_EQ (manager.getNumPresets(), 4);
    EXPECT_EQ (manager.getCurrentIndex(), 2);
    EXPECT_TRUE (manager.isFactoryPreset (2));
    setParam (*proc, "lowGain", 0.9f);
    manager.selectPreset (2);
    EXPECT_FLOAT_EQ (rawValue (*proc, "lowGain"), 0.111f);

    auto next = makeProcessor();
    EXPECT_EQ (next->presetManager->getPresetNames(),
               juce::StringArray ({ "Init", "Trim Crunch", "Fader Heat", "Desk Only", "Fader Heat" }));
    next->presetManager->selectPreset (2);
    EXPECT_FLOAT_EQ (rawValue (*next, "lowGain"), 0.65f);
    next->presetManager->selectPreset (4);
    EXPECT_FLOAT_EQ (rawValue (*next, "lowGain"), 0.111f);
}

TEST_F (UserPresetFixture, SavingTheSameNameTwiceKeepsOneFileAndOneEntry)
{
    auto proc = makeProcessor();
    auto& manager = *proc->presetManager;

    setParam (*proc, "highGain", 0.2f);
    ASSERT_TRUE (manager.saveCurrentAsUser ("Twice"));
    setParam (*proc, "highGain", 0.7f);
    manager.publishPendingFlags();
    ASSERT_TRUE (manager.saveCurrentAsUser ("TWICE"));

    EXPECT_EQ (filesInFolder(), juce::StringArray ({ "Twice.qnpreset" }));
    EXPECT_EQ (manager.getNumPresets(), 5);
    EXPECT_EQ (manager.getCurrentIndex(), 4);
    EXPECT_FALSE (manager.isModified());

    setParam (*proc, "highGain", 0.0f);
    manager.selectPreset (4);
    EXPECT_FLOAT_EQ (rawValue (*proc, "highGain"), 0.7f);
}

TEST_F (UserPresetFixture, FolderIsListedInNaturalOrderSkippingWhatIsNotAPreset)
{
    for (const auto* name : { "B", "a", "Preset 10", "Preset 2" })
        writeFile (juce::String (name) + ".qnpreset", kLowGainPreset);
    writeFile ("x.qnpreset", "<OtherParams/>");
    writeFile ("z.qnpreset", "not xml");
    writeFile ("empty.qnpreset", "");
    writeFile ("notes.txt", kLowGainPreset);
    writeFile ("dtd.qnpreset", "<!DOCTYPE OmbrixParams><OmbrixParams/>");
    writeFile ("huge.qnpreset", "<OmbrixParams pad=\"" + juce::String::repeatedString ("x", 2 << 20) + "\"/>");
    ASSERT_TRUE (presetDir.getChildFile ("y.qnpreset").createDirectory());

    auto proc = makeProcessor();
    auto& manager = *proc->presetManager;
    EXPECT_EQ (manager.getPresetNames(),
               juce::StringArray ({ "Init", "Trim Crunch", "Fader Heat", "Desk Only", "a", "B", "Preset 2", "Preset 10" }));
    EXPECT_EQ (manager.getFactoryCount(), 4);
    EXPECT_FALSE (manager.isFactoryPreset (4));

    // A newly saved preset is listed last until the next instance sorts the folder.
    ASSERT_TRUE (manager.saveCurrentAsUser ("Preset 3"));
    EXPECT_EQ (manager.getPresetNames()[8], "Preset 3");
    EXPECT_EQ (makeProcessor()->presetManager->getPresetNames()[7], "Preset 3");

    manager.selectPreset (5);
    EXPECT_EQ (rawValue (*proc, "lowGain"), 0.125f);
}

TEST_F (UserPresetFixture, AMissingFolderMeansNoUserPresets)
{
    auto proc = makeProcessor();
    EXPECT_EQ (proc->presetManager->getNumPresets(), 4);
    EXPECT_FALSE (presetDir.exists()) << "reading never creates the folder";
}

TEST_F (UserPresetFixture, DeletingKeepsTheCurrentPresetConsistent)
{
    for (const auto* name : { "One", "Three", "Two" })
        writeFile (juce::String (name) + ".qnpreset", kLowGainPreset);

    auto proc = makeProcessor();
    auto& manager = *proc->presetManager;
    std::vector<bool> published;
    manager.setOnStateChange ([&published] (bool m) { published.push_back (m); });
    ASSERT_EQ (manager.getPresetNames(), juce::StringArray ({ "Init", "Trim Crunch", "Fader Heat", "Desk Only", "One", "Three", "Two" }));

    // Deleting a preset before the current one keeps the same preset current.
    manager.selectPreset (6);
    manager.deleteUserPreset (4);
    EXPECT_FALSE (presetDir.getChildFile ("One.qnpreset").exists());
    EXPECT_EQ (manager.getCurrentIndex(), 5);
    EXPECT_EQ (manager.getDisplayName(), "Two");

    // Deleting one after it changes nothing about the current one.
    manager.deleteUserPreset (4);
    EXPECT_EQ (manager.getCurrentIndex(), 4);
    EXPECT_EQ (manager.getDisplayName(), "Two");

    // Deleting the current one keeps its name and settings, marked modified.
    published.clear();
    manager.deleteUserPreset (4);
    EXPECT_FALSE (presetDir.getChildFile ("Two.qnpreset").exists());
    EXPECT_EQ (manager.getNumPresets(), 4);
    EXPECT_EQ (manager.getCurrentIndex(), -1);
    EXPECT_EQ (manager.getDisplayName(), "Two");
    EXPECT_TRUE (manager.isModified());
    EXPECT_EQ (published, std::vector<bool> { true });
    EXPECT_EQ (rawValue (*proc, "lowGain"), 0.125f);
    EXPECT_EQ (xmlOfChunk (stateOf (*proc))->getStringAttribute ("presetName"), "Two");

    // Factory presets and bad indices are never deleted.
    for (int index : { 0, 3, 4, -1 })
        manager.deleteUserPreset (index);
    EXPECT_EQ (manager.getNumPresets(), 4);
    EXPECT_EQ (published.size(), 1u);
}

TEST_F (UserPresetFixture, ASaveThatCannotBeWrittenReturnsFalseAndChangesNothing)
{
    auto proc = makeProcessor();
    auto& manager = *proc->presetManager;
    ASSERT_TRUE (manager.saveCurrentAsUser ("Kept"));
    setParam (*proc, "inputGain", 0.3f);
    manager.publishPendingFlags();
    const auto namesBefore = manager.getPresetNames();
    const auto keptText = presetDir.getChildFile ("Kept.qnpreset").loadFileAsString();

    // A directory where the file should go.
    ASSERT_TRUE (presetDir.getChildFile ("Blocked.qnpreset").createDirectory());
    EXPECT_FALSE (manager.saveCurrentAsUser ("Blocked"));

    // A read-only folder (not enforced for a privileged user, who may write anyway).
    ASSERT_TRUE (presetDir.setReadOnly (true));
    if (::access (presetDir.getFullPathName().toRawUTF8(), W_OK) != 0)
    {
        EXPECT_FALSE (manager.saveCurrentAsUser ("Kept"));
        EXPECT_FALSE (manager.saveCurrentAsUser ("New One"));
    }
    ASSERT_TRUE (presetDir.setReadOnly (false));

    EXPECT_EQ (manager.getPresetNames(), namesBefore);
    EXPECT_EQ (manager.getCurrentIndex(), 4);
    EXPECT_TRUE (manager.isModified());
    EXPECT_EQ (presetDir.getChildFile ("Kept.qnpreset").loadFileAsString(), keptText);
    EXPECT_EQ (filesInFolder(), juce::StringArray ({ "Blocked.qnpreset", "Kept.qnpreset" }));

    // A file where the folder should be.
    TempFolder other;
    const auto notAFolder = other.dir.getChildFile ("Presets");
    ASSERT_TRUE (notAFolder.replaceWithText ("x"));
    auto blocked = processorWithPresetFolder (notAFolder);
    EXPECT_FALSE (blocked->presetManager->saveCurrentAsUser ("Anything"));
    EXPECT_EQ (blocked->presetManager->getNumPresets(), 4);
    EXPECT_EQ (blocked->presetManager->getCurrentIndex(), 0);
}
