// The preset menu: its content, its result handling, the user rows and the dark look-and-feel.

#include "QnTestHelpers.h"
#include "qn/BottomStrip.h"
#include "qn/StripTheme.h"

#include <cmath>

using qn::BottomStrip;
using qn::StripTheme;

namespace
{
// Given to both the strip and its menu look-and-feel, and reused in the row tests.
const juce::Colour accent (0xFFE49631);
const juce::String tick (juce::CharPointer_UTF8 ("\xe2\x9c\x93"));

// One line per menu entry: "header X", "---", "<id> text [tick]", "row <id> text [current]".
std::vector<juce::String> describe (const juce::PopupMenu& menu)
{
    std::vector<juce::String> lines;

    // Walks the menu's items in order and writes one line per entry.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();

        // Headers and separators are tested first. User rows are found by the type of their custom
        // component and print their own name, index and current flag instead of the item text.
        // Other items print their tick and disabled state.
        if (item.isSectionHeader)
            lines.push_back ("header " + item.text);
        else if (item.isSeparator)
            lines.push_back ("---");
        else if (auto* row = dynamic_cast<BottomStrip::UserPresetMenuItem*> (item.customComponent.get()))
            lines.push_back ("row " + juce::String (item.itemID) + " " + row->name + " #" + juce::String (row->index)
                             + (row->isCurrent ? " current" : ""));
        else
            lines.push_back (juce::String (item.itemID) + " " + item.text + (item.isTicked ? " tick" : "")
                             + (item.isEnabled ? "" : " disabled"));
    }

    return lines;
}

// A strip whose callbacks log "select i", "delete i" and "save" in order, so a test compares the
// whole sequence of what fired.
struct MenuFixture : public ::testing::Test
{
    BottomStrip strip;
    std::vector<juce::String> events;

    void SetUp() override
    {
        strip.accentColour = accent;
        strip.getMenuLookAndFeel().accentColour = accent;
        strip.setSize (681, 32);
        strip.onPresetSelected = [this] (int i) { events.push_back ("select " + juce::String (i)); };
        strip.onDeleteUserPreset = [this] (int i) { events.push_back ("delete " + juce::String (i)); };
        strip.onSaveRequested = [this] { events.push_back ("save"); };
    }

    // Installs the three queries the strip calls while building a menu. They capture copies, so
    // each test's values stay fixed.
    void setPresets (juce::StringArray names, int factoryCount, int current)
    {
        strip.getPresetNames = [names] { return names; };
        strip.getNumFactoryPresets = [factoryCount] { return factoryCount; };
        strip.getCurrentPresetIndex = [current] { return current; };
    }
};
} // namespace

//==============================================================================
TEST_F (MenuFixture, FactoryPresetsOnly)
{
    // With every name a factory preset, the item id is index + 1, so "Warm Tape" (index 1) is id 2
    // and ticked. No USER section appears, and "Save as..." (id 9000) follows a separator.
    setPresets ({ "Clean", "Warm Tape", "Hot Drive" }, 3, 1);
    const auto built = strip.buildPresetMenu();
    EXPECT_EQ (built.factoryCount, 3);
    EXPECT_EQ (describe (built.menu), (std::vector<juce::String> { "header FACTORY", "1 Clean", "2 Warm Tape tick",
                                                                   "3 Hot Drive", "---", "9000 Save as..." }));
}

TEST_F (MenuFixture, EmptyList)
{
    // An empty list still shows the FACTORY header, the separator and "Save as...".
    setPresets ({}, 0, -1);
    EXPECT_EQ (describe (strip.buildPresetMenu().menu), (std::vector<juce::String> { "header FACTORY", "---", "9000 Save as..." }));
}

TEST_F (MenuFixture, CurrentUserPresetIsTickedInItsRowOnly)
{
    // With 2 factory presets out of 4, indices 2 and 3 become user rows with ids 3 and 4. Current
    // index 3 marks "Yours" as current inside its row, and no ordinary item is ticked.
    setPresets ({ "Clean", "Warm Tape", "Mine", "Yours" }, 2, 3);
    EXPECT_EQ (describe (strip.buildPresetMenu().menu),
               (std::vector<juce::String> { "header FACTORY", "1 Clean", "2 Warm Tape", "---", "header USER",
                                            "row 3 Mine #2", "row 4 Yours #3 current", "---", "9000 Save as..." }));
}

