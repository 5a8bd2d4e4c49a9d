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

// The valid preset files directly inside `folder`, in natural file-name order ignoring case.
// Sub-folders, non-regular files, oversized, unreadable, non-XML and foreign-root files are skipped.
std::vector<QNPreset> readUserPresets (const juce::File& folder);

// Writes `text` as the file of preset `name` through a temporary file in the same folder, synced
// to the disk before it is moved over the target, so the target is never left half-written.
// Creates the folder when missing. A failure says why in one line (a full disk, a folder that
// cannot be written, a name too long for the file system); the temporary file never remains.
juce::Result writeUserPresetFile (const juce::File& folder, const juce::String& name, const juce::String& text);

// Deletes the file of preset `name` when it is a plain file. A file that is already gone is not a
// failure; one that stays says why in one line.
juce::Result deleteUserPresetFile (const juce::File& folder, const juce::String& name);
} // namespace kelvane
