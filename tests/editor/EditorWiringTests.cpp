// The editor's wiring end to end: clicks and menu choices on the real strip and the real save and
// delete boxes, through the editor's handlers, into the processor's preset manager and back to
// what the strip shows.

#include "EditorTestSupport.h"

using namespace editortest;

namespace
{
using UserRow = qn::BottomStrip::UserPresetMenuItem;

// The user row of the strip's preset menu for a preset name; null when there is none.
struct MenuRows
{
    explicit MenuRows (qn::BottomStrip& strip) : built (strip.buildPresetMenu()) {}

    UserRow* userRow (const juce::String& name)
    {
        for (juce::PopupMenu::MenuItemIterator it (built.menu); it.next();)
            if (auto* row = dynamic_cast<UserRow*> (it.getItem().customComponent.get()); row != nullptr && row->name == name)
                return row;
        return nullptr;
    }

    // The id of the factory entry with this text, as the menu would return it; 0 when missing.
    int factoryItemId (const juce::String& text)
    {
        for (juce::PopupMenu::MenuItemIterator it (built.menu); it.next();)
            if (it.getItem().customComponent == nullptr && it.getItem().text == text)
                return it.getItem().itemID;
        return 0;
    }

    qn::BottomStrip::PresetMenu built;
};

// A click on a user row: on its name selects, on its trash-can zone asks for deletion.
void clickRow (UserRow& row, bool onDeleteZone)
{
    row.setSize (220, 24);
    const int x = onDeleteZone ? row.getWidth() - UserRow::deleteZoneWidth / 2 : 20;
    row.mouseMove (qntest::mouseEventAt (row, { x, 12 }));
    row.mouseUp (qntest::mouseEventAt (row, { x, 12 }));
}

struct WiringFixture : public EditorFixture
{
    // Opens the editor with two user presets listed after the factory ones.
    void openWithUserPresets()
    {
        writeUserPreset ("Alpha", 0.2f);
        writeUserPreset ("Beta", 0.8f);
        reloadProcessor();
        open();
        editor->stopTimer(); // ticks are run by hand
    }

    void tick() { editor->timerCallback(); }

    void expectLabel (const juce::String& name, bool modified)
    {
        EXPECT_EQ (strip().presetLabel, name);
        EXPECT_EQ (strip().presetModified, modified);
    }

    // An edit as the user makes it with a control on the panel.
    void edit (const char* id, float value) { setParam (*processor, id, value); }
};
} // namespace

//==============================================================================
TEST_F (WiringFixture, StripQueriesAndStartingState)
{
    openWithUserPresets();
    auto& s = strip();

    EXPECT_EQ (s.getPresetNames(), juce::StringArray ({ "Init", "Trim Crunch", "Fader Heat", "Desk Only", "Alpha", "Beta" }));
    EXPECT_EQ (s.getNumFactoryPresets(), 4);
    EXPECT_EQ (s.getCurrentPresetIndex(), 0);
    EXPECT_EQ (s.productLabel, "KELVANE");
    EXPECT_EQ (s.versionLabel, "v1.0.0");
    EXPECT_EQ (s.accentColour, juce::Colour (0xFFE49631));
    EXPECT_EQ (s.getMenuLookAndFeel().accentColour, juce::Colour (0xFFE49631));
    EXPECT_EQ (s.getMenuLookAndFeel().findColour (juce::PopupMenu::highlightedBackgroundColourId), juce::Colour (0xFFE49631));
    EXPECT_EQ (s.getMenuLookAndFeel().findColour (juce::PopupMenu::headerTextColourId), juce::Colour (0xFFB0AEA6));
    EXPECT_TRUE (s.slotAActive);
    expectLabel ("Init", false);

    // The help button, the tour bar and their callbacks stay unset in this product.
    EXPECT_FALSE (s.helpEnabled);
    EXPECT_FALSE (s.tourActive);
    EXPECT_FALSE ((bool) s.onHelpClicked);
    EXPECT_FALSE ((bool) s.onTourBack);
    EXPECT_FALSE ((bool) s.onTourNext);
}

