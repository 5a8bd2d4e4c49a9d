// User preset files under faults: a full disk, a file-size limit, names that try to leave the
// folder, and a folder full of things that are not presets. A save either writes the whole file
// or reports failure and leaves nothing behind; nothing is ever written outside the folder.
#include "PresetTestSupport.h"
#include "presets/UserPresetFiles.h"
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kelvane::test;

namespace
{
juce::StringArray namesIn (const juce::File& dir)
{
    juce::StringArray names;
    for (const auto& f : dir.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        names.add (f.getFileName());
    names.sort (true);
    return names;
}

// Every file below `dir`, recursively, with its full path.
juce::StringArray everythingBelow (const juce::File& dir)
{
    juce::StringArray paths;
    for (const auto& f : dir.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
        paths.add (f.getFullPathName());
    paths.sort (false);
    return paths;
}

// A small tmpfs mounted over a folder, when this process may mount one.
struct SmallFileSystem
{
    explicit SmallFileSystem (const juce::File& where)
        : dir (where)
    {
        dir.createDirectory();
        mounted = ::geteuid() == 0
                  && ::mount ("tmpfs", dir.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=64k") == 0;
    }

    ~SmallFileSystem()
    {
        if (mounted)
            ::umount2 (dir.getFullPathName().toRawUTF8(), MNT_DETACH);
    }

    // Writes a filler file until the file system refuses more.
    void fill()
    {
        juce::FileOutputStream out (dir.getChildFile ("filler.bin"));
        const juce::MemoryBlock page (512, true);
        for (int i = 0; i < 1000 && out.getStatus().wasOk(); ++i)
        {
            out.write (page.getData(), page.getSize());
            out.flush();
        }
    }

    juce::File dir;
    bool mounted = false;
};

// Limits the size of files this process may write (writes beyond it fail with EFBIG instead of
// raising SIGXFSZ), for the scope's lifetime.
struct FileSizeLimit
{
    explicit FileSizeLimit (rlim_t bytes)
    {
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        ::getrlimit (RLIMIT_FSIZE, &previous);
        rlimit limited = previous;
        limited.rlim_cur = bytes;
        active = ::setrlimit (RLIMIT_FSIZE, &limited) == 0;
    }

    ~FileSizeLimit()
    {
        ::setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

    rlimit previous {};
    void (*previousHandler) (int) = SIG_DFL;
    bool active = false;
};

const juce::String kPreset = "<OmbrixParams stateVersion=\"2\"><PARAM id=\"highGain\" value=\"0.75\"/></OmbrixParams>";
} // namespace

// A save that runs out of space fails, keeps the previous file of that name intact and leaves no
// temporary file; the list and the current preset do not change.
TEST (PresetFileFaults, ASaveThatRunsOutOfSpaceFailsWholeAndLeavesNothingBehind)
{
    TempFolder temp;

    // Each fault is set up around the same steps: save "Kept", then under the fault save it again
    // with other values and save a new name.
    auto check = [] (const juce::File& presetDir, const std::function<void (const std::function<void()>&)>& underFault) {
        auto proc = processorWithPresetFolder (presetDir);
        auto& manager = *proc->presetManager;
        ASSERT_TRUE (manager.saveCurrentAsUser ("Kept"));
        const auto keptText = presetDir.getChildFile ("Kept.qnpreset").loadFileAsString();
        const auto before = namesIn (presetDir);
        setParam (*proc, "lowGain", 0.1f);
        manager.publishPendingFlags();
        const auto namesBefore = manager.getPresetNames();

        bool savedOver = true, savedNew = true;
        // Large enough that no page or block left free can hold it.
        const auto longName = juce::String::repeatedString ("n", 60);
        underFault ([&] {
            for (int i = 0; i < 40; ++i)
                setParam (*proc, "inputGain", 0.001f * (float) i);
            savedOver = manager.saveCurrentAsUser ("Kept");
            savedNew = manager.saveCurrentAsUser (longName);
        });

        EXPECT_FALSE (savedOver);
        EXPECT_FALSE (savedNew);
        EXPECT_EQ (presetDir.getChildFile ("Kept.qnpreset").loadFileAsString(), keptText);
        EXPECT_EQ (namesIn (presetDir), before) << "no partial or temporary file";
        EXPECT_EQ (manager.getPresetNames(), namesBefore);
        EXPECT_TRUE (manager.isModified());
        EXPECT_EQ (manager.getDisplayName(), "Kept");
    };

    {
        SCOPED_TRACE ("file-size limit");
        const auto presetDir = temp.dir.getChildFile ("limited/Quendry Audio/Kelvane/Presets");
        check (presetDir, [] (const std::function<void()>& body) {
            FileSizeLimit limit (200);
            ASSERT_TRUE (limit.active);
            body();
        });
    }

    SmallFileSystem small (temp.dir.getChildFile ("full"));
    if (! small.mounted)
    {
        GTEST_SKIP() << "cannot mount a small file system here; the file-size limit stood in for a full disk";
    }
    {
        SCOPED_TRACE ("full disk");
        const auto presetDir = small.dir.getChildFile ("Presets");
        check (presetDir, [&small] (const std::function<void()>& body) {
            small.fill();
            body();
        });
        small.dir.getChildFile ("filler.bin").deleteFile();
        // With space again, the same save succeeds.
        auto proc = processorWithPresetFolder (presetDir);
        EXPECT_TRUE (proc->presetManager->saveCurrentAsUser ("After"));
    }
}

// Names that try to reach another folder are cleaned into plain names inside the preset folder.
TEST (PresetFileFaults, NamesNeverLeaveThePresetFolder)
{
    TempFolder temp;
    const auto presetDir = temp.dir.getChildFile ("a/b/Quendry Audio/Kelvane/Presets");
    auto proc = processorWithPresetFolder (presetDir);
    auto& manager = *proc->presetManager;

    const juce::String names[] = {
        "../escape", "../../../../escape", "..\\..\\escape", "/tmp/escape", "a/../../escape", "~/escape",
        "..", ".", "./.hidden", "sub/dir/name", "C:\\Windows\\escape", "name\n../x", juce::String ("nul") + juce::String::charToString (0x2215) + "x",
        juce::String::repeatedString ("../", 40) + "deep",
    };
    for (const auto& name : names)
    {
        SCOPED_TRACE (name);
        ASSERT_TRUE (manager.saveCurrentAsUser (name));
        const auto saved = manager.getDisplayName();
        EXPECT_FALSE (saved.containsAnyOf ("/\\")) << saved;
        EXPECT_FALSE (saved.startsWithChar ('.'));
        EXPECT_TRUE (presetDir.getChildFile (saved + ".qnpreset").existsAsFile());
    }

    // Everything that exists below the temporary folder is a preset file directly in the folder.
    for (const auto& path : everythingBelow (temp.dir))
    {
        const juce::File f (path);
        if (f.isDirectory())
            EXPECT_TRUE (presetDir.isAChildOf (f) || f == presetDir) << path;
        else
            EXPECT_EQ (f.getParentDirectory(), presetDir) << path;
    }
    EXPECT_FALSE (juce::File ("/tmp/escape.qnpreset").exists());
}

// A folder with thousands of presets among files that must be skipped: sub-folders, a fifo, a
// device, links that loop or lead nowhere, an unreadable file and a huge sparse file. Reading it
// finishes (a fifo or device opened for reading would block or never end) and lists exactly the
// presets, in natural order.
TEST (PresetFileFaults, AFolderFullOfTroubleListsOnlyThePresets)
{
    TempFolder temp;
    const auto presetDir = temp.dir.getChildFile ("Presets");
    ASSERT_TRUE (presetDir.createDirectory());

    constexpr int presetCount = 3000;
    for (int i = 0; i < presetCount; ++i)
        ASSERT_TRUE (presetDir.getChildFile ("P " + juce::String (i) + ".qnpreset").replaceWithText (kPreset));
    for (int i = 0; i < 500; ++i)
        ASSERT_TRUE (presetDir.getChildFile ("junk " + juce::String (i) + ".qnpreset").replaceWithText ("<Other/>"));

    const auto at = [&presetDir] (const char* name) { return presetDir.getChildFile (name).getFullPathName(); };
    ASSERT_EQ (::mkfifo (at ("fifo.qnpreset").toRawUTF8(), 0644), 0);
    ASSERT_EQ (::symlink ("/dev/zero", at ("zero.qnpreset").toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("loop-b.qnpreset", at ("loop-a.qnpreset").toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("loop-a.qnpreset", at ("loop-b.qnpreset").toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("self.qnpreset", at ("self.qnpreset").toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("missing.qnpreset", at ("dangling.qnpreset").toRawUTF8()), 0);
    ASSERT_EQ (::symlink (".", at ("folder-loop.qnpreset").toRawUTF8()), 0);
    ASSERT_TRUE (presetDir.getChildFile ("dir.qnpreset").createDirectory());

    const auto locked = presetDir.getChildFile ("locked.qnpreset");
    ASSERT_TRUE (locked.replaceWithText (kPreset));
    ::chmod (locked.getFullPathName().toRawUTF8(), 0);
    const bool lockedIsReadable = ::access (locked.getFullPathName().toRawUTF8(), R_OK) == 0;   // a privileged user reads it

    {
        juce::FileOutputStream huge (presetDir.getChildFile ("huge.qnpreset"));
        ASSERT_TRUE (huge.openedOk());
        huge.writeText (kPreset.dropLastCharacters (2) + " pad=\"", false, false, nullptr);
        huge.flush();
        ASSERT_TRUE (huge.setPosition ((juce::int64) 1 << 32));   // a 4 GiB file of mostly nothing
        huge.writeText ("\"/>", false, false, nullptr);
    }

    const auto presets = kelvane::listUserPresets (presetDir);
    ::chmod (locked.getFullPathName().toRawUTF8(), 0644);

    std::vector<juce::String> listed;
    for (const auto& p : presets)
        listed.push_back (p.name);
    ASSERT_EQ ((int) listed.size(), presetCount + (lockedIsReadable ? 1 : 0));
    int expected = 0;
    for (const auto& name : listed)
        if (name != "locked")
        {
            EXPECT_EQ (name, "P " + juce::String (expected++));
        }
    EXPECT_EQ (expected, presetCount);

    // The preset manager lists them after the factory presets and loads any of them.
    auto proc = processorWithPresetFolder (presetDir);
    EXPECT_EQ (proc->presetManager->getNumPresets(), proc->presetManager->getFactoryCount() + (int) listed.size());
    proc->presetManager->selectPreset (proc->presetManager->getNumPresets() - 1);
    EXPECT_NEAR (rawValue (*proc, "highGain"), 0.75f, 1e-6f);
}

// A save that fails says why (for the save box to show) and changes nothing: a folder that cannot
// be written, a name too long for the file system (64 four-byte characters make a 265-byte file
// name; the limit is 255), a file-size limit standing in for a full disk. A name just inside the
// limit still saves: the temporary file's name does not push it over.
TEST (PresetFileFaults, AFailedSaveSaysWhyAndChangesNothing)
{
    const auto note = juce::String::fromUTF8 ("\xf0\x9f\x8e\xb5"); // four bytes in UTF-8
    const auto tooLong = juce::String::repeatedString (note, 64);
    const auto justInside = juce::String::repeatedString (note, 61); // 244 + 9 bytes

    struct Case
    {
        const char* fault;
        juce::String name;
        juce::String reasonHas;
    };
    const Case cases[] = {
        { "read-only folder", "New One", std::strerror (EACCES) },
        { "read-only folder", "Kept", std::strerror (EACCES) },
        { "name too long", tooLong, "too long for the file system" },
        { "file-size limit", "New One", "Cannot write the preset file" },
    };

    bool readOnlyRefused = true;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.fault) + ": " + c.name);
        TempFolder temp;
        auto proc = processorWithPresetFolder (temp.dir);
        auto& manager = *proc->presetManager;
        ASSERT_TRUE (manager.saveCurrentAsUser ("Kept"));
        const auto keptText = temp.dir.getChildFile ("Kept.qnpreset").loadFileAsString();
        setParam (*proc, "lowGain", 0.1f);
        manager.publishPendingFlags();
        const auto namesBefore = manager.getPresetNames();

        bool saved = true;
        juce::String reason;
        const juce::String fault (c.fault);
        if (fault == "read-only folder")
        {
            ReadOnlyFolder readOnly (temp.dir);
            readOnlyRefused = readOnlyRefused && readOnly.active;
            if (! readOnly.active)
                continue;
            saved = manager.saveCurrentAsUser (c.name, &reason);
        }
        else if (fault == "file-size limit")
        {
            FileSizeLimit limit (200);
            ASSERT_TRUE (limit.active);
            saved = manager.saveCurrentAsUser (c.name, &reason);
        }
        else
        {
            saved = manager.saveCurrentAsUser (c.name, &reason);
        }

        EXPECT_FALSE (saved);
        EXPECT_TRUE (reason.contains (c.reasonHas)) << reason;
        EXPECT_FALSE (reason.containsChar ('\n'));
        EXPECT_EQ (namesIn (temp.dir), juce::StringArray ({ "Kept.qnpreset" })) << "no partial or temporary file";
        EXPECT_EQ (temp.dir.getChildFile ("Kept.qnpreset").loadFileAsString(), keptText);
        EXPECT_EQ (manager.getPresetNames(), namesBefore);
        EXPECT_TRUE (manager.isModified());
        EXPECT_EQ (manager.getDisplayName(), "Kept");
    }

    TempFolder temp;
    auto proc = processorWithPresetFolder (temp.dir);
    juce::String reason;
    EXPECT_TRUE (proc->presetManager->saveCurrentAsUser (justInside, &reason)) << reason;
    EXPECT_EQ (namesIn (temp.dir), juce::StringArray ({ justInside + ".qnpreset" }));

    if (! readOnlyRefused)
        GTEST_SKIP() << "this user may write into a read-only folder: those cases did not run";
}

// A preset file that cannot be deleted keeps its entry (the next instance would list it again),
// says why and leaves the current preset alone; once the folder is writable again it goes.
TEST (PresetFileFaults, AFailedDeleteKeepsTheEntryAndSaysWhy)
{
    TempFolder temp;
    auto proc = processorWithPresetFolder (temp.dir);
    auto& manager = *proc->presetManager;
    ASSERT_TRUE (manager.saveCurrentAsUser ("Alpha"));
    ASSERT_TRUE (manager.saveCurrentAsUser ("Beta"));
    ASSERT_EQ (manager.getNumPresets(), 6);
    const int alpha = 4;
    std::vector<bool> published;
    manager.setOnStateChange ([&published] (bool m) { published.push_back (m); });

    {
        ReadOnlyFolder readOnly (temp.dir);
        if (! readOnly.active)
            GTEST_SKIP() << "this user may delete from a read-only folder";

        for (const int index : { alpha, 5 }) // an earlier preset, and the current one
        {
            juce::String reason;
            EXPECT_FALSE (manager.deleteUserPreset (index, &reason));
            EXPECT_TRUE (reason.contains (std::strerror (EACCES))) << reason;
        }
    }

    EXPECT_EQ (manager.getPresetNames(), juce::StringArray ({ "Init", "Trim Crunch", "Fader Heat", "Desk Only", "Alpha", "Beta" }));
    EXPECT_EQ (manager.getCurrentIndex(), 5);
    EXPECT_FALSE (manager.isModified());
    EXPECT_TRUE (published.empty());
    EXPECT_EQ (namesIn (temp.dir), juce::StringArray ({ "Alpha.qnpreset", "Beta.qnpreset" }));

    // A file already gone is not a failure.
    ASSERT_TRUE (temp.dir.getChildFile ("Alpha.qnpreset").deleteFile());
    EXPECT_TRUE (manager.deleteUserPreset (alpha));
    EXPECT_TRUE (manager.deleteUserPreset (alpha)); // now Beta, the current one
    EXPECT_EQ (manager.getNumPresets(), 4);
    EXPECT_EQ (manager.getDisplayName(), "Beta");
    EXPECT_TRUE (namesIn (temp.dir).isEmpty());
}