TEST_F (MenuFixture, MissingOptionalQueries)
{
    // Without the factory count every name is a factory preset; without the current index nothing is ticked.
    strip.getPresetNames = [] { return juce::StringArray { "A", "B" }; };
    // Without getNumFactoryPresets the count falls back to the number of names, here 2.
    const auto built = strip.buildPresetMenu();
    EXPECT_EQ (built.factoryCount, 2);
    EXPECT_EQ (describe (built.menu), (std::vector<juce::String> { "header FACTORY", "1 A", "2 B", "---", "9000 Save as..." }));

    // Choosing one of those entries still selects it.
    strip.handlePresetMenuResult (2, built.factoryCount);
    // Result 2 maps to index 2 − 1 = 1.
    EXPECT_EQ (events, std::vector<juce::String> { "select 1" });
}

// With 2 factory presets, ids 1..2 select index id − 1. A result of 0 or −1 (no choice) does
// nothing, and ids 3..4 belong to user rows, which report their own clicks. 9000 asks to save.
TEST_F (MenuFixture, ResultHandling)
{
    const struct
    {
        int result;
        std::vector<juce::String> fired;
    } cases[] = {
        { 0, {} }, { -1, {} }, { 1, { "select 0" } }, { 2, { "select 1" } },
        { 3, {} }, { 4, {} }, // user rows report their own clicks
        { 9000, { "save" } },
    };

    for (const auto& c : cases)
    {
        events.clear();
        strip.handlePresetMenuResult (c.result, 2);
        EXPECT_EQ (events, c.fired) << c.result;
    }

    strip.onPresetSelected = nullptr;
    strip.onSaveRequested = nullptr;
    events.clear();
    strip.handlePresetMenuResult (1, 2);
    strip.handlePresetMenuResult (9000, 2);
    // Null callbacks are skipped, not called.
    EXPECT_TRUE (events.empty());
}

// The menu copy outlives the strip. The rows' callbacks reach the strip while it exists and do
// nothing once it is destroyed.
TEST_F (MenuFixture, UserRowsCallTheStripOnlyWhileItExists)
{
    std::vector<juce::String> fired;
    juce::PopupMenu menu;
    {
        auto owner = std::make_unique<BottomStrip>();
        owner->getPresetNames = [] { return juce::StringArray { "F", "U" }; };
        owner->getNumFactoryPresets = [] { return 1; };
        owner->onPresetSelected = [&fired] (int i) { fired.push_back ("select " + juce::String (i)); };
        owner->onDeleteUserPreset = [&fired] (int i) { fired.push_back ("delete " + juce::String (i)); };
        // PopupMenu items hold their custom components by reference count, so this copy keeps the
        // rows alive after the strip has gone.
        menu = owner->buildPresetMenu().menu;

        juce::PopupMenu::MenuItemIterator it (menu);
        BottomStrip::UserPresetMenuItem* row = nullptr;
        // Stops at the first user row; with names F and U and one factory preset, that is "U" at
        // index 1.
        while (it.next() && row == nullptr)
            row = dynamic_cast<BottomStrip::UserPresetMenuItem*> (it.getItem().customComponent.get());
        ASSERT_NE (row, nullptr);
        // Not triggered automatically, so a click on the row acts through the row's own callbacks
        // rather than the menu's result.
        EXPECT_FALSE (row->isTriggeredAutomatically());

        row->onSelect (row->index);
        row->onDelete (row->index);
        EXPECT_EQ (fired, (std::vector<juce::String> { "select 1", "delete 1" }));

        // Destroys the strip while the row still lives in the menu copy.
        owner.reset();
        row->onSelect (row->index);
        row->onDelete (row->index);
    }
    // The two calls made after the reset added nothing.
    EXPECT_EQ (fired.size(), 2u);
}

