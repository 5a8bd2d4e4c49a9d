// The editor window: its size for every scale, where its children and controls sit, the timer that
// publishes flags and follows the fader, host automation reaching the controls, and a window that
// still works when its pictures or fonts cannot be loaded.

#include "EditorTestSupport.h"
#include "qn/Fonts.h"
#include "qn/StripTheme.h"

#include <map>
#include <thread>

using namespace editortest;

namespace
{
const juce::Colour panelFallback (0xFF3C3A36);

juce::Image snapshotOf (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f).convertedToFormat (juce::Image::ARGB);
}

// Mean absolute channel difference of two images over an area.
double meanDifference (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    double sum = 0.0;
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            sum += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen())
                   + std::abs (p.getBlue() - q.getBlue());
            count += 3;
        }

    return count > 0 ? sum / count : 0.0;
}

// Sets a parameter from another thread, as a host's automation or audio thread does.
void automateFromAnotherThread (OmbrixProcessor& p, const char* id, float normalised)
{
    std::thread host ([&p, id, normalised] { p.apvts.getParameter (id)->setValueNotifyingHost (normalised); });
    host.join();
}
} // namespace

//==============================================================================
TEST_F (EditorFixture, WindowSizePanelAndStripFollowTheStoredScale)
{
    for (const auto& c : kScales)
    {
        SCOPED_TRACE (c.button);
        processor->editorScale.store (c.scale);
        auto& e = open();

        EXPECT_EQ (e.getBounds(), juce::Rectangle<int> (0, 0, c.width, c.height));
        EXPECT_EQ (e.innerPanel.getBounds(), juce::Rectangle<int> (0, 0, c.width, c.height - 32));
        EXPECT_EQ (e.strip.getBounds(), juce::Rectangle<int> (0, c.height - 32, c.width, 32));
        EXPECT_EQ (e.keepAlive.getBounds(), juce::Rectangle<int> (0, c.height - 1, 1, 1));
        EXPECT_EQ (e.tourOverlay.getBounds(), juce::Rectangle<int> (0, 0, c.width, c.height - 32));
        EXPECT_FLOAT_EQ (e.uiScale, c.scale);
        EXPECT_FLOAT_EQ (e.innerPanel.scale, c.scale);
        EXPECT_FLOAT_EQ (e.strip.currentScale, c.scale);
        EXPECT_FALSE (e.isResizable());
        EXPECT_FLOAT_EQ (processor->editorScale.load(), c.scale) << "opening the editor writes nothing back";
    }
}