TEST_F (WiringFixture, SelectingPresetsFromTheMenu)
{
    openWithUserPresets();

    // A factory entry, as the menu returns its id.
    {
        MenuRows rows (strip());
        const int id = rows.factoryItemId ("Fader Heat");
        ASSERT_GT (id, 0);
        strip().handlePresetMenuResult (id, rows.built.factoryCount);
    }
    EXPECT_EQ (manager().getCurrentIndex(), 2);
    EXPECT_EQ (rawValue (*processor, "gainMode"), 1.0f);
    EXPECT_FLOAT_EQ (rawValue (*processor, "lowGain"), 0.65f);
    EXPECT_FLOAT_EQ ((float) editor->innerPanel.lowGainKnob.getValue(), 0.65f);
    EXPECT_TRUE (editor->innerPanel.gainModeSwitch.getToggleState());
    expectLabel ("Fader Heat", false);

    // A user row, clicked on its name; the load is not an edit.
    {
        MenuRows rows (strip());
        auto* row = rows.userRow ("Beta");
        ASSERT_NE (row, nullptr);
        clickRow (*row, false);
    }
    EXPECT_EQ (manager().getCurrentIndex(), indexOf ("Beta"));
    EXPECT_FLOAT_EQ (rawValue (*processor, "inputGain"), 0.8f);
    EXPECT_FLOAT_EQ ((float) editor->innerPanel.inputGainKnob.getValue(), 0.8f);
    tick();
    expectLabel ("Beta", false);

    // An edit marks it modified within one tick; selecting again clears the marker.
    edit ("highGain", 0.3f);
    tick();
    expectLabel ("Beta", true);
    strip().onPresetSelected (indexOf ("Alpha"));
    expectLabel ("Alpha", false);
    EXPECT_FLOAT_EQ (rawValue (*processor, "inputGain"), 0.2f);

    // Out-of-range choices change nothing.
    for (int bad : { -1, 6, 99 })
    {
        strip().onPresetSelected (bad);
        EXPECT_EQ (manager().getCurrentIndex(), indexOf ("Alpha"));
        expectLabel ("Alpha", false);
    }
}

TEST_F (WiringFixture, InitAfterAnEditShowsInitUnmodified)
{
    openWithUserPresets();
    strip().onPresetSelected (1);
    edit ("inputGain", 0.1f);
    edit ("bypass", 1.0f);
    tick();
    expectLabel ("Trim Crunch", true);

    clickStrip (strip().getZones().init);

    EXPECT_EQ (manager().getCurrentIndex(), 0);
    expectLabel ("Init", false);
    EXPECT_FLOAT_EQ (rawValue (*processor, "inputGain"), 0.5f);
    EXPECT_EQ (rawValue (*processor, "bypass"), 0.0f);
    EXPECT_FALSE (editor->innerPanel.bypassSwitch.getToggleState());
    tick();
    expectLabel ("Init", false);
}

TEST_F (WiringFixture, ABThreePresses)
{
    openWithUserPresets();
    strip().onPresetSelected (1);
    const auto original = processor->apvts.copyState().toXmlString();
    auto& ab = strip().getZones().ab;

    // First press: nothing changes, slot B is now active.
    clickStrip (ab);
    EXPECT_EQ (processor->apvts.copyState().toXmlString(), original);
    EXPECT_FALSE (strip().slotAActive);

    edit ("inputGain", 0.05f);
    edit ("gainMode", 1.0f);
    tick();
    expectLabel ("Trim Crunch", true);
    const auto edited = processor->apvts.copyState().toXmlString();

    // Second press: the settings from before the first press, slot A active; the label is left alone.
    clickStrip (ab);
    EXPECT_EQ (processor->apvts.copyState().toXmlString(), original);
    EXPECT_FLOAT_EQ ((float) editor->innerPanel.inputGainKnob.getValue(), 0.849f);
    EXPECT_FALSE (editor->innerPanel.gainModeSwitch.getToggleState());
    EXPECT_TRUE (strip().slotAActive);
    expectLabel ("Trim Crunch", true);

    // Third press: the edited settings again, slot B active.
    clickStrip (ab);
    EXPECT_EQ (processor->apvts.copyState().toXmlString(), edited);
    EXPECT_FLOAT_EQ ((float) editor->innerPanel.inputGainKnob.getValue(), 0.05f);
    EXPECT_TRUE (editor->innerPanel.gainModeSwitch.getToggleState());
    EXPECT_FALSE (strip().slotAActive);

    // A new editor shows the manager's slot.
    open();
    EXPECT_FALSE (strip().slotAActive);
}