//==============================================================================
TEST (UserPresetRow, IdealSizeFollowsTheNameWidth)
{
    // The ideal width is the name's width + 70, at least 220 and at most 420 (350 + 70), and the
    // height is 30. The two ASSERTs keep the 30-M name inside the linear range, so that case
    // really tests the sum.
    juce::SharedResourcePointer<qn::fonts::Holder> fonts;
    const auto font = qn::fonts::get (qn::fonts::Face::mono, 12.0f);
    const auto middle = juce::String::repeatedString ("M", 30);
    // Rounded up, which the expectation requires the row to match.
    const int middleWidth = (int) std::ceil (qn::fonts::textWidth (font, middle));
    ASSERT_GT (middleWidth, 150);
    ASSERT_LT (middleWidth, 350);

    const struct
    {
        juce::String name;
        int width;
    } cases[] = { { "Mine", 220 },
                  { middle, middleWidth + 70 },
                  { juce::String::repeatedString ("M", 200), 420 } }; // never wider than 350 + 70

    for (const auto& c : cases)
    {
        qn::UserPresetMenuItem row (c.name, 4, false, accent, {}, {});
        int w = 0, h = 0;
        row.getIdealSize (w, h);
        EXPECT_EQ (juce::Point<int> (w, h), juce::Point<int> (c.width, 30)) << c.name.length();
    }
}

TEST (UserPresetRow, HighlightAndDeleteZonePainting)
{
    qn::UserPresetMenuItem row ("My Preset", 4, true, accent, {}, {});
    row.setSize (220, 30);
    // The delete zone is the last 26 px of the row (from x 194). The 12×16 icon sits 7 px into it,
    // at x 201, y 7.
    const juce::Rectangle<int> icon (220 - 26 + 7, 7, 12, 16);
    const juce::Rectangle<int> nameArea (12, 0, 150, 30);
    const juce::Colour background (StripTheme::background);
    const juce::Colour red (StripTheme::destructive);

    // Idle: no fill, light text, muted icon.
    auto idle = qntest::snapshot (row);
    EXPECT_EQ (qntest::pixel (idle, 2, 2).getAlpha(), 0);
    EXPECT_GT (qntest::countPixelsNear (idle, nameArea, juce::Colour (StripTheme::textPrimary), 40), 0);
    EXPECT_GT (qntest::countPixelsNear (idle, icon, juce::Colour (StripTheme::textMuted), 20), 0);

    // Highlighted: accent fill, dark text and icon.
    row.setHighlighted (true);
    auto highlighted = qntest::snapshot (row);
    EXPECT_EQ (qntest::pixel (highlighted, 2, 2), accent);
    EXPECT_GT (qntest::countPixelsNear (highlighted, nameArea, background, 40), 0);
    EXPECT_GT (qntest::countPixelsNear (highlighted, icon, background, 40), 0);

    // Hovering the delete zone of the highlighted row removes the fill and turns the icon red.
    row.mouseMove (qntest::mouseEventAt (row, { 220 - 26, 15 }));
    EXPECT_TRUE (row.overDelete);
    auto overDelete = qntest::snapshot (row);
    EXPECT_EQ (qntest::pixel (overDelete, 2, 2).getAlpha(), 0);
    EXPECT_GT (qntest::countPixelsNear (overDelete, icon, red, 20), 0);
    EXPECT_EQ (qntest::countPixelsNear (overDelete, nameArea, accent, 60), 0);

    row.mouseMove (qntest::mouseEventAt (row, { 220 - 27, 15 }));
    EXPECT_FALSE (row.overDelete);
    // 219 is still inside the zone, so only the exit clears the flag.
    row.mouseMove (qntest::mouseEventAt (row, { 219, 15 }));
    row.mouseExit (qntest::mouseEventAt (row, { 230, 15 }));
    EXPECT_FALSE (row.overDelete);

    qntest::saveArtefact (highlighted, "menu_row_highlighted.png");
    // Placed over a background first, because the over-delete state leaves the row transparent.
    qntest::saveArtefact (qntest::overBackground (overDelete, background), "menu_row_over_delete.png");
}

