/*
 * Tests user preset files: the folder location, how requested names become file names, the saved
 * file's format, saving over factory or existing names, listing order and filtering, deleting,
 * failed saves, the limits on what a listing reads, and recognising a preset from its first bytes.
 * UserPresetFixture gives each test a preset folder inside its own temporary folder and a
 * processor whose preset manager uses it. In every test the manager lists four factory presets
 * ahead of the user ones, so user presets start at index 4.
 */
#include "PresetTestSupport.h"
#include "presets/UserPresetFiles.h"
#include "state/StateXml.h"
#include "support/ProcessIo.h"
#include <string>
#include <unistd.h>

using namespace kelvane::test;

namespace
{
struct UserPresetFixture : ::testing::Test
{
    TempFolder folder;
    // Each test's folder is created only by writeFile or by a save, which lets a test check that a
    // missing folder stays missing.
    juce::File presetDir = folder.dir.getChildFile ("Quendry Audio/Kelvane/Presets");

    std::unique_ptr<OmbrixProcessor> makeProcessor() { return processorWithPresetFolder (presetDir); }

    juce::StringArray filesInFolder() const
    {
        juce::StringArray names;
        // Directories are included so a stray directory such as Blocked.qnpreset shows up, and
        // names are sorted ignoring case so comparisons do not depend on listing order.
        for (const auto& f : presetDir.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (f.getFileName());
        names.sort (true);
        return names;
    }

    void writeFile (const juce::String& name, const juce::String& content)
    {
        presetDir.createDirectory();
        // A failed ASSERT here returns only from this helper; the test itself goes on.
        ASSERT_TRUE (presetDir.getChildFile (name).replaceWithText (content));
    }
};

// A minimal valid preset: the root at stateVersion 2 with lowGain at 0.125, the value tests read
// back after loading such a file.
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
    // With dotAt64, the first 64 characters end in a dot, so the expected name of 63 x's shows
    // that a dot left at the cut is removed too.
    const juce::String dotAt64 = juce::String::repeatedString ("x", 63) + ". tail";

    struct Case
    {
        juce::String requested, saved;
    };
    // As the cases show, spaces and dots at either end are removed, a name left empty becomes
    // "Preset", "#", ";" and "," are dropped, and "/", "?", ":", "*", quote, "<", ">", "|" and
    // backslash each become "-", while "^" and "@" are dropped, names are cut to 64 characters and
    // non-ASCII letters are kept.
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
        // Saves build up in one manager, and each one must become current under its cleaned name.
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
    // The declaration is followed by a blank line, both ended with CRLF, and the root element
    // comes straight after them.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<OmbrixParams"));
    // The first line feed sits right after the first CR, and once every CRLF pair is removed no
    // bare CR or LF remains, so every line ends in CRLF.
    EXPECT_EQ (text.indexOf ("\n"), text.indexOf ("\r\n") + 1);
    EXPECT_FALSE (text.replace ("\r\n", "").containsAnyOf ("\r\n"));

    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("stateVersion"), 2);
    EXPECT_EQ (xml->getStringAttribute ("model"), "MIXER");
    EXPECT_EQ (paramChild (*xml, "lowGain")->getDoubleAttribute ("value"), (double) 0.25f);
    // tapeDrive was never set, so its presence shows that parameters left at their values are
    // written as well.
    EXPECT_NE (paramChild (*xml, "tapeDrive"), nullptr);
    EXPECT_FALSE (proc->presetManager->isModified());
    // Only the final file remains, so a save writes through a temporary file that is gone once it
    // returns.
    EXPECT_EQ (juce::StringArray ({ "Warm.qnpreset" }), filesInFolder()) << "no temporary file is left";
}

TEST_F (UserPresetFixture, SavingAFactoryNameReplacesThatEntryForThisInstanceOnly)
{
    auto proc = makeProcessor();
    auto& manager = *proc->presetManager;
    setParam (*proc, "lowGain", 0.111f);

    ASSERT_TRUE (manager.saveCurrentAsUser ("fader heat"));
    // The request matches a factory name ignoring case, and the file takes the factory spelling.
    EXPECT_TRUE (presetDir.getChildFile ("Fader Heat.qnpreset").existsAsFile());
    EXPECT_EQ (manager.getNumPresets(), 4);
    // The count stays at four and the current index is the factory slot 2, so this instance's
    // factory entry now loads the saved values.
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
    // "TWICE" matches "Twice" ignoring case, so the file is overwritten under its first spelling
    // and no second entry appears.
    ASSERT_TRUE (manager.saveCurrentAsUser ("TWICE"));

    EXPECT_EQ (filesInFolder(), juce::StringArray ({ "Twice.qnpreset" }));
    // Five presets are four factory ones plus one user entry, and that entry at index 4 is current
    // and unmodified after the save.
    EXPECT_EQ (manager.getNumPresets(), 5);
    EXPECT_EQ (manager.getCurrentIndex(), 4);
    EXPECT_FALSE (manager.isModified());

    setParam (*proc, "highGain", 0.0f);
    manager.selectPreset (4);
    // Selecting the entry again loads the second save's 0.7.
    EXPECT_FLOAT_EQ (rawValue (*proc, "highGain"), 0.7f);
}

