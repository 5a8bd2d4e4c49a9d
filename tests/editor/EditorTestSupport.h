#pragma once

// Shared pieces of the editor-window tests: a processor whose preset manager works in a private
// folder, an open editor on it, clicks on the strip's zones and message-loop pumping.

#include "editor/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "presets/PresetTestSupport.h"
#include "presets/QNPresetManager.h"
#include "presets/UserPresetFiles.h"
#include "qn/QnTestHelpers.h"

#include <gtest/gtest.h>

#include <memory>

namespace editortest
{
using kelvane::test::rawValue;
using kelvane::test::setParam;
using kelvane::test::TempFolder;

// The window size each strip button gives.
struct ScaleCase
{
    float scale;
    const char* button;
    int width, height;
};

inline constexpr ScaleCase kScales[] = {
    { 0.3375f, "S", 383, 329 },
    { 0.45f, "M", 511, 428 },
    { 0.6f, "L", 681, 560 },
};

// A processor with its user presets in a fresh folder, and an editor opened on it on demand.
struct EditorFixture : public ::testing::Test
{
    TempFolder folder;
    std::unique_ptr<OmbrixProcessor> processor;
    std::unique_ptr<OmbrixEditor> editor;

    void SetUp() override { processor = kelvane::test::processorWithPresetFolder (folder.dir); }

    void TearDown() override
    {
        editor.reset();
        qntest::pumpMessages (10);
        processor.reset();
    }

    // Puts a user preset file with the current settings and this input gain in the folder; the
    // manager lists it once the processor is rebuilt.
    void writeUserPreset (const juce::String& name, float inputGain)
    {
        const float before = rawValue (*processor, "inputGain");
        setParam (*processor, "inputGain", inputGain);
        const auto text = processor->apvts.copyState().toXmlString();
        setParam (*processor, "inputGain", before);
        ASSERT_TRUE (kelvane::writeUserPresetFile (folder.dir, name, text));
    }

    // Rebuilds the processor so that its manager reads the folder as it is now.
    void reloadProcessor()
    {
        editor.reset();
        processor = kelvane::test::processorWithPresetFolder (folder.dir);
    }

    OmbrixEditor& open()
    {
        editor.reset();
        editor = std::make_unique<OmbrixEditor> (*processor);
        return *editor;
    }

    QNPresetManager& manager() { return *processor->presetManager; }
    qn::BottomStrip& strip() { return editor->strip; }

    juce::File presetFileNamed (const juce::String& name) const
    {
        return folder.dir.getChildFile (name + kelvane::kUserPresetExtension);
    }

    // A click on the strip at the centre of one of its zones.
    void clickStrip (juce::Rectangle<int> zone)
    {
        auto& s = strip();
        s.mouseDown (qntest::mouseEventAt (s, zone.getCentre()));
    }

    // Runs the message loop until every message posted so far has been delivered.
    static void deliverPendingMessages()
    {
        bool marker = false;
        juce::MessageManager::callAsync ([&marker] { marker = true; });
        qntest::pumpMessagesUntil ([&marker] { return marker; }, 2000);
    }

    int indexOf (const juce::String& name) { return manager().getPresetNames().indexOf (name); }
};

// Editors opened while this lives read their pictures through `source`.
struct ScopedPictureSource
{
    explicit ScopedPictureSource (OmbrixEditor::PictureSource source) { OmbrixEditor::setPictureSource (source); }
    ~ScopedPictureSource() { OmbrixEditor::setPictureSource (nullptr); }
};

inline juce::File editorArtefactsFolder()
{
    auto folder = juce::File (KELVANE_TEST_ARTEFACTS_DIR).getChildFile ("editor");
    folder.createDirectory();
    return folder;
}

inline bool savePngArtefact (const juce::Image& image, const juce::String& fileName)
{
    auto file = editorArtefactsFolder().getChildFile (fileName);
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace editortest