TEST (UserPresetRow, LongNameIsCutBeforeTheTickAndTheDeleteZone)
{
    qn::UserPresetMenuItem row (juce::String::repeatedString ("Long name ", 10), 4, true, accent, {}, {});
    row.setSize (260, 30);
    auto shot = qntest::snapshot (row);
    const juce::Colour text (StripTheme::textPrimary);
    // Name area ends at 12 + 260 - 26 - 24 = 222; the tick's box ends at 12 + 206 = 218.
    EXPECT_GT (qntest::countPixelsNear (shot, { 200, 0, 18, 30 }, text, 80), 0);
    // No name text may reach the space between the name area and the delete zone.
    EXPECT_EQ (qntest::countPixelsNear (shot, { 222, 0, 12, 30 }, text, 80), 0);
    qntest::saveArtefact (qntest::overBackground (shot, juce::Colour (StripTheme::background)), "menu_row_long.png");
}

//==============================================================================
TEST (DarkMenuLook, SizesAndColours)
{
    // The default accent, a 1-px border, and a header colour that scales RGB by 0xBC/0xFF (about
    // 0.74) while keeping the alpha. For example, 0xE4 = 228 × 0.74 ≈ 168 = 0xA8, and 0x80 alpha
    // stays 0x80.
    qn::DarkMenuLNF lnf;
    EXPECT_EQ (lnf.accentColour, juce::Colour (0xFFC8A96E));
    EXPECT_EQ (lnf.getPopupMenuBorderSize(), 1);
    EXPECT_EQ (qn::DarkMenuLNF::sectionHeaderColour (accent), juce::Colour (0xFFA86F24));
    EXPECT_EQ (qn::DarkMenuLNF::sectionHeaderColour (juce::Colour (0x80FFFFFF)), juce::Colour (0x80BCBCBC));

    int w = 0, h = 0;
    lnf.getIdealPopupMenuItemSize ("anything", true, 99, w, h);
    // A separator asks for height 8; the width is never below 200.
    EXPECT_EQ (juce::Point<int> (w, h), juce::Point<int> (200, 8));
    lnf.getIdealPopupMenuItemSize ("Clean", false, 99, w, h);
    EXPECT_EQ (juce::Point<int> (w, h), juce::Point<int> (200, 30));
    lnf.getIdealPopupMenuItemSize (juce::String::repeatedString ("W", 200), false, 99, w, h);
    // A normal item is 30 high, and a very long text is capped at width 420.
    EXPECT_EQ (juce::Point<int> (w, h), juce::Point<int> (420, 30));
}

TEST (DarkMenuLook, ItemDrawing)
{
    qn::DarkMenuLNF lnf;
    lnf.accentColour = accent;
    const juce::Rectangle<int> area (0, 0, 200, 30);

    // Paints one item over a background-filled image, so whatever the item leaves unpainted reads
    // as background.
    auto draw = [&] (bool separator, bool active, bool highlighted, bool ticked)
    {
        juce::Image image (juce::Image::ARGB, 200, 30, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colour (StripTheme::background));
        lnf.drawPopupMenuItem (g, area, separator, active, highlighted, ticked, false, "Warm Tape", {}, nullptr, nullptr);
        return image;
    };

    const auto separator = draw (true, true, false, false);
    // The separator spans x 8..191 on the middle row, and nothing is drawn at 7 or 192.
    EXPECT_EQ (qntest::pixel (separator, 8, 15), juce::Colour (StripTheme::separator));
    EXPECT_EQ (qntest::pixel (separator, 191, 15), juce::Colour (StripTheme::separator));
    EXPECT_EQ (qntest::pixel (separator, 192, 15), juce::Colour (StripTheme::background));
    EXPECT_EQ (qntest::pixel (separator, 7, 15), juce::Colour (StripTheme::background));

    const auto highlighted = draw (false, true, true, true);
    EXPECT_EQ (qntest::pixel (highlighted, 1, 1), accent);
    // The tick is drawn in the background colour over the accent fill, within x 170..188.
    EXPECT_GT (qntest::countPixelsToward (highlighted, { 170, 0, 18, 30 }, accent, juce::Colour (StripTheme::background)), 2) << "tick";

    const auto inactive = draw (false, false, true, false);
    // An inactive item is never filled, even when highlighted. Its text is muted, and no tick is
    // drawn.
    EXPECT_EQ (qntest::pixel (inactive, 1, 1), juce::Colour (StripTheme::background)) << "inactive items never fill";
    EXPECT_GT (qntest::countPixelsNear (inactive, { 12, 0, 100, 30 }, juce::Colour (StripTheme::textMuted), 10), 0);
    EXPECT_EQ (qntest::countPixelsNear (inactive, { 170, 0, 30, 30 }, juce::Colour (StripTheme::textMuted), 60), 0) << "no tick";
}