TEST_F (UserPresetFixture, FolderIsListedInNaturalOrderSkippingWhatIsNotAPreset)
{
    for (const auto* name : { "B", "a", "Preset 10", "Preset 2" })
        writeFile (juce::String (name) + ".qnpreset", kLowGainPreset);
    // Each file below must be left out of the listing: a different root, text that is not XML, an
    // empty file, a wrong extension, a document type before the root, a file of over two
    // megabytes, and a directory with the preset extension.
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
    // This instance appends the new entry at index 8, while a fresh instance sorts it to 7,
    // between "Preset 2" and "Preset 10".
    EXPECT_EQ (manager.getPresetNames()[8], "Preset 3");
    EXPECT_EQ (makeProcessor()->presetManager->getPresetNames()[7], "Preset 3");

    // Index 5 is "B", whose file holds lowGain 0.125.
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
    // The files are listed in sorted order, One, Three and Two, at indices 4, 5 and 6.
    for (const auto* name : { "One", "Three", "Two" })
        writeFile (juce::String (name) + ".qnpreset", kLowGainPreset);

    auto proc = makeProcessor();
    auto& manager = *proc->presetManager;
    std::vector<bool> published;
    // Records each modified flag the manager publishes, so the test can count the publishes a
    // deletion causes.
    manager.setOnStateChange ([&published] (bool m) { published.push_back (m); });
    ASSERT_EQ (manager.getPresetNames(), juce::StringArray ({ "Init", "Trim Crunch", "Fader Heat", "Desk Only", "One", "Three", "Two" }));

    // Deleting a preset before the current one keeps the same preset current.
    manager.selectPreset (6);
    // Deleting One at 4 shifts Two from index 6 to 5.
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
    // An index of -1 means no listed entry is current, even though the name and settings of the
    // deleted preset stay live.
    EXPECT_EQ (manager.getCurrentIndex(), -1);
    EXPECT_EQ (manager.getDisplayName(), "Two");
    EXPECT_TRUE (manager.isModified());
    EXPECT_EQ (published, std::vector<bool> { true });
    EXPECT_EQ (rawValue (*proc, "lowGain"), 0.125f);
    // The processor's state still saves the deleted preset's name.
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
    // Kept becomes current at index 4, and the inputGain change afterwards marks it modified.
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
    // access tests the real write permission, so the read-only checks are skipped for a user who
    // can write anyway.
    if (::access (presetDir.getFullPathName().toRawUTF8(), W_OK) != 0)
    {
        EXPECT_FALSE (manager.saveCurrentAsUser ("Kept"));
        EXPECT_FALSE (manager.saveCurrentAsUser ("New One"));
    }
    ASSERT_TRUE (presetDir.setReadOnly (false));

    // Failed saves leave the list, the current index, the modified flag and Kept's bytes as they
    // were.
    EXPECT_EQ (manager.getPresetNames(), namesBefore);
    EXPECT_EQ (manager.getCurrentIndex(), 4);
    EXPECT_TRUE (manager.isModified());
    EXPECT_EQ (presetDir.getChildFile ("Kept.qnpreset").loadFileAsString(), keptText);
    // Only the blocking directory and Kept remain, so failed writes leave no temporary file
    // behind.
    EXPECT_EQ (filesInFolder(), juce::StringArray ({ "Blocked.qnpreset", "Kept.qnpreset" }));

    // A file where the folder should be.
    TempFolder other;
    const auto notAFolder = other.dir.getChildFile ("Presets");
    ASSERT_TRUE (notAFolder.replaceWithText ("x"));
    // A regular file at the folder's path lists no user presets, so Init at index 0 stays current
    // and the save fails.
    auto blocked = processorWithPresetFolder (notAFolder);
    EXPECT_FALSE (blocked->presetManager->saveCurrentAsUser ("Anything"));
    EXPECT_EQ (blocked->presetManager->getNumPresets(), 4);
    EXPECT_EQ (blocked->presetManager->getCurrentIndex(), 0);
}