TEST_F (EditorFixture, RestoredHostStateReopensAtItsScale)
{
    // The scale travels in the host state; a restored value is limited to S ... L and any value in
    // that range gives a consistent window.
    const struct
    {
        double stored;
        int width, height;
    } cases[] = { { 0.6, 681, 560 }, { 0.3375, 383, 329 }, { 0.5, 568, 472 }, { 5.0, 681, 560 }, { 0.01, 383, 329 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        auto xml = kelvane::test::xmlOfChunk (kelvane::test::stateOf (*processor));
        ASSERT_NE (xml, nullptr);
        xml->setAttribute ("editorScale", c.stored);

        auto restored = kelvane::test::processorWithPresetFolder (folder.dir);
        kelvane::test::restore (*restored, kelvane::test::chunkOfXml (*xml));
        OmbrixEditor e (*restored);

        EXPECT_EQ (e.getWidth(), c.width);
        EXPECT_EQ (e.getHeight(), c.height);
        EXPECT_EQ (e.innerPanel.getBounds(), juce::Rectangle<int> (0, 0, c.width, c.height - 32));
        EXPECT_EQ (e.strip.getBounds(), juce::Rectangle<int> (0, c.height - 32, c.width, 32));
    }
}

TEST_F (EditorFixture, SaveAndDeleteBoxesAreCentredAboveTheStripAndHidden)
{
    const struct
    {
        float scale;
        juce::Rectangle<int> save, remove;
    } cases[] = {
        { 0.45f, { 125, 304, 260, 88 }, { 105, 296, 300, 96 } },
        { 0.3375f, { 61, 205, 260, 88 }, { 41, 197, 300, 96 } },
        { 0.6f, { 210, 436, 260, 88 }, { 190, 428, 300, 96 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.scale);
        processor->editorScale.store (c.scale);
        auto& e = open();

        EXPECT_EQ (e.saveOverlay.getBounds(), c.save);
        EXPECT_EQ (e.deleteOverlay.getBounds(), c.remove);
        EXPECT_FALSE (e.saveOverlay.isVisible());
        EXPECT_FALSE (e.deleteOverlay.isVisible());
        EXPECT_TRUE (e.saveOverlay.isAlwaysOnTop());
        EXPECT_TRUE (e.deleteOverlay.isAlwaysOnTop());
        EXPECT_EQ (e.saveOverlay.getParentComponent(), &e);
        EXPECT_EQ (e.deleteOverlay.getParentComponent(), &e);

        // The guided tour is built but never shown nor added to the window.
        EXPECT_FALSE (e.tourOverlay.isVisible());
        EXPECT_EQ (e.tourOverlay.getParentComponent(), nullptr);
        EXPECT_EQ (e.tourOverlay.getTitle(), "Guide");
    }
}

TEST_F (EditorFixture, ControlsSitAtTheirPanelPlacesAtMediumScale)
{
    auto& e = open();
    auto& panel = e.innerPanel;

    const struct
    {
        juce::Component* control;
        const char* name;
        juce::Rectangle<int> bounds;
    } cases[] = {
        { &panel.inputGainKnob, "input gain", { 32, 135, 94, 94 } },
        { &panel.highGainKnob, "high EQ", { 190, 134, 94, 94 } },
        { &panel.lowGainKnob, "low EQ", { 190, 271, 94, 94 } },
        { &panel.gainModeSwitch, "gain mode", { 20, 278, 54, 106 } },
        { &panel.autoGainSwitch, "auto gain", { 85, 278, 52, 106 } },
        { &panel.tapeInSwitch, "tape in", { 225, 75, 70, 21 } },
        { &panel.bypassSwitch, "bypass", { 445, 11, 55, 72 } },
        { &panel.outputFader, "fader", { 380, 45, 90, 351 } },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (c.control->getBounds(), c.bounds) << c.name;
        EXPECT_EQ (c.control->getParentComponent(), &panel) << c.name;
        EXPECT_TRUE (c.control->isVisible()) << c.name;
    }

    // Fader-cap travel and the column the timer repaints.
    EXPECT_FLOAT_EQ (panel.capTopY, 249.0f * 0.45f);
    EXPECT_FLOAT_EQ (panel.capBottomY, 820.0f * 0.45f);
    EXPECT_FLOAT_EQ (panel.capCentreX, 945.33f * 0.45f);
    EXPECT_EQ (panel.getFaderColumn(), juce::Rectangle<int> (380, 90, 90, 306));
}

TEST_F (EditorFixture, ControlsUseTheirLooksAndDriveTheirParameters)
{
    auto& e = open();
    auto& panel = e.innerPanel;

    EXPECT_EQ (&panel.inputGainKnob.getLookAndFeel(), &panel.redKnobLnf);
    EXPECT_EQ (&panel.highGainKnob.getLookAndFeel(), &panel.orangeKnobLnf);
    EXPECT_EQ (&panel.lowGainKnob.getLookAndFeel(), &panel.orangeKnobLnf);
    EXPECT_EQ (&panel.outputFader.getLookAndFeel(), &panel.faderLnf);
    EXPECT_EQ (&panel.gainModeSwitch.getLookAndFeel(), &panel.driveSwitchLnf);
    EXPECT_EQ (&panel.autoGainSwitch.getLookAndFeel(), &panel.autoSwitchLnf);
    EXPECT_EQ (&panel.bypassSwitch.getLookAndFeel(), &panel.bypassSwitchLnf);
    EXPECT_EQ (&panel.tapeInSwitch.getLookAndFeel(), &panel.smallSwitchLnf);

    // A click on the gain-mode switch toggles "gainMode" and nothing else.
    std::map<juce::String, float> before;
    for (auto* id : kelvane::test::kParameterIds)
        before[id] = rawValue (*processor, id);

    panel.gainModeSwitch.triggerClick();
    EditorFixture::deliverPendingMessages();

    for (auto* id : kelvane::test::kParameterIds)
        EXPECT_EQ (rawValue (*processor, id), juce::String (id) == "gainMode" ? 1.0f - before[id] : before[id]) << id;
}

//==============================================================================
TEST_F (EditorFixture, HostAutomationFromAnyThreadReachesEveryControlBeforeTheNextTick)
{
    auto& e = open();
    auto& panel = e.innerPanel;
    e.stopTimer(); // ticks are run by hand below
    e.timerCallback();

    const struct
    {
        const char* id;
        juce::Component* control;
        float normalised;
        bool marksModified;
    } cases[] = {
        { "inputGain", &panel.inputGainKnob, 0.9f, true },    { "highGain", &panel.highGainKnob, 0.2f, true },
        { "lowGain", &panel.lowGainKnob, 0.7f, true },        { "outputLevel", &panel.outputFader, 0.25f, true },
        { "gainMode", &panel.gainModeSwitch, 1.0f, true },    { "tapeIn", &panel.tapeInSwitch, 0.0f, true },
        { "bypass", &panel.bypassSwitch, 1.0f, false },       { "autoGain", &panel.autoGainSwitch, 1.0f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        manager().selectPreset (0);
        e.timerCallback();
        ASSERT_FALSE (e.strip.presetModified);

        automateFromAnotherThread (*processor, c.id, c.normalised);

        // Everything posted before the next timer message has been delivered when it runs.
        EditorFixture::deliverPendingMessages();
        const float value = rawValue (*processor, c.id);

        if (auto* slider = dynamic_cast<juce::Slider*> (c.control))
            EXPECT_NEAR (slider->getValue(), value, 1.0e-6);
        else
            EXPECT_EQ (dynamic_cast<juce::Button*> (c.control)->getToggleState(), value >= 0.5f);

        e.timerCallback();
        EXPECT_EQ (e.strip.presetModified, c.marksModified);
        EXPECT_EQ (e.strip.presetLabel, "Init");
    }
}

TEST_F (EditorFixture, TimerRepaintsTheFaderColumnOnlyWhenTheFaderMoved)
{
    auto& e = open();
    e.stopTimer();
    auto& panel = e.innerPanel;
    EXPECT_EQ (panel.lastFaderValue, -1.0f);

    e.timerCallback(); // the first tick always takes the fader value
    EXPECT_FLOAT_EQ (panel.lastFaderValue, 0.735f);

    automateFromAnotherThread (*processor, "outputLevel", 0.7355f); // below the 0.001 threshold
    EditorFixture::deliverPendingMessages();
    e.timerCallback();
    EXPECT_FLOAT_EQ (panel.lastFaderValue, 0.735f);

    automateFromAnotherThread (*processor, "outputLevel", 0.2f);
    EditorFixture::deliverPendingMessages();
    e.timerCallback();
    EXPECT_FLOAT_EQ (panel.lastFaderValue, 0.2f);
}

TEST_F (EditorFixture, FaderCapFollowsOutputLevel)
{
    auto& e = open();
    auto& panel = e.innerPanel;
    const auto travel = FaderCapTravel::forScale (0.45f);
    ASSERT_TRUE (panel.faderCapImage.isValid());

    setParam (*processor, "outputLevel", 1.0f);
    const auto top = snapshotOf (panel);
    setParam (*processor, "outputLevel", 0.0f);
    const auto bottom = snapshotOf (panel);

    const auto capTop = faderCapBounds (1.0f, travel, 0.45f, panel.faderCapImage.getWidth(), panel.faderCapImage.getHeight());
    const auto capBottom = faderCapBounds (0.0f, travel, 0.45f, panel.faderCapImage.getWidth(), panel.faderCapImage.getHeight());
    EXPECT_EQ (capTop, juce::Rectangle<int> (380, 112, 90, 90));
    EXPECT_EQ (capBottom, juce::Rectangle<int> (380, 279, 90, 90));

    // The cap moved from one place to the other, and nothing outside the fader column changed.
    EXPECT_GT (meanDifference (top, bottom, capTop.reduced (10)), 10.0);
    EXPECT_GT (meanDifference (top, bottom, capBottom.reduced (10)), 10.0);

    const auto column = panel.getFaderColumn();
    const auto panelArea = panel.getLocalBounds();
    EXPECT_EQ (meanDifference (top, bottom, panelArea.withRight (column.getX())), 0.0);
    EXPECT_EQ (meanDifference (top, bottom, panelArea.withLeft (column.getRight())), 0.0);
    EXPECT_EQ (meanDifference (top, bottom, panelArea.withBottom (column.getY())), 0.0);
}

//==============================================================================
namespace
{
OmbrixEditor::PictureData noPicture (const char*)
{
    return {};
}

OmbrixEditor::PictureData damagedPicture (const char* fileName)
{
    // The first bytes of each real picture with its signature overwritten: data no decoder accepts.
    // (A picture whose signature is intact but whose pixel data is cut short is not used here: the
    // JUCE build's PNG reader cannot recover from an error inside the pixel data.)
    static char bytes[14][256];
    static int next = 0;
    const auto real = OmbrixEditor::embeddedPicture (fileName);
    auto* copy = bytes[next++ % 14];
    std::memcpy (copy, real.data, (size_t) std::min (256, real.size));
    std::memset (copy, 0x5A, 8);
    return { copy, 256 };
}
} // namespace

TEST_F (EditorFixture, MissingOrDamagedPicturesLeaveAWorkingWindow)
{
    const struct
    {
        const char* name;
        OmbrixEditor::PictureSource source;
    } cases[] = { { "missing", noPicture }, { "damaged", damagedPicture } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        manager().selectPreset (0);
        ScopedPictureSource pictures (c.source);
        auto& e = open();
        auto& panel = e.innerPanel;

        EXPECT_FALSE (panel.background.isValid());
        EXPECT_FALSE (panel.faderCapImage.isValid());
        ASSERT_NE (panel.redKnobLnf.filmstrip, nullptr);
        EXPECT_FALSE (panel.redKnobLnf.filmstrip->isValid());
        EXPECT_FALSE (panel.bypassSwitchLnf.offImage.isValid());

        // The panel is filled with its fallback colour; knobs, switches and cap draw nothing.
        const auto shot = snapshotOf (e);
        for (auto* control : std::initializer_list<juce::Component*> { &panel.inputGainKnob, &panel.lowGainKnob,
                                                                        &panel.bypassSwitch, &panel.outputFader })
            EXPECT_EQ (qntest::countPixelsNear (shot, control->getBounds(), panelFallback, 0),
                       control->getWidth() * control->getHeight());

        EXPECT_EQ (shot.getPixelAt (3, 3), panelFallback);
        EXPECT_EQ (shot.getPixelAt (3, e.getHeight() - 3), juce::Colour (qn::StripTheme::background));

        // The controls still work: a click on the fader's top sets the level there, switches toggle,
        // automation moves the knobs.
        auto& fader = panel.outputFader;
        fader.mouseDown (qntest::mouseEventAt (fader, { fader.getWidth() / 2, 2 }));
        fader.mouseUp (qntest::mouseEventAt (fader, { fader.getWidth() / 2, 2 }));
        EXPECT_GT (rawValue (*processor, "outputLevel"), 0.95f);

        panel.autoGainSwitch.triggerClick();
        EditorFixture::deliverPendingMessages();
        EXPECT_EQ (rawValue (*processor, "autoGain"), 1.0f);

        setParam (*processor, "lowGain", 0.1f);
        EXPECT_NEAR (panel.lowGainKnob.getValue(), 0.1, 1.0e-6);

        e.timerCallback();
        EXPECT_TRUE (e.strip.presetModified);
        editor.reset();
    }
}

namespace
{
const char* noFontData (const char*, int& size)
{
    size = 0;
    return nullptr;
}
} // namespace

TEST_F (EditorFixture, MissingFontsFallBackToFamiliesByName)
{
    // No strip or tour may keep the embedded typefaces alive, so the editor's strip loads them anew.
    qn::fonts::setFontDataSource (noFontData);
    auto& e = open();
    qn::fonts::setFontDataSource (nullptr);

    juce::SharedResourcePointer<qn::fonts::Holder> holder;
    EXPECT_EQ (holder->getTypeface (qn::fonts::Face::mono), nullptr);
    EXPECT_EQ (holder->getTypeface (qn::fonts::Face::monoSemiBold), nullptr);

    // The strip still writes the preset name, INIT and the size buttons.
    const auto shot = snapshotOf (e.strip);
    const auto& zones = e.strip.getZones();
    const juce::Colour background (qn::StripTheme::background);
    EXPECT_GT (qntest::countPixelsToward (shot, zones.name, background, juce::Colour (qn::StripTheme::textPrimary)), 10);
    EXPECT_GT (qntest::countPixelsToward (shot, zones.init.reduced (2), background, juce::Colour (qn::StripTheme::textMuted)), 3);
    EXPECT_GT (qntest::countPixelsToward (shot, zones.mButton.reduced (2), background, juce::Colour (OmbrixEditor::accentColour)), 3);

    // And the boxes still open and write their text.
    e.strip.presetModified = true;
    e.strip.onSaveRequested();
    EXPECT_TRUE (e.saveOverlay.isVisible());
    EXPECT_EQ (e.saveOverlay.nameField.getText(), "Init");
}