//==============================================================================
namespace
{
// The menu's rows as shown on the desktop.
std::vector<qn::UserPresetMenuItem*> visibleUserRows()
{
    // Open menus are separate desktop windows, so every desktop component is walked recursively
    // and only rows actually showing are collected.
    std::vector<qn::UserPresetMenuItem*> rows;
    auto& desktop = juce::Desktop::getInstance();

    std::function<void (juce::Component&)> walk = [&] (juce::Component& c)
    {
        if (auto* row = dynamic_cast<qn::UserPresetMenuItem*> (&c); row != nullptr && row->isShowing())
            rows.push_back (row);

        for (auto* child : c.getChildren())
            walk (*child);
    };

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        walk (*desktop.getComponent (i));

    return rows;
}

// Searches from the last desktop component backward for a showing window that contains the first
// visible row.
juce::Component* visibleMenuWindow()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* c = desktop.getComponent (i); c->isShowing() && ! visibleUserRows().empty()
                                                 && c->isParentOf (visibleUserRows().front()))
            return c;
    return nullptr;
}
} // namespace

// With current index 2 ("Mine"), the second row is "Yours" at index 3. Releasing on its name
// selects it and releasing in the delete zone deletes it. Each must fire exactly once, and the
// menu must close.
TEST_F (MenuFixture, ClickingAUserRowActsOnceAndClosesTheMenu)
{
    QN_REQUIRE_DISPLAY();
    setPresets ({ "Clean", "Warm Tape", "Mine", "Yours" }, 2, 2);
    strip.setTopLeftPosition (40, 400);
    strip.addToDesktop (0);
    strip.setVisible (true);

    const struct
    {
        bool onTrashCan;
        std::vector<juce::String> fired;
    } cases[] = { { false, { "select 3" } }, { true, { "delete 3" } } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.onTrashCan ? "trash can" : "name");
        events.clear();
        // The menu shows within the click; no message loop runs before the row is clicked, since a
        // menu closes by itself when another program on the display takes the focus.
        strip.mouseDown (qntest::mouseEventAt (strip, { 30, 16 }));
        auto rows = visibleUserRows();
        ASSERT_EQ (rows.size(), 2u);

        if (! c.onTrashCan)
        {
            // A picture of the open menu to look at.
            if (auto* window = visibleMenuWindow())
                qntest::saveArtefact (qntest::snapshot (*window), "menu_open.png");
        }

        auto* row = rows[1];
        EXPECT_EQ (row->index, 3);
        // Ten pixels from the right edge lies inside the 26-px delete zone; x 20 is on the name.
        const int x = c.onTrashCan ? row->getWidth() - 10 : 20;
        // The release goes straight to the row, not through the peer.
        row->mouseUp (qntest::mouseEventAt (*row, { x, 15 }));

        // The menu closes, and its result handler adds nothing for a user row.
        qntest::pumpMessagesUntil ([] { return visibleUserRows().empty(); });
        qntest::pumpMessages (50);
        EXPECT_TRUE (visibleUserRows().empty());
        // Returns false because no menu was left open to dismiss.
        EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
        EXPECT_EQ (events, c.fired);
    }
}

// Destroying the strip while its menu is open must close the menu without selecting anything.
TEST_F (MenuFixture, DeletingTheStripClosesItsMenu)
{
    QN_REQUIRE_DISPLAY();
    auto owner = std::make_unique<BottomStrip>();
    owner->setSize (511, 32);
    owner->getPresetNames = [] { return juce::StringArray { "A", "U" }; };
    owner->getNumFactoryPresets = [] { return 1; };
    int selected = 0;
    owner->onPresetSelected = [&selected] (int) { ++selected; };
    owner->addToDesktop (0);
    owner->setVisible (true);

    owner->showPresetMenu();
    // The menu is already showing right after the call, without a message loop.
    ASSERT_FALSE (visibleUserRows().empty());

    owner.reset();
    // Gives a late selection a chance to arrive; none may come.
    qntest::pumpMessages (100);
    EXPECT_TRUE (visibleUserRows().empty());
    EXPECT_EQ (selected, 0);
}