namespace
{
// A valid preset file of about `bytes` bytes: the tree with a long attribute.
juce::String bigPreset (int bytes, float lowGain)
{
    // The lowGain value comes after the long pad, so a reader only sees it by reading nearly the
    // whole file.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<OmbrixParams stateVersion=\"2\" pad=\""
           + juce::String::repeatedString ("p", bytes) + "\">\r\n  <PARAM id=\"lowGain\" value=\"" + juce::String (lowGain)
           + "\"/>\r\n</OmbrixParams>\r\n";
}
} // namespace

// An instance lists the folder by name: it reads only the start of each file, and a preset's whole
// file when that preset is loaded. Fifty presets of a megabyte cost an instance a few tens of
// kilobytes, not fifty megabytes (counted in bytes read by the process, not timed).
TEST_F (UserPresetFixture, ListingReadsOnlyTheStartOfEachFile)
{
    constexpr int fileCount = 50, fileSize = 1000000;
    for (int i = 0; i < fileCount; ++i)
        writeFile ("Big " + juce::String (i) + ".qnpreset", bigPreset (fileSize, 0.01f * (float) i));

    // Measured before makeProcessor, because the listing happens while the processor is being
    // built.
    const auto readBefore = kelvane::test::bytesReadSoFar();
    if (! readBefore.has_value())
        GTEST_SKIP() << "this kernel does not count the bytes a process reads";

    auto proc = makeProcessor();
    auto& manager = *proc->presetManager;
    const auto readByListing = *kelvane::test::bytesReadSoFar() - *readBefore;
    EXPECT_EQ (manager.getNumPresets(), 4 + fileCount);
    // The bound is 50 × 1024 + 256 × 1024 = 313,344 bytes: about a kilobyte for each file plus
    // room for everything else the instance reads.
    EXPECT_LT (readByListing, fileCount * 1024 + 256 * 1024) << "the listing read " << readByListing << " bytes";
    for (const auto& preset : manager.getPresets())
        EXPECT_TRUE (preset.isFactory || preset.stateXml.isEmpty()) << "a listed preset's text is not kept";

    // Loading one reads that one file.
    const auto beforeLoad = *kelvane::test::bytesReadSoFar();
    // "Big 7" was written with lowGain 0.01 × 7 = 0.07.
    const int index = manager.getPresetNames().indexOf ("Big 7");
    ASSERT_TRUE (manager.selectPreset (index));
    EXPECT_FLOAT_EQ (rawValue (*proc, "lowGain"), 0.07f);
    const auto readByLoad = *kelvane::test::bytesReadSoFar() - beforeLoad;
    // The value sits at the end of the file, so at least one file's size must be read, and less
    // than two files' size shows only that file was read.
    EXPECT_GE (readByLoad, fileSize);
    EXPECT_LT (readByLoad, 2 * fileSize);
}

