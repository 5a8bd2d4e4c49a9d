#include "presets/UserPresetFiles.h"
#include "state/StateXml.h"
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

namespace kelvane
{
namespace
{
// Only regular files are read: a fifo or device named like a preset could block or never end.
bool isRegularFile (const juce::File& file)
{
#if JUCE_WINDOWS
    return file.existsAsFile();
#else
    struct stat info
    {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
#endif
}

// At most the first `maxBytes` of a regular file no larger than a preset text may be; nothing
// for any other file.
juce::MemoryBlock readStartOfPresetFile (const juce::File& file, int maxBytes)
{
    juce::MemoryBlock bytes;

    if (! isRegularFile (file) || file.getSize() > kMaxStateXmlBytes)
        return bytes;

    juce::FileInputStream in (file);
    if (in.openedOk())
        in.readIntoMemoryBlock (bytes, maxBytes);

    return bytes;
}

juce::String trimDotsAndSpace (juce::String name)
{
    name = name.trim();

    while (name.startsWithChar ('.') || name.endsWithChar ('.'))
        name = name.trimCharactersAtStart (".").trimCharactersAtEnd (".").trim();

    return name;
}
} // namespace

juce::File defaultUserPresetFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Quendry Audio")
        .getChildFile ("Kelvane")
        .getChildFile ("Presets");
}

juce::String cleanPresetName (const juce::String& requested)
{
    auto name = requested.replaceCharacters ("/\\:*?\"<>|", "---------");
    name = juce::File::createLegalFileName (name);
    name = trimDotsAndSpace (name);

    if (name.isEmpty())
        name = "Preset";

    if (name.length() > kMaxPresetNameLength)
        name = trimDotsAndSpace (name.substring (0, kMaxPresetNameLength));

    return name;
}

juce::File userPresetFile (const juce::File& folder, const juce::String& name)
{
    return folder.getChildFile (name + kUserPresetExtension);
}

std::vector<QNPreset> listUserPresets (const juce::File& folder, const PresetListingLimits& limits)
{
    std::vector<QNPreset> presets;

    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
        return presets;

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + limits.maxSeconds * 1000.0;

    std::vector<juce::File> files;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, juce::String ("*") + kUserPresetExtension,
                                                            juce::File::findFiles))
    {
        if ((int) files.size() >= limits.maxEntries)
            break;
        files.push_back (entry.getFile());
    }

    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b) {
        const auto order = a.getFileName().compareNatural (b.getFileName(), false);
        return order != 0 ? order < 0 : a.getFileName() < b.getFileName();
    });

    for (const auto& file : files)
    {
        if ((int) presets.size() >= limits.maxPresets || juce::Time::getMillisecondCounterHiRes() > deadline)
            break;

        const auto start = readStartOfPresetFile (file, limits.maxBytesPerFile);

        if (beginsAsParameterTree (start.getData(), start.getSize()))
            presets.push_back ({ file.getFileNameWithoutExtension(), {}, false, file });
    }

    return presets;
}

juce::String readUserPresetText (const juce::File& file)
{
    const auto bytes = readStartOfPresetFile (file, kMaxStateXmlBytes + 1);

    if (bytes.getSize() > (size_t) kMaxStateXmlBytes)
        return {};

    return textFromBytes (bytes.getData(), bytes.getSize());
}

juce::Result writeUserPresetFile (const juce::File& folder, const juce::String& name, const juce::String& text)
{
    if (folder.getFullPathName().isEmpty() || name.isEmpty())
        return juce::Result::fail ("There is no preset folder");

    const auto created = folder.createDirectory();

    if (! folder.isDirectory())
        return juce::Result::fail ("Cannot create the preset folder: " + created.getErrorMessage());

    const auto target = userPresetFile (folder, name);

    if (target.isDirectory())
        return juce::Result::fail ("A folder of the same name is in the way of the preset file");

    // Hidden, without the preset extension (an interrupted save is never listed) and short, so
    // that a name the file system accepts is not pushed over its length limit here.
    const auto temporary = folder.getNonexistentChildFile (
        ".saving-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()), ".tmp", false);
    juce::TemporaryFile scratch (target, temporary);
    const juce::String cannotWrite ("Cannot write the preset file: ");

    juce::int64 expectedSize = 0;

    {
        juce::FileOutputStream out (temporary);

        if (! out.openedOk())
            return juce::Result::fail (cannotWrite + out.getStatus().getErrorMessage());

        const bool written = out.writeText (text, false, false, "\r\n");
        // Also syncs the file to the disk (fsync), so the rename below never publishes a file
        // whose bytes a power cut could still lose.
        out.flush();

        if (out.getStatus().failed())
            return juce::Result::fail (cannotWrite + out.getStatus().getErrorMessage());

        if (! written)
            return juce::Result::fail (cannotWrite + "the disk is full");

        expectedSize = out.getPosition();
    }

    // A write cut short (a full disk, a file-size limit) is not always reported by the stream:
    // the file on disk must hold every byte before it replaces the target.
    if (temporary.getSize() != expectedSize)
        return juce::Result::fail (cannotWrite + "the disk is full");

#if JUCE_WINDOWS
    if (! scratch.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("Cannot replace the preset file");
#else
    // One atomic rename, whose error says why (a name too long for the file system, typically).
    if (std::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        const int error = errno;

        if (error == ENAMETOOLONG)
            return juce::Result::fail ("The name is too long for the file system");

        return juce::Result::fail (cannotWrite + juce::String (std::strerror (error)));
    }
#endif

    return juce::Result::ok();
}

juce::Result deleteUserPresetFile (const juce::File& folder, const juce::String& name)
{
    if (folder.getFullPathName().isEmpty() || name.isEmpty())
        return juce::Result::ok();

    const auto file = userPresetFile (folder, name);

    if (! file.exists() || file.isDirectory())
        return juce::Result::ok();

#if JUCE_WINDOWS
    if (! file.deleteFile())
        return juce::Result::fail ("Cannot delete the preset file");
#else
    if (std::remove (file.getFullPathName().toRawUTF8()) != 0)
    {
        const int error = errno;

        if (error != ENOENT)
            return juce::Result::fail ("Cannot delete the preset file: " + juce::String (std::strerror (error)));
    }
#endif

    return juce::Result::ok();
}
} // namespace kelvane
