// The save and delete boxes: what they report, which keys they take, layout and painting.

#include "QnTestHelpers.h"
#include "qn/DeleteOverlay.h"
#include "qn/Fonts.h"
#include "qn/SaveOverlay.h"
#include "qn/StripTheme.h"

using qn::StripTheme;

namespace
{
// Shared by the save and delete tests.
const juce::KeyPress returnKey (juce::KeyPress::returnKey);
const juce::KeyPress escapeKey (juce::KeyPress::escapeKey);

// Records each saved name and counts cancels, so every test can check exactly which callbacks
// fired and with what.
struct SaveFixture : public ::testing::Test
{
    QNSaveOverlay box;
    std::vector<juce::String> saved;
    int cancelled = 0;

    void SetUp() override
    {
        // The layout expectations below are computed for this 260×88 size.
        box.setSize (260, 88);
        box.onSave = [this] (const juce::String& name) { saved.push_back (name); };
        box.onCancel = [this] { ++cancelled; };
    }
};
} // namespace

// Return in the field and the OK button both save the name trimmed at both ends, keeping the inner
// spacing, so "  My  Mix \t" becomes "My  Mix". Blank or whitespace-only text saves nothing.
TEST_F (SaveFixture, ReturnAndOkSaveTheTrimmedName)
{
    const struct
    {
        const char* typed;
        std::vector<juce::String> expected;
    } cases[] = { { "  My  Mix \t", { "My  Mix" } }, { "Solo", { "Solo" } }, { "", {} }, { "   ", {} }, { "\t \n", {} } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("'") + c.typed + "'");

        // Return in the field.
        saved.clear();
        // Set without a change notification; only the key or the click should act.
        box.nameField.setText (c.typed, false);
        box.nameField.keyPressed (returnKey);
        // The save may be delivered through the message loop, so it gets a moment before the
        // check.
        qntest::pumpMessages (30);
        EXPECT_EQ (saved, c.expected);

        // The OK button.
        saved.clear();
        box.okButton.triggerClick();
        // The wait ends early only once a non-empty save arrives. For the blank cases it runs the
        // full 300 ms, and the check then shows that nothing arrived.
        qntest::pumpMessagesUntil ([this, &c] { return saved.size() == c.expected.size() && ! saved.empty(); }, 300);
        EXPECT_EQ (saved, c.expected);
    }

    // Neither path may count as a cancel.
    EXPECT_EQ (cancelled, 0);
}

// ANNULLA reports a cancel once; Escape must not.
TEST_F (SaveFixture, CancelAndEscape)
{
    box.nameField.setText ("Kept", false);
    box.cancelButton.triggerClick();
    qntest::pumpMessagesUntil ([this] { return cancelled > 0; });
    EXPECT_EQ (cancelled, 1);

    // Escape does nothing here: no callback, the text stays.
    box.nameField.keyPressed (escapeKey);
    box.keyPressed (escapeKey);
    qntest::pumpMessages (30);
    EXPECT_EQ (cancelled, 1);
    EXPECT_TRUE (saved.empty());
    EXPECT_EQ (box.nameField.getText(), "Kept");

    // ANNULLA and OK with no callbacks set do nothing.
    box.onCancel = nullptr;
    box.onSave = nullptr;
    box.cancelButton.triggerClick();
    box.okButton.triggerClick();
    // Long enough for any queued click to run; with null callbacks the count must stay at 1 and
    // nothing may crash.
    qntest::pumpMessages (100);
    EXPECT_EQ (cancelled, 1);
}

// At 260×88 the field is inset 10 px on each side (10 + 240 = 250). The 70-px buttons end at 172
// and 250, with an 8-px gap between them.
TEST_F (SaveFixture, LayoutFieldAndPainting)
{
    EXPECT_EQ (box.nameField.getBounds(), juce::Rectangle<int> (10, 24, 240, 24));
    EXPECT_EQ (box.okButton.getBounds(), juce::Rectangle<int> (102, 56, 70, 22));
    EXPECT_EQ (box.cancelButton.getBounds(), juce::Rectangle<int> (180, 56, 70, 22));
    EXPECT_EQ (box.okButton.getButtonText(), "OK");
    EXPECT_EQ (box.cancelButton.getButtonText(), "ANNULLA");
    EXPECT_FALSE (box.nameField.isMultiLine());
    EXPECT_EQ (box.nameField.findColour (juce::TextEditor::backgroundColourId), juce::Colour (0xFF2A2A2C));
    EXPECT_EQ (box.nameField.findColour (juce::TextEditor::outlineColourId), juce::Colour (0xFFE49631));
    EXPECT_EQ (box.nameField.findColour (juce::CaretComponent::caretColourId), juce::Colour (0xFFE49631));

    // Holds the shared font holder alive while the box is painted.
    juce::SharedResourcePointer<qn::fonts::Holder> fonts;
    box.nameField.setText ("Warm Tape", false);
    auto shot = qntest::snapshot (box);
    // The top row must be the background with the field's outline colour overlaid at partial
    // alpha, a border line across the box.
    EXPECT_EQ (qntest::pixel (shot, 130, 0), juce::Colour (StripTheme::background).overlaidWith (juce::Colour (0x80E49631)));
    const juce::Colour background (StripTheme::background);
    // The title area must hold anti-aliased pixels on the blend from the background toward
    // textSecondary, text in that colour rather than some other hue.
    EXPECT_GT (qntest::countPixelsToward (shot, { 10, 4, 120, 16 }, background, juce::Colour (StripTheme::textSecondary)), 4);
    // A PNG of the painted box, saved for inspection.
    qntest::saveArtefact (shot, "save_box.png");
}