TEST_F (WiringFixture, SavingUnderANewName)
{
    openWithUserPresets();
    strip().onPresetSelected (2);
    edit ("lowGain", 0.9f);
    tick();
    expectLabel ("Fader Heat", true);

    // SAVE is offered while modified; it opens the box with the current name, all selected.
    auto& box = editor->saveOverlay;
    clickStrip (strip().getZones().save);
    ASSERT_TRUE (box.isVisible());
    EXPECT_EQ (box.nameField.getText(), "Fader Heat");
    EXPECT_EQ (box.nameField.getHighlightedRegion(), juce::Range<int> (0, 10));

    box.nameField.setText ("Warm Bus", false);
    box.okButton.triggerClick();
    EditorFixture::deliverPendingMessages();

    EXPECT_FALSE (box.isVisible());
    EXPECT_TRUE (presetFileNamed ("Warm Bus").existsAsFile());
    EXPECT_EQ (manager().getCurrentIndex(), indexOf ("Warm Bus"));
    EXPECT_EQ (indexOf ("Warm Bus"), 6);
    expectLabel ("Warm Bus", false);
    tick();
    expectLabel ("Warm Bus", false);

    // The menu's "Save as..." opens the same box; cancelling closes it and saves nothing.
    strip().handlePresetMenuResult (qn::BottomStrip::saveAsMenuId, 4);
    ASSERT_TRUE (box.isVisible());
    EXPECT_EQ (box.nameField.getText(), "Warm Bus");
    box.cancelButton.triggerClick();
    EditorFixture::deliverPendingMessages();
    EXPECT_FALSE (box.isVisible());
    EXPECT_EQ (manager().getNumPresets(), 7);
}

TEST_F (WiringFixture, FailedSaveKeepsTheBoxOpenAndSaysWhy)
{
    // A preset folder that cannot be created: its parent is a plain file.
    const auto blocker = folder.dir.getChildFile ("not-a-folder");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    processor = kelvane::test::processorWithPresetFolder (blocker.getChildFile ("Presets"));
    open();
    editor->stopTimer();

    strip().onPresetSelected (3);
    edit ("outputLevel", 0.1f);
    tick();
    expectLabel ("Desk Only", true);

    clickStrip (strip().getZones().save);
    auto& box = editor->saveOverlay;
    ASSERT_TRUE (box.isVisible());
    const int closedHeight = box.getHeight();
    const int bottom = box.getBottom();
    box.nameField.setText ("Never Written", false);
    box.nameField.onReturnKey();

    // The box stays open with the reason below its buttons, its lower edge where it was.
    EXPECT_TRUE (box.isVisible());
    EXPECT_TRUE (box.errorMessage.startsWith ("Cannot create the preset folder")) << box.errorMessage;
    EXPECT_EQ (box.getHeight(), closedHeight + QNSaveOverlay::messageHeight);
    EXPECT_EQ (box.getBottom(), bottom);
    EXPECT_EQ (box.nameField.getText(), "Never Written");
    expectLabel ("Desk Only", true);
    EXPECT_EQ (manager().getNumPresets(), 4);
    EXPECT_EQ (manager().getCurrentIndex(), 3);

    // Cancel closes it; opened again it has nothing to report.
    box.cancelButton.triggerClick();
    EditorFixture::deliverPendingMessages();
    EXPECT_FALSE (box.isVisible());
    clickStrip (strip().getZones().save);
    EXPECT_TRUE (box.isVisible());
    EXPECT_TRUE (box.errorMessage.isEmpty());
    EXPECT_EQ (box.getHeight(), closedHeight);
}

