// Pictures of the whole editor window at the three sizes, in the default state, with a modified
// user preset and with the save and delete boxes open, written as PNG artefacts of the test run
// (test-artefacts/editor/) for a look by eye, with a few checks of what they must show.

#include "EditorTestSupport.h"
#include "qn/StripTheme.h"

using namespace editortest;

namespace
{
const juce::Colour accent (OmbrixEditor::accentColour);
const juce::Colour stripBackground (qn::StripTheme::background);

juce::Image windowPicture (OmbrixEditor& e)
{
    return e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f).convertedToFormat (juce::Image::ARGB);
}

int accentPixels (const juce::Image& shot, juce::Rectangle<int> area)
{
    return qntest::countPixelsToward (shot, area, stripBackground, accent);
}

struct ScreenshotFixture : public EditorFixture
{
    // A user preset with its own settings, loaded and then edited: the strip shows "name *" and SAVE.
    void loadAndEditUserPreset()
    {
        setParam (*processor, "inputGain", 0.8f);
        setParam (*processor, "highGain", 0.15f);
        setParam (*processor, "lowGain", 0.9f);
        setParam (*processor, "gainMode", 1.0f);
        setParam (*processor, "autoGain", 1.0f);
        setParam (*processor, "tapeIn", 0.0f);
        ASSERT_TRUE (kelvane::writeUserPresetFile (folder.dir, "Night Tape", processor->apvts.copyState().toXmlString()));
        reloadProcessor();
        manager().selectPreset (indexOf ("Night Tape"));
        setParam (*processor, "bypass", 1.0f);
    }
};
} // namespace

TEST_F (ScreenshotFixture, WholeWindowAtTheThreeSizesDefaultAndModified)
{
    for (bool modified : { false, true })
    {
        if (modified)
            loadAndEditUserPreset();

        for (const auto& c : kScales)
        {
            SCOPED_TRACE (juce::String (c.button) + (modified ? " modified" : " default"));
            processor->editorScale.store (c.scale);
            auto& e = open();

            // A new editor starts with the marker cleared; the next edit brings it back.
            if (modified)
                setParam (*processor, "outputLevel", 0.3f + 0.1f * c.scale);

            e.timerCallback();
            const auto shot = windowPicture (e);
            EXPECT_TRUE (savePngArtefact (shot, juce::String ("editor_") + c.button + (modified ? "_modified_user" : "_default") + ".png"));

            ASSERT_EQ (shot.getWidth(), c.width);
            ASSERT_EQ (shot.getHeight(), c.height);

            const auto& zones = e.strip.getZones();
            const auto stripTop = c.height - 32;
            EXPECT_EQ (e.strip.presetLabel, modified ? "Night Tape" : "Init");
            EXPECT_EQ (e.strip.presetModified, modified);

            // The strip is dark with its accent line on top; the panel picture fills the area above.
            EXPECT_EQ (shot.getPixelAt (c.width / 2, stripTop + 28), stripBackground);
            EXPECT_GT (accentPixels (shot, { 0, stripTop, c.width, 1 }), c.width * 9 / 10);
            EXPECT_NE (shot.getPixelAt (c.width / 2, stripTop - 10), stripBackground);

            // SAVE and the modified name appear only for an edited preset; the current size is outlined.
            const auto save = zones.save.translated (0, stripTop);
            EXPECT_EQ (accentPixels (shot, save) > 20, modified);
            EXPECT_EQ (accentPixels (shot, zones.name.translated (0, stripTop).withTrimmedTop (2)) > 10, modified);

            const auto current = c.scale == 0.3375f ? zones.sButton : (c.scale == 0.45f ? zones.mButton : zones.lButton);
            const auto other = c.scale == 0.6f ? zones.sButton : zones.lButton;
            EXPECT_GT (accentPixels (shot, current.translated (0, stripTop)), 2 * current.getHeight());
            EXPECT_LT (accentPixels (shot, other.translated (0, stripTop)), 3);
        }
    }
}

TEST_F (ScreenshotFixture, SaveAndDeleteBoxesOverThePanel)
{
    writeUserPreset ("Night Tape", 0.7f);
    reloadProcessor();
    auto& e = open();
    e.stopTimer();

    // Save box, opened with SAVE on an edited preset.
    manager().selectPreset (indexOf ("Night Tape"));
    setParam (*processor, "lowGain", 0.2f);
    e.timerCallback();
    e.strip.mouseDown (qntest::mouseEventAt (e.strip, e.strip.getZones().save.getCentre()));
    ASSERT_TRUE (e.saveOverlay.isVisible());
    const auto withSaveBox = windowPicture (e);
    EXPECT_TRUE (savePngArtefact (withSaveBox, "editor_M_save_box.png"));
    e.saveOverlay.onCancel();

    const auto saveBox = e.saveOverlay.getBounds();
    EXPECT_EQ (withSaveBox.getPixelAt (saveBox.getX() + 5, saveBox.getY() + 40), stripBackground);
    EXPECT_EQ (withSaveBox.getPixelAt (saveBox.getX() + 5, saveBox.getBottom() - 5), stripBackground);

    // Delete box, asked for from the menu's user row.
    e.strip.onDeleteUserPreset (indexOf ("Night Tape"));
    ASSERT_TRUE (e.deleteOverlay.isVisible());
    const auto withDeleteBox = windowPicture (e);
    EXPECT_TRUE (savePngArtefact (withDeleteBox, "editor_M_delete_box.png"));

    const auto deleteBox = e.deleteOverlay.getBounds();
    EXPECT_EQ (withDeleteBox.getPixelAt (deleteBox.getX() + 5, deleteBox.getY() + 50), stripBackground);
    EXPECT_GT (qntest::countPixelsToward (withDeleteBox, deleteBox.withTrimmedTop (22).withHeight (26), stripBackground,
                                          juce::Colour (qn::StripTheme::productAccent)),
               20)
        << "the preset name is written in the box";
}