// What a listing may cost is bounded whatever the folder holds: how many entries it looks at, how
// many presets it lists, how much of each file it reads and how long it goes on opening files.
TEST_F (UserPresetFixture, ListingStaysWithinItsLimits)
{
    for (int i = 0; i < 12; ++i)
        writeFile ("P " + juce::String (i) + ".qnpreset", kLowGainPreset);
    // The root of "Late start" comes after a comment of about two thousand bytes, so whether it is
    // listed depends on how many bytes are read per file.
    writeFile ("Late start.qnpreset", "<?xml version=\"1.0\"?>\n<!-- " + juce::String::repeatedString ("c", 2000) + " -->\n"
                                          + kLowGainPreset);

    struct Case
    {
        const char* what;
        kelvane::PresetListingLimits limits;
        int listed;
        const char* first;
    };
    // Starts from the default limits and applies one change, so each case differs from the
    // defaults only where it says.
    const auto with = [] (auto change) {
        kelvane::PresetListingLimits limits;
        change (limits);
        return limits;
    };
    // "Late start" sorts before "P 0", so it comes first only when it is listed; with at most
    // three entries looked at, which files come first is not fixed, so no first name is checked;
    // ten bytes stop short of the full root name.
    const Case cases[] = {
        { "the defaults: the late start is past the bytes read", {}, 12, "P 0" },
        { "more bytes read per file", with ([] (auto& l) { l.maxBytesPerFile = 4096; }), 13, "Late start" },
        { "at most five presets, the first by name", with ([] (auto& l) { l.maxPresets = 5; }), 5, "P 0" },
        { "at most three entries looked at", with ([] (auto& l) { l.maxEntries = 3; l.maxBytesPerFile = 4096; }), 3, nullptr },
        { "too few bytes to see the root element's name", with ([] (auto& l) { l.maxBytesPerFile = 10; }), 0, nullptr },
        { "no time to open a file", with ([] (auto& l) { l.maxSeconds = 0.0; }), 0, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto presets = kelvane::listUserPresets (presetDir, c.limits);
        EXPECT_EQ ((int) presets.size(), c.listed);
        // The first name is checked only for cases that give one.
        if (c.first != nullptr && ! presets.empty())
        {
            EXPECT_EQ (presets.front().name, c.first);
        }
        for (const auto& preset : presets)
            EXPECT_EQ (preset.file, presetDir.getChildFile (preset.name + ".qnpreset"));
    }
}

// A file that begins as a preset is listed; if it turns out not to be one when it is loaded (broken
// further on, changed or removed since the listing), selecting it changes nothing.
TEST_F (UserPresetFixture, AListedFileThatDoesNotLoadIsNotSelected)
{
    // Broken starts as a valid tree but ends inside a tag, and Gone is deleted after the listing.
    writeFile ("Broken.qnpreset", "<OmbrixParams stateVersion=\"2\"><PARAM id=\"lowGain\" value=\"0.125\"");
    writeFile ("Gone.qnpreset", kLowGainPreset);
    writeFile ("Good.qnpreset", kLowGainPreset);

    auto proc = makeProcessor();
    auto& manager = *proc->presetManager;
    ASSERT_EQ (manager.getPresetNames(), juce::StringArray ({ "Init", "Trim Crunch", "Fader Heat", "Desk Only", "Broken", "Gone", "Good" }));
    ASSERT_TRUE (presetDir.getChildFile ("Gone.qnpreset").deleteFile());

    manager.selectPreset (2);
    // Fader Heat at index 2 is made current and then modified, so a failed selection can be seen
    // to leave all three unchanged.
    setParam (*proc, "highGain", 0.3f);
    for (const int index : { 4, 5 })
    {
        EXPECT_FALSE (manager.selectPreset (index));
        EXPECT_EQ (manager.getCurrentIndex(), 2);
        EXPECT_TRUE (manager.isModified());
        EXPECT_FLOAT_EQ (rawValue (*proc, "highGain"), 0.3f);
    }
    EXPECT_TRUE (manager.selectPreset (6));
    EXPECT_EQ (rawValue (*proc, "lowGain"), 0.125f);
}

// A preset file is recognised from its first bytes: its first element, past the declaration, white
// space and comments, is the parameter tree. The bytes may end anywhere, even inside a character.
TEST (PresetFileStart, IsRecognisedByItsRootElement)
{
    const juce::String utf16Text ("<OmbrixParams/>");
    juce::MemoryOutputStream utf16;
    // Written as UTF-16 with a byte-order mark.
    utf16.writeText (utf16Text, true, true, nullptr);

    struct Case
    {
        const char* what;
        std::string bytes;
        bool recognised;
    };
    // As the cases show, the name match ignores case but must end where the name ends, a single
    // XML declaration and comments may come first but a document type or a second processing
    // instruction may not, and the first two bytes of a three-byte UTF-8 character after the name
    // still count.
    const Case cases[] = {
        { "the root alone", "<OmbrixParams/>", true },
        { "in lower case", "<ombrixparams stateVersion=\"2\">", true },
        { "after a byte-order mark, a declaration and a comment",
          "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<!-- notes -->\r\n<OmbrixParams>", true },
        { "UTF-16", std::string (static_cast<const char*> (utf16.getData()), utf16.getDataSize()), true },
        { "cut inside a character after the name", "<OmbrixParams a=\"\xE2\x82", true },
        { "a longer name", "<OmbrixParamsX>", false },
        { "the name cut short", "<OmbrixPar", false },
        { "another root", "<Other/>", false },
        { "a document type", "<!DOCTYPE OmbrixParams><OmbrixParams/>", false },
        { "an unfinished declaration", "<?xml version=\"1.0\"", false },
        { "a second processing instruction", "<?xml?><?pi?><OmbrixParams/>", false },
        { "an unfinished comment", "<!-- <OmbrixParams/>", false },
        { "not XML", "not xml", false },
        { "nothing", "", false },
        { "broken UTF-8", "\xFF<OmbrixParams/>", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (kelvane::beginsAsParameterTree (c.bytes.data(), c.bytes.size()), c.recognised) << c.what;
}