TEST_F (WiringFixture, FailedDeleteKeepsTheEntryAndTheBoxAndSaysWhy)
{
    openWithUserPresets();
    strip().onPresetSelected (indexOf ("Beta"));
    strip().onDeleteUserPreset (indexOf ("Alpha"));
    auto& box = editor->deleteOverlay;
    ASSERT_TRUE (box.isVisible());
    const int closedHeight = box.getHeight();

    {
        kelvane::test::ReadOnlyFolder readOnly (folder.dir);
        if (! readOnly.active)
            GTEST_SKIP() << "this user may delete from a read-only folder";
        box.deleteButton.triggerClick();
        EditorFixture::deliverPendingMessages();
    }

    EXPECT_TRUE (box.isVisible());
    EXPECT_TRUE (box.errorMessage.startsWith ("Cannot delete the preset file")) << box.errorMessage;
    EXPECT_EQ (box.getHeight(), closedHeight + QNDeleteOverlay::messageHeight);
    EXPECT_EQ (editor->pendingDeleteIndex, indexOf ("Alpha"));
    EXPECT_TRUE (presetFileNamed ("Alpha").existsAsFile());
    EXPECT_EQ (manager().getNumPresets(), 6);
    expectLabel ("Beta", false);

    // With the folder writable again, confirming once more deletes it and closes the box.
    box.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_FALSE (box.isVisible());
    EXPECT_FALSE (presetFileNamed ("Alpha").exists());
    EXPECT_EQ (manager().getNumPresets(), 5);
    expectLabel ("Beta", false);

    // The next request starts without the old reason.
    strip().onDeleteUserPreset (indexOf ("Beta"));
    EXPECT_TRUE (box.errorMessage.isEmpty());
    EXPECT_EQ (box.getHeight(), closedHeight);
}

TEST_F (WiringFixture, DeletingTheCurrentUserPreset)
{
    openWithUserPresets();
    strip().onPresetSelected (indexOf ("Beta"));
    const int betaIndex = indexOf ("Beta");

    {
        MenuRows rows (strip());
        auto* row = rows.userRow ("Beta");
        ASSERT_NE (row, nullptr);
        clickRow (*row, true);
    }

    auto& box = editor->deleteOverlay;
    ASSERT_TRUE (box.isVisible());
    EXPECT_EQ (box.targetName, "Beta");
    EXPECT_EQ (editor->pendingDeleteIndex, betaIndex);
    EXPECT_TRUE (presetFileNamed ("Beta").existsAsFile()) << "nothing is deleted before confirming";

    box.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));

    EXPECT_FALSE (box.isVisible());
    EXPECT_EQ (editor->pendingDeleteIndex, -1);
    EXPECT_FALSE (presetFileNamed ("Beta").exists());
    EXPECT_EQ (manager().getNumPresets(), 5);
    EXPECT_EQ (manager().getCurrentIndex(), -1);
    expectLabel ("Beta", true);
    tick();
    expectLabel ("Beta", true);

    // A second confirm without a request does nothing.
    box.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (manager().getNumPresets(), 5);
}

TEST_F (WiringFixture, DeletingAnEarlierUserPresetKeepsTheCurrentOne)
{
    openWithUserPresets();
    strip().onPresetSelected (indexOf ("Beta"));

    strip().onDeleteUserPreset (indexOf ("Alpha"));
    auto& box = editor->deleteOverlay;
    ASSERT_TRUE (box.isVisible());
    EXPECT_EQ (box.targetName, "Alpha");
    box.deleteButton.triggerClick();
    EditorFixture::deliverPendingMessages();

    EXPECT_FALSE (box.isVisible());
    EXPECT_FALSE (presetFileNamed ("Alpha").exists());
    EXPECT_TRUE (presetFileNamed ("Beta").existsAsFile());
    EXPECT_EQ (manager().getCurrentIndex(), 4);
    EXPECT_EQ (manager().getPreset (4).name, "Beta");
    expectLabel ("Beta", false);
}