//==============================================================================
namespace
{
// Counts confirmations and cancels separately.
struct DeleteFixture : public ::testing::Test
{
    QNDeleteOverlay box;
    int confirmed = 0, cancelled = 0;

    void SetUp() override
    {
        box.setSize (300, 96);
        box.onConfirm = [this] { ++confirmed; };
        box.onCancel = [this] { ++cancelled; };
    }
};
} // namespace

// The box takes keyboard focus. Return confirms and Escape cancels at once (checked without
// pumping), and both are consumed. Any other key, such as 'a' or space, returns false so it goes
// on to other handlers.
TEST_F (DeleteFixture, KeysAndButtons)
{
    EXPECT_TRUE (box.getWantsKeyboardFocus());

    EXPECT_TRUE (box.keyPressed (returnKey));
    EXPECT_EQ (confirmed, 1);
    EXPECT_TRUE (box.keyPressed (escapeKey));
    EXPECT_EQ (cancelled, 1);
    EXPECT_FALSE (box.keyPressed (juce::KeyPress ('a')));
    EXPECT_FALSE (box.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));

    box.deleteButton.triggerClick();
    box.cancelButton.triggerClick();
    // Button clicks arrive through the message loop, so the test waits until both counters reach
    // 2.
    qntest::pumpMessagesUntil ([this] { return confirmed == 2 && cancelled == 2; });
    EXPECT_EQ (confirmed, 2);
    EXPECT_EQ (cancelled, 2);

    // Consumed even with nothing to call.
    box.onConfirm = nullptr;
    box.onCancel = nullptr;
    // The keys stay consumed with null callbacks, and the counts must not change.
    EXPECT_TRUE (box.keyPressed (returnKey));
    EXPECT_TRUE (box.keyPressed (escapeKey));
    box.deleteButton.triggerClick();
    qntest::pumpMessages (100);
    EXPECT_EQ (confirmed, 2);
    EXPECT_EQ (cancelled, 2);
}

// In a 300×96 box the 80-px buttons end at 202 and 290 (300 − 10), 8 px apart.
TEST_F (DeleteFixture, LayoutAndNameLine)
{
    EXPECT_EQ (box.cancelButton.getBounds(), juce::Rectangle<int> (122, 60, 80, 22));
    EXPECT_EQ (box.deleteButton.getBounds(), juce::Rectangle<int> (210, 60, 80, 22));
    EXPECT_EQ (box.deleteButton.getButtonText(), "DELETE");
    EXPECT_EQ (box.cancelButton.getButtonText(), "ANNULLA");

    juce::SharedResourcePointer<qn::fonts::Holder> fonts;
    const juce::Colour accent (StripTheme::productAccent);
    const juce::Rectangle<int> nameLine (10, 24, 280, 22);
    const juce::Rectangle<int> pastNameLine (290, 24, 10, 22);
    // The last stretch of the name line, 220..290. A short name must leave it free of accent.
    const juce::Rectangle<int> lastQuarter (220, 24, 70, 22);

    box.targetName = "Warm Tape";
    auto shortName = qntest::snapshot (box);
    // The top row must be the background with a translucent border colour overlaid on it.
    EXPECT_EQ (qntest::pixel (shortName, 150, 0), juce::Colour (StripTheme::background).overlaidWith (juce::Colour (0x99D4654A)));
    const juce::Colour background (StripTheme::background);
    // Three lines of text: the title in the destructive colour, a second line (y 46..60) in
    // textSecondary, and the quoted name in the accent.
    EXPECT_GT (qntest::countPixelsToward (shortName, { 10, 4, 200, 16 }, background, juce::Colour (StripTheme::destructive)), 4);
    EXPECT_GT (qntest::countPixelsToward (shortName, { 10, 46, 280, 14 }, background, juce::Colour (StripTheme::textSecondary)), 4);
    EXPECT_GT (qntest::countPixelsToward (shortName, nameLine, background, accent), 4);
    // A coverage of 0.2 also counts faint anti-aliased edges, so zero means no accent at all past
    // a short name.
    EXPECT_EQ (qntest::countPixelsToward (shortName, lastQuarter, background, accent, 0.2f), 0);
    qntest::saveArtefact (shortName, "delete_box.png");

    // A very long name fills the line up to its end and is cut there with an ellipsis.
    box.targetName = juce::String::repeatedString ("Very Long Preset Name ", 8);
    auto longName = qntest::snapshot (box);
    EXPECT_GT (qntest::countPixelsToward (longName, lastQuarter, background, accent), 4);
    // The name must stop at the end of the line, x 290; the strip from there is checked without
    // the box's last column.
    EXPECT_EQ (qntest::countPixelsToward (longName, pastNameLine.withTrimmedRight (1), background, accent, 0.2f), 0);
    qntest::saveArtefact (longName, "delete_box_long.png");

    // An empty name draws the two quotes only.
    box.targetName = {};
    auto empty = qntest::snapshot (box);
    // Only the two quotes are drawn: a little accent in the first 20 px and none from x 40 onward.
    EXPECT_GT (qntest::countPixelsToward (empty, { 10, 24, 20, 22 }, background, accent), 2);
    EXPECT_EQ (qntest::countPixelsToward (empty, { 40, 24, 250, 22 }, background, accent, 0.2f), 0);
}
