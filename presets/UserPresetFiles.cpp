#include "presets/UserPresetFiles.h"
#include "state/StateXml.h"
#include <algorithm>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

namespace kelvane
{
namespace
{
juce::File presetFile (const juce::File& folder, const juce::String& name)
{
    return folder.getChildFile (name + kUserPresetExtension);
}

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

juce::String readPresetText (const juce::File& file)
{
    if (! isRegularFile (file))
        return {};

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};

    juce::MemoryBlock bytes;
    in.readIntoMemoryBlock (bytes, kMaxStateXmlBytes + 1);

    if (bytes.getSize() > (size_t) kMaxStateXmlBytes)
        return {};

    return textFromBytes (bytes.getData(), bytes.getSize());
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

std::vector<QNPreset> readUserPresets (const juce::File& folder)
{
    std::vector<QNPreset> presets;

    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
        return presets;

    auto files = folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + kUserPresetExtension);

    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b) {
        const auto order = a.getFileName().compareNatural (b.getFileName(), false);
        return order != 0 ? order < 0 : a.getFileName() < b.getFileName();
    });

    for (const auto& file : files)
    {
        const auto text = readPresetText (file);

        if (parseParameterTreeXml (text) != nullptr)
            presets.push_back ({ file.getFileNameWithoutExtension(), text, false });
    }

    return presets;
}

bool writeUserPresetFile (const juce::File& folder, const juce::String& name, const juce::String& text)
{
    if (folder.getFullPathName().isEmpty() || name.isEmpty())
        return false;

    folder.createDirectory();

    if (! folder.isDirectory())
        return false;

    const auto target = presetFile (folder, name);

    if (target.isDirectory())
        return false;

    // Hidden, and without the preset extension, so an interrupted save is never listed.
    const auto temporary = folder.getNonexistentChildFile ("." + name + "-saving", ".tmp", false);
    juce::TemporaryFile scratch (target, temporary);

    juce::int64 expectedSize = 0;

    {
        juce::FileOutputStream out (temporary);

        if (! out.openedOk())
            return false;

        const bool written = out.writeText (text, false, false, "\r\n");
        out.flush();

        if (! written || out.getStatus().failed())
            return false;

        expectedSize = out.getPosition();
    }

    // A write cut short (a full disk, a file-size limit) is not always reported by the stream:
    // the file on disk must hold every byte before it replaces the target.
    if (temporary.getSize() != expectedSize)
        return false;

    return scratch.overwriteTargetFileWithTemporary();
}

void deleteUserPresetFile (const juce::File& folder, const juce::String& name)
{
    if (folder.getFullPathName().isEmpty() || name.isEmpty())
        return;

    const auto file = presetFile (folder, name);

    if (file.exists() && ! file.isDirectory())
        file.deleteFile();
}
} // namespace kelvane