TEST_F (WiringFixture, CancelledAndRefusedDeleteRequests)
{
    openWithUserPresets();
    auto& box = editor->deleteOverlay;

    // Factory indices and indices outside the list show no box.
    for (int index : { 0, 3, -1, 6, 42 })
    {
        strip().onDeleteUserPreset (index);
        EXPECT_FALSE (box.isVisible()) << index;
        EXPECT_EQ (editor->pendingDeleteIndex, -1) << index;
    }

    // A second request replaces the first; escape forgets it and deletes nothing.
    strip().onDeleteUserPreset (4);
    strip().onDeleteUserPreset (5);
    EXPECT_EQ (editor->pendingDeleteIndex, 5);
    EXPECT_EQ (box.targetName, "Beta");
    box.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (box.isVisible());
    EXPECT_EQ (editor->pendingDeleteIndex, -1);
    EXPECT_EQ (manager().getNumPresets(), 6);
    EXPECT_TRUE (presetFileNamed ("Beta").existsAsFile());

    // A preset that disappeared between the request and the confirm is not touched.
    strip().onDeleteUserPreset (5);
    manager().deleteUserPreset (5);
    box.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_FALSE (box.isVisible());
    EXPECT_EQ (manager().getNumPresets(), 5);
    EXPECT_TRUE (presetFileNamed ("Alpha").existsAsFile());
}

TEST_F (WiringFixture, SizeButtonsResizeTheWindowAndStoreTheScale)
{
    open();

    for (const auto* button : { "L", "S", "M", "L" })
    {
        SCOPED_TRACE (button);
        const auto& c = *std::find_if (std::begin (kScales), std::end (kScales),
                                       [button] (const ScaleCase& s) { return juce::String (s.button) == button; });
        const auto& zones = strip().getZones();
        const auto hit = c.scale == 0.3375f ? zones.sHit : (c.scale == 0.45f ? zones.mHit : zones.lHit);
        clickStrip (hit);
        EditorFixture::deliverPendingMessages();

        EXPECT_EQ (editor->getWidth(), c.width);
        EXPECT_EQ (editor->getHeight(), c.height);
        EXPECT_FLOAT_EQ (processor->editorScale.load(), c.scale);
        EXPECT_FLOAT_EQ (strip().currentScale, c.scale);
        EXPECT_FLOAT_EQ (editor->innerPanel.scale, c.scale);
        EXPECT_FLOAT_EQ (editor->innerPanel.capTopY, 249.0f * c.scale);
        EXPECT_EQ (strip().getBounds(), juce::Rectangle<int> (0, c.height - 32, c.width, 32));
        EXPECT_EQ (editor->saveOverlay.getY(), c.height - 32 - 92);
        EXPECT_EQ (editor->innerPanel.inputGainKnob.getWidth(), (int) std::lround (210.0 * (double) c.scale));
    }

    // The stored scale reaches the host state and the next editor.
    auto xml = kelvane::test::xmlOfChunk (kelvane::test::stateOf (*processor));
    ASSERT_NE (xml, nullptr);
    EXPECT_NEAR (xml->getDoubleAttribute ("editorScale"), 0.6, 1.0e-6);
    open();
    EXPECT_EQ (editor->getWidth(), 681);
}

TEST_F (WiringFixture, SmallSizeHidesAVisibleTourAndTellsItsOwner)
{
    open();
    auto& tour = editor->tourOverlay;
    int changes = 0;
    tour.onTourChanged = [&changes] { ++changes; };

    // Medium and large sizes leave a shown tour alone; the small size has no room for it.
    const struct
    {
        float scale;
        bool visibleAfter;
        int changesAfter;
    } steps[] = { { 0.6f, true, 0 }, { 0.45f, true, 0 }, { 0.3375f, false, 1 }, { 0.3375f, false, 1 } };

    tour.setVisible (true);

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.scale);
        strip().onScaleSelected (step.scale);
        EXPECT_EQ (tour.isVisible(), step.visibleAfter);
        EXPECT_EQ (changes, step.changesAfter);
        EXPECT_EQ (tour.getBounds(), juce::Rectangle<int> (0, 0, editor->getWidth(), editor->getHeight() - 32));
    }
}
