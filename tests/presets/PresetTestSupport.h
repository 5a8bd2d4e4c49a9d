#pragma once
#include "plugin/ParameterTable.h"
#include "plugin/PluginProcessor.h"
#include "presets/QNPresetManager.h"
#include <gtest/gtest.h>
#include <array>
#include <sys/fsuid.h>
#include <unistd.h>
#include <vector>

// Shared helpers of the state and preset tests.
namespace kelvane::test
{
// The IDs of the host parameters in the table's order, and of those a loaded state snaps to 0 or 1.
inline constexpr auto kParameterIds = [] {
    std::array<const char*, (size_t) params::kCount> ids {};
    for (size_t i = 0; i < ids.size(); ++i)
        ids[i] = params::kParameters[i].id;
    return ids;
}();

inline std::vector<const char*> snappingIds()
{
    std::vector<const char*> ids;
    for (const auto& row : params::table())
        if (row.snapsOnLoad)
            ids.push_back (row.id);
    return ids;
}

// A fresh folder under the system's temporary folder, removed with everything in it.
struct TempFolder
{
    TempFolder()
        : dir (juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getNonexistentChildFile ("kelvane-preset-test", "", false))
    {
        dir.createDirectory();
    }

    ~TempFolder()
    {
        dir.setReadOnly (false, true);
        dir.deleteRecursively();
    }

    juce::File dir;
};

// Makes `folder` read-only while in scope. A privileged user may write there anyway, so this
// thread then checks file permissions as an unprivileged user (its file-system user id) until the
// scope ends. `active` tells whether writing there is really refused.
struct ReadOnlyFolder
{
    explicit ReadOnlyFolder (const juce::File& where)
        : folder (where)
    {
        folder.setReadOnly (true);
        if (::geteuid() == 0)
        {
            previousFsuid = ::setfsuid (65534);
            droppedPrivilege = true;
        }
        const auto probe = folder.getChildFile (".write-probe");
        active = probe.create().failed();
        probe.deleteFile();
    }

    ~ReadOnlyFolder()
    {
        if (droppedPrivilege)
            ::setfsuid ((uid_t) previousFsuid);
        folder.setReadOnly (false);
    }

    juce::File folder;
    int previousFsuid = 0;
    bool droppedPrivilege = false;
    bool active = false;
};

// A processor whose preset manager reads and writes `folder` instead of the user's folder.
inline std::unique_ptr<OmbrixProcessor> processorWithPresetFolder (const juce::File& folder)
{
    auto p = std::make_unique<OmbrixProcessor>();
    p->presetManager.reset();
    p->presetManager = std::make_unique<QNPresetManager> (p->apvts, params::roles(), folder);
    return p;
}

inline float rawValue (OmbrixProcessor& p, const char* id)
{
    return p.apvts.getRawParameterValue (id)->load();
}

// Sets a parameter the way a host or an attachment does, from its 0 … 1 knob position.
inline void setParam (OmbrixProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

inline juce::MemoryBlock stateOf (OmbrixProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

inline std::unique_ptr<juce::XmlElement> xmlOfChunk (const juce::MemoryBlock& chunk)
{
    return juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
}

// The chunk envelope around arbitrary bytes: magic, length, the bytes, zero byte.
inline juce::MemoryBlock chunkOfBytes (const void* bytes, size_t size)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) size);
    out.write (bytes, size);
    out.writeByte (0);
    return out.getMemoryBlock();
}

inline juce::MemoryBlock chunkOfText (const juce::String& text)
{
    return chunkOfBytes (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

inline juce::MemoryBlock chunkOfXml (const juce::XmlElement& xml)
{
    return chunkOfText (xml.toString (juce::XmlElement::TextFormat().singleLine()));
}

inline void restore (OmbrixProcessor& p, const juce::MemoryBlock& chunk)
{
    p.setStateInformation (chunk.getData(), (int) chunk.getSize());
}

inline juce::XmlElement* paramChild (juce::XmlElement& root, const juce::String& id)
{
    return root.getChildByAttribute ("id", id);
}
} // namespace kelvane::test
