#pragma once
#include "presets/QNPreset.h"
#include <vector>

// The user preset folder: one XML file per preset, named after the preset.
namespace kelvane
{
inline constexpr const char* kUserPresetExtension = ".qnpreset";
inline constexpr int kMaxPresetNameLength = 64;

// "Quendry Audio/Kelvane/Presets" under the user's application-data folder.
juce::File defaultUserPresetFolder();

// The name a preset is saved under: characters that file systems reject become hyphens or are
// removed, surrounding white space and dots are trimmed, an empty result becomes "Preset", and at
// most 64 characters are kept (trimmed again, so a name never ends with a dot or a space).
juce::String cleanPresetName (const juce::String& requested);

// What one listing of the folder may cost at most, whatever the folder holds: every instance lists
// it when it is created.
struct PresetListingLimits
{
    // Preset-named entries of the folder looked at (in the order the file system gives them).
    int maxEntries = 65536;
    // Presets listed, the first in name order.
    int maxPresets = 4096;
    // Bytes read from a file to recognise it as a preset by its root element.
    int maxBytesPerFile = 1024;
    // Time after which no further file is opened (a slow or hanging file system); the files not
    // looked at by then are not listed this time.
    double maxSeconds = 5.0;
};

// The preset files directly inside `folder`, in natural file-name order ignoring case, as entries
// holding their name and file but not their text: a file is recognised from its first bytes and
// read whole only when its preset is loaded (readUserPresetText). Sub-folders, non-regular files,
// files larger than a preset text may be, unreadable files and files that do not begin as a
// parameter tree are skipped.
std::vector<QNPreset> listUserPresets (const juce::File& folder, const PresetListingLimits& limits = {});

// The file of preset `name` in `folder`.
juce::File userPresetFile (const juce::File& folder, const juce::String& name);

// The whole text of a preset file; empty when it is not a regular file, cannot be read or is larger
// than a preset text may be.
juce::String readUserPresetText (const juce::File& file);

// Writes `text` as the file of preset `name` through a temporary file in the same folder, synced
// to the disk before it is moved over the target, so the target is never left half-written.
// Creates the folder when missing. A failure says why in one line (a full disk, a folder that
// cannot be written, a name too long for the file system); the temporary file never remains.
juce::Result writeUserPresetFile (const juce::File& folder, const juce::String& name, const juce::String& text);

// Deletes the file of preset `name` when it is a plain file. A file that is already gone is not a
// failure; one that stays says why in one line.
juce::Result deleteUserPresetFile (const juce::File& folder, const juce::String& name);
} // namespace kelvane
