// The bottom strip: layout at the editor's widths, what each click fires, and what it paints.

#include "QnTestHelpers.h"
#include "qn/BottomStrip.h"
#include "qn/Fonts.h"
#include "qn/StripTheme.h"

#include <cmath>

using qn::BottomStrip;
using qn::StripTheme;

namespace
{
const juce::Colour accent (0xFFE49631);
const juce::Colour background (StripTheme::background);

// A strip configured as the editor configures it, recording every callback.
struct StripFixture : public ::testing::Test
{
    std::unique_ptr<BottomStrip> strip = std::make_unique<BottomStrip>();
    std::vector<juce::String> events;

    // Every fixture test starts from the 511-pixel layout. In that layout SAVE spans x 252 to 291,
    // A/B 314 to 345, INIT 354 to 387, the S, M and L buttons start at 410, 434 and 458, and help
    // sits at 485 to 502.
    void SetUp() override { configure (511); }

    // Tests can call this again to re-lay the strip at another width. It reassigns every label and
    // callback, so the new state never depends on the old one.
    void configure (int width, int height = 32)
    {
        auto& s = *strip;
        s.accentColour = accent;
        s.productLabel = "KELVANE";
        s.versionLabel = "v1.0.0";
        s.presetLabel = "Warm Tape";
        s.getMenuLookAndFeel().accentColour = accent;
        // Four decimals make each size readable in the event log: 0.3375 logs "scale 0.3375" and
        // 0.45 logs "scale 0.4500".
        s.onScaleSelected = [this] (float v) { events.push_back ("scale " + juce::String (v, 4)); };
        s.onSaveRequested = [this] { events.push_back ("save"); };
        s.onToggleAB = [this] { events.push_back ("ab"); };
        s.onInitRequested = [this] { events.push_back ("init"); };
        s.onHelpClicked = [this] { events.push_back ("help"); };
        s.onTourBack = [this] { events.push_back ("back"); };
        s.onTourNext = [this] { events.push_back ("next"); };
        // Logs "menu" so tests can tell whether the preset menu was built. The first four names
        // count as factory presets, and index 1 is "Warm Tape", which matches presetLabel.
        s.getPresetNames = [this]
        {
            events.push_back ("menu");
            return juce::StringArray { "Clean", "Warm Tape", "Hot Drive", "Lo-Fi", "My Mix" };
        };
        s.getNumFactoryPresets = [] { return 4; };
        s.getCurrentPresetIndex = [] { return 1; };
        s.setSize (width, height);
    }

    // Clicks and lets posted calls run; returns what fired.
    std::vector<juce::String> click (int x, int y)
    {
        // Clearing first makes the result hold only what this one click fired.
        events.clear();
        // Only mouseDown is sent. The size buttons post their callbacks, so the queue has to be
        // pumped before the log is read.
        strip->mouseDown (qntest::mouseEventAt (*strip, { x, y }));
        qntest::pumpMessages (30);
        return events;
    }
};

// Finds `text` as the strip draws it (vertically centred in the full height, left- or right-aligned
// so that glyphs keep their sub-pixel phase) and returns the x of a text box as wide as the text
// at which it matches, or -1. Matched pixel for pixel below the accent line of row 0.
int findText (const juce::Image& shot, const juce::String& text, const juce::Font& font, juce::Colour colour,
              juce::Justification justification = juce::Justification::centredLeft)
{
    // The three background columns on each side make a match also require empty pixels right
    // beside the text.
    const int margin = 3;
    // Rounded up plus two pixels of slack. A measured width of 53.4 gives a 56-pixel text box and
    // a 62-pixel template.
    const int textW = (int) std::ceil (qn::fonts::textWidth (font, text)) + 2;
    const int h = shot.getHeight();
    // The template is as tall as the snapshot, so drawText centres the text vertically just as the
    // strip does.
    juce::Image templ (juce::Image::ARGB, textW + 2 * margin, h, true);
    {
        juce::Graphics g (templ);
        g.fillAll (background);
        g.setColour (colour);
        g.setFont (font);
        // Ellipses are off, so the template always holds the whole string. A name the strip
        // truncated therefore finds no match.
        g.drawText (text, margin, 0, textW, h, justification, false);
    }

    // The template's margins may hang over the snapshot's edges; only the overlap is compared.
    for (int x0 = -margin; x0 + textW + margin <= shot.getWidth() + margin; ++x0)
    {
        bool same = true;
        // Only template columns that fall inside the snapshot are compared. This lets text drawn
        // flush against either edge still match.
        const int firstColumn = std::max (0, -x0);
        const int endColumn = std::min (templ.getWidth(), shot.getWidth() - x0);

        // Row 0 is skipped because the accent line across the top would differ from the plain
        // template background.
        for (int y = 1; y < h && same; ++y)
            for (int x = firstColumn; x < endColumn && same; ++x)
                same = shot.getPixelAt (x0 + x, y) == templ.getPixelAt (x, y);

        // The first match from the left wins. The x returned is the text box's left edge, not the
        // template's.
        if (same)
            return x0 + margin;
    }

    return -1;
}

juce::Font mono (float h) { return qn::fonts::get (qn::fonts::Face::mono, h); }
} // namespace

//==============================================================================
TEST (BottomStripLayout, ZonesAtStripWidths)
{
    const struct
    {
        // P is z.nameWidthParameter. L is the x of the S button, with M and L following at
        // 24-pixel steps.
        int width, p, shift, nameWidth, caretX, saveX, separator1X, abX, initX, separator2X, l;
    } cases[] = {
        // width  P    shift name caret save sep1  A/B  INIT sep2    L
        { 0,      60,  222,  0,   10,  -150, -98, -88, -48,  -2,     8 },
        { 100,    60,  206,  0,   10,  -134, -82, -72, -32,  14,    24 },
        { 300,    60,    6, 40,   50,    66, 118, 128, 168, 214,   224 },
        { 383,   141,    4, 123, 133,   149, 201, 211, 251, 297,   307 },
        { 482,   240,    4, 222, 232,   248, 300, 310, 350, 396,   406 },
        { 511,   240,    0, 226, 236,   252, 304, 314, 354, 400,   410 },
        { 681,   240,    0, 226, 236,   252, 304, 314, 354, 400,   410 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        BottomStrip strip;
        strip.setSize (c.width, 32);
        const auto& z = strip.getZones();
        // The 18-pixel button row is centred in 32 pixels: (32 − 18) / 2 = 7.
        const int cy = 7;

        EXPECT_EQ (z.nameWidthParameter, c.p);
        EXPECT_EQ (z.shift, c.shift);
        EXPECT_EQ (z.name, juce::Rectangle<int> (8, 0, c.nameWidth, 32));
        EXPECT_EQ (z.caret, juce::Rectangle<int> (c.caretX, 0, 12, 32));
        EXPECT_EQ (z.save, juce::Rectangle<int> (c.saveX, cy, 40, 18));
        EXPECT_EQ (z.separator1X, c.separator1X);
        EXPECT_EQ (z.ab, juce::Rectangle<int> (c.abX, cy, 32, 18));
        EXPECT_EQ (z.init, juce::Rectangle<int> (c.initX, cy, 34, 18));
        EXPECT_EQ (z.separator2X, c.separator2X);
        EXPECT_EQ (z.sButton, juce::Rectangle<int> (c.l, cy, 20, 18));
        EXPECT_EQ (z.mButton, juce::Rectangle<int> (c.l + 24, cy, 20, 18));
        EXPECT_EQ (z.lButton, juce::Rectangle<int> (c.l + 48, cy, 20, 18));
        // Each hit area is its button widened by 2 pixels on each side and stretched to the full
        // height. That is why clicks at y 1 or y 30 still pick a size.
        EXPECT_EQ (z.sHit, juce::Rectangle<int> (c.l - 2, 0, 24, 32));
        EXPECT_EQ (z.mHit, juce::Rectangle<int> (c.l + 22, 0, 24, 32));
        EXPECT_EQ (z.lHit, juce::Rectangle<int> (c.l + 46, 0, 24, 32));
        // The help and tour buttons keep their place at the right edge.
        EXPECT_EQ (z.help, juce::Rectangle<int> (c.width - 26, cy, 18, 18));
        EXPECT_EQ (z.tourNext, juce::Rectangle<int> (c.width - 58, cy, 24, 18));
        EXPECT_EQ (z.tourBack, juce::Rectangle<int> (c.width - 86, cy, 24, 18));
    }
}

// The half is truncated toward zero, not floored. Height 33 gives 15 / 2 = 7, and height 5 gives
// −13 / 2 = −6 rather than −7.
TEST (BottomStripLayout, ButtonRowIsCentredWithTruncatingHalf)
{
    BottomStrip strip;
    for (auto [height, cy] : { std::pair { 32, 7 }, { 33, 7 }, { 18, 0 }, { 12, -3 }, { 5, -6 } })
    {
        strip.setSize (511, height);
        EXPECT_EQ (strip.getZones().save.getY(), cy) << height;
    }
}

//==============================================================================
TEST_F (StripFixture, ClicksOnThePresetControls)
{
    // Coordinates follow the 511 layout. x 420, 444 and 468 fall in the S, M and L hit areas,
    // which map to 0.3375, 0.45 and 0.6.
    const struct
    {
        int x, y;
        bool modified;
        std::vector<juce::String> fired;
    } cases[] = {
        { 270, 16, false, {} },            // SAVE hidden: neither saves nor opens the menu
        { 270, 16, true, { "save" } },
        { 253, 7, true, { "save" } },      // SAVE's top-left pixel
        { 330, 16, false, { "ab" } },
        { 370, 16, true, { "init" } },
        { 300, 16, true, {} },             // between SAVE and A/B
        { 370, 3, true, {} },              // above INIT
        { 420, 16, false, { "scale 0.3375" } },
        { 444, 30, false, { "scale 0.4500" } },
        { 468, 1, false, { "scale 0.6000" } },
        { 494, 16, false, {} },            // the help button's place, help disabled
        { 505, 16, false, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.x) + "," + juce::String (c.y));
        // SAVE only answers while the preset is modified, so each case sets the flag before its
        // click.
        strip->presetModified = c.modified;
        EXPECT_EQ (click (c.x, c.y), c.fired);
    }
}

TEST_F (StripFixture, SizeButtonsFireAsynchronouslyEvenForTheCurrentScale)
{
    // 0.45 is M's own scale. Clicking M must still report it rather than skip it as unchanged.
    strip->currentScale = 0.45f;
    strip->mouseDown (qntest::mouseEventAt (*strip, { 444, 16 }));
    // An empty log right after mouseDown shows the size callback was posted to the message queue,
    // not called directly.
    EXPECT_TRUE (events.empty()) << "must not fire inside the mouse handler";

    qntest::pumpMessagesUntil ([this] { return ! events.empty(); });
    EXPECT_EQ (events, std::vector<juce::String> { "scale 0.4500" });

    // A strip deleted before the posted call runs drops it.
    events.clear();
    strip->mouseDown (qntest::mouseEventAt (*strip, { 468, 16 }));
    // The strip is deleted while L's call is still queued. Pumping afterwards must fire nothing.
    strip.reset();
    qntest::pumpMessages (50);
    EXPECT_TRUE (events.empty());
}

TEST_F (StripFixture, EmptyCallbacksIgnoreClicks)
{
    // This strip has no callbacks assigned, yet SAVE, help and the preset flag are all enabled.
    BottomStrip bare;
    bare.setSize (511, 32);
    bare.presetModified = true;
    bare.helpEnabled = true;

    // The points hit SAVE, A/B, INIT, M, help and the name area.
    for (auto p : { juce::Point<int> { 270, 16 }, { 330, 16 }, { 370, 16 }, { 444, 16 }, { 494, 16 }, { 20, 16 } })
        bare.mouseDown (qntest::mouseEventAt (bare, p));

    qntest::pumpMessages (30);
    // Reaching this line is the whole check: the test fails only if a click or a posted call
    // crashes or throws.
    SUCCEED();
}

TEST_F (StripFixture, NameAreaNeedsBothMenuCallbacks)
{
    // Without onPresetSelected the name area does nothing: the menu is not even built.
    strip->onPresetSelected = nullptr;
    // An empty log means getPresetNames was never called, so no menu was built, even at the
    // strip's outer corners.
    EXPECT_TRUE (click (20, 16).empty());
    EXPECT_TRUE (click (2, 30).empty());
}

TEST_F (StripFixture, NameAreaOpensTheMenu)
{
    QN_REQUIRE_DISPLAY();
    strip->onPresetSelected = [this] (int i) { events.push_back ("preset " + juce::String (i)); };
    // The strip is put on the desktop and shown before the clicks, since these clicks are expected
    // to open a real popup menu from it.
    strip->addToDesktop (0);
    strip->setVisible (true);

    // Left of SAVE at any height, the 8 pixels before the name included. The menu window exists
    // as soon as the click returns; it is checked before the message loop runs, because a menu
    // closes by itself when another program on the display takes the focus.
    for (auto p : { juce::Point<int> { 20, 16 }, { 2, 1 }, { 251, 30 } })
    {
        events.clear();
        strip->mouseDown (qntest::mouseEventAt (*strip, p));
        // Only "menu" is logged. Opening the menu does not select anything, so onPresetSelected
        // stays silent.
        EXPECT_EQ (events, std::vector<juce::String> { "menu" });
        // dismissAllActiveMenus returns true only if it closed at least one open menu.
        EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "no menu was open";
        qntest::pumpMessages (30);
    }
}

// With the tour active at 511, back sits at 425 to 448, next at 453 to 476 and help at 485 to 502.
TEST_F (StripFixture, TourBarModeOnlyAnswersHelpBackNextAndSizes)
{
    strip->helpEnabled = true;
    strip->tourActive = true;
    strip->presetModified = true;
    strip->onPresetSelected = [this] (int i) { events.push_back ("preset " + juce::String (i)); };

    const struct
    {
        int x, y;
        std::vector<juce::String> fired;
    } cases[] = {
        { 270, 16, {} }, { 330, 16, {} }, { 370, 16, {} }, { 20, 16, {} }, // preset controls are gone
        { 494, 16, { "help" } }, { 482, 4, { "help" } },                    // help, 3 pixels around it too
        { 437, 16, { "back" } }, { 423, 16, { "back" } },
        { 465, 16, { "next" } }, { 479, 26, { "next" } },
        { 410, 16, { "scale 0.3375" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.x) + "," + juce::String (c.y));
        EXPECT_EQ (click (c.x, c.y), c.fired);
    }
}

TEST_F (StripFixture, HelpIsIgnoredAtTheSmallestScale)
{
    strip->helpEnabled = true;
    strip->presetModified = true;

    // At the middle scale, help and SAVE both answer.
    strip->currentScale = 0.45f;
    EXPECT_EQ (click (494, 16), std::vector<juce::String> { "help" });
    EXPECT_EQ (click (270, 16), std::vector<juce::String> { "save" });

    // At 0.3375 there is no help button and the tour bar cannot show.
    strip->currentScale = 0.3375f;
    // tourActive is set here to show that the smallest scale overrides it: help stays silent while
    // SAVE still fires.
    strip->tourActive = true;
    EXPECT_TRUE (click (494, 16).empty());
    EXPECT_EQ (click (270, 16), std::vector<juce::String> { "save" });
}

//==============================================================================
TEST_F (StripFixture, PaintsNameSaveAndAccentLineByModifiedState)
{
    const auto& z = strip->getZones();

    strip->presetModified = false;
    auto clean = qntest::snapshot (*strip);
    // The top row at x 100 is the accent line, drawn at alpha 0x99 over the background and allowed
    // a colour distance of 3.
    EXPECT_LE (qntest::colourDistance (qntest::pixel (clean, 100, 0), background.overlaidWith (accent.withAlpha ((juce::uint8) 0x99))), 3);
    EXPECT_EQ (qntest::countPixelsOtherThan (clean, z.save, background), 0) << "SAVE must not show";
    // When clean, the name is drawn in the primary text colour at x 8, the left edge of the name
    // zone.
    EXPECT_EQ (findText (clean, "Warm Tape", mono (12.0f), juce::Colour (StripTheme::textPrimary)), 8);
    // No pixel in the name zone below the accent line leans 30% or more toward the accent.
    EXPECT_EQ (qntest::countPixelsToward (clean, z.name.withTrimmedTop (1), background, accent, 0.3f), 0);

    strip->presetModified = true;
    auto modified = qntest::snapshot (*strip);
    // When modified, the name gains " *" and is drawn in the accent at the same x.
    EXPECT_EQ (findText (modified, "Warm Tape *", mono (12.0f), accent), 8);
    EXPECT_EQ (qntest::countPixelsToward (modified, z.name.withTrimmedTop (1), background, juce::Colour (StripTheme::textPrimary), 0.3f), 0);
    // SAVE's outline is drawn in the exact accent on its top, left and right edges.
    EXPECT_EQ (qntest::pixel (modified, z.save.getCentreX(), z.save.getY()), accent);
    EXPECT_EQ (qntest::pixel (modified, z.save.getX(), z.save.getCentreY()), accent);
    EXPECT_EQ (qntest::pixel (modified, z.save.getRight() - 1, z.save.getCentreY()), accent);
    EXPECT_GT (qntest::countPixelsToward (modified, z.save.reduced (2), background, accent), 4) << "SAVE label";
}

TEST_F (StripFixture, LongNamesEndInAnEllipsisInsideTheNameZone)
{
    strip->presetLabel = "An Extremely Long Preset Name That Cannot Fit";
    strip->presetModified = true;
    const auto& z = strip->getZones();
    auto shot = qntest::snapshot (*strip);

    // The gap between the name zone's right edge and the caret holds no accent-like pixels, so the
    // truncated text stays inside its zone.
    EXPECT_EQ (qntest::countPixelsNear (shot, { z.name.getRight(), 1, z.caret.getX() - z.name.getRight(), 31 }, accent, 150), 0);
    // The last 20 columns of the name zone do hold accent pixels, which is where the ellipsis and
    // text end.
    EXPECT_GT (qntest::countPixelsNear (shot, { z.name.getRight() - 20, 1, 20, 31 }, accent, 150), 0);
    EXPECT_EQ (findText (shot, strip->presetLabel + " *", mono (12.0f), accent), -1);
}

TEST_F (StripFixture, ActiveSlotLetterIsInTheAccent)
{
    const auto& ab = strip->getZones().ab;
    // The letter boxes are 14 pixels wide, one at each end of A/B, inside its 1-pixel border.
    const juce::Rectangle<int> letterA (ab.getX() + 1, ab.getY() + 1, 14, ab.getHeight() - 2);
    const juce::Rectangle<int> letterB (ab.getRight() - 15, ab.getY() + 1, 14, ab.getHeight() - 2);
    const juce::Colour muted (StripTheme::textMuted);

    for (bool slotA : { true, false })
    {
        SCOPED_TRACE (slotA ? "A active" : "B active");
        strip->slotAActive = slotA;
        auto shot = qntest::snapshot (*strip);

        // The top border stays in the accent whichever slot is active.
        EXPECT_EQ (qntest::pixel (shot, ab.getCentreX(), ab.getY()), accent);
        EXPECT_GT (qntest::countPixelsToward (shot, slotA ? letterA : letterB, background, accent), 4);
        EXPECT_EQ (qntest::countPixelsToward (shot, slotA ? letterB : letterA, background, accent, 0.2f), 0);
        EXPECT_GT (qntest::countPixelsToward (shot, slotA ? letterB : letterA, background, muted), 4);
    }
}

TEST_F (StripFixture, OnlyTheSelectedSizeButtonIsOutlined)
{
    const auto& z = strip->getZones();
    const juce::Rectangle<int> buttons[] = { z.sButton, z.mButton, z.lButton };
    // The order matches the buttons: S, M, L.
    const float scales[] = { 0.3375f, 0.45f, 0.6f };

    for (int selected = 0; selected < 3; ++selected)
    {
        strip->currentScale = scales[selected];
        auto shot = qntest::snapshot (*strip);

        for (int b = 0; b < 3; ++b)
        {
            SCOPED_TRACE (juce::String (selected) + " " + juce::String (b));
            // Sampled 2 pixels in from the corner, on the top edge, where only the selected button
            // draws an outline.
            const auto top = qntest::pixel (shot, buttons[b].getX() + 2, buttons[b].getY());
            EXPECT_EQ (top, b == selected ? accent : background);
            const int accentPixels = qntest::countPixelsToward (shot, buttons[b].reduced (1), background, accent, 0.3f);
            EXPECT_EQ (accentPixels > 0, b == selected);
        }
    }
}

TEST_F (StripFixture, SeparatorsNeedThirteenPixelsOfHeight)
{
    const juce::Colour separator (StripTheme::separator);

    auto tall = qntest::snapshot (*strip);
    const int x = strip->getZones().separator1X;
    // At height 32 each separator covers 20 pixels, rows 6 to 25.
    EXPECT_EQ (qntest::countPixelsNear (tall, { x, 0, 1, 32 }, separator, 0), 20); // rows 6 to 25
    EXPECT_EQ (qntest::countPixelsNear (tall, { strip->getZones().separator2X, 0, 1, 32 }, separator, 0), 20);

    strip->setSize (511, 12);
    auto low = qntest::snapshot (*strip);
    // At height 12 no separator is drawn, while a height of 13 draws exactly one pixel.
    EXPECT_EQ (qntest::countPixelsNear (low, { x, 0, 1, 12 }, separator, 0), 0);

    strip->setSize (511, 13);
    auto thirteen = qntest::snapshot (*strip);
    EXPECT_EQ (qntest::countPixelsNear (thirteen, { x, 0, 1, 13 }, separator, 0), 1);
}

TEST_F (StripFixture, BrandingDependsOnTheRoomLeft)
{
    const auto font = qn::fonts::get (qn::fonts::Face::mono, 9.0f);
    const juce::Colour muted (StripTheme::textMuted);

    // 511: 21 pixels after the size buttons, too few even for the version.
    auto narrow = qntest::snapshot (*strip);
    const auto right = juce::Justification::centredRight;
    EXPECT_EQ (findText (narrow, "v1.0.0", font, muted, right), -1);

    // 681: product word and version.
    configure (681);
    auto medium = qntest::snapshot (*strip);
    // 478 is the right edge of the L button (410 + 48 + 20), so the product word has to sit right
    // of the size buttons.
    EXPECT_GT (findText (medium, "KELVANE", font, accent), 478);
    EXPECT_GT (findText (medium, "v1.0.0", font, muted, right), 600);
    // At 681 the maker's name does not fit and is not drawn.
    EXPECT_EQ (findText (medium, "QUENDRY AUDIO", font, muted), -1);

    // Wide: the maker's name too.
    configure (800);
    auto wide = qntest::snapshot (*strip);
    const int maker = findText (wide, "QUENDRY AUDIO", font, muted);
    const int product = findText (wide, "KELVANE", font, accent);
    EXPECT_GT (maker, 478);
    // Left to right, the order is maker, product, version.
    EXPECT_GT (product, maker);
    EXPECT_GT (findText (wide, "v1.0.0", font, muted, right), product);
}

TEST_F (StripFixture, TourBarShowsTheStepAndDisablesBackOnTheFirstStep)
{
    configure (681);
    strip->helpEnabled = true;
    strip->tourActive = true;
    strip->tourStep = 0;
    strip->tourStepCount = 5;
    strip->tourTitle = "Input gain";
    const auto& z = strip->getZones();
    // Enabled tour buttons and help are drawn in the accent after readableOnDark has adjusted it
    // for the dark strip.
    const auto readable = StripTheme::readableOnDark (accent);
    const auto font = mono (10.0f).withExtraKerningFactor (0.12f);
    const juce::Colour muted (StripTheme::textMuted);

    auto shot = qntest::snapshot (*strip);
    // The step is shown one-based: tourStep 0 reads "1/5".
    EXPECT_GT (findText (shot, "1/5", font, muted), 0);
    EXPECT_EQ (findText (shot, "0/5", font, muted), -1);
    EXPECT_EQ (findText (shot, "GUIDE", font, muted), 12);
    EXPECT_GT (findText (shot, "Input gain", font, juce::Colour (StripTheme::textPrimary)), 12);

    // On the first step back is disabled and drawn in the separator colour, while next and help
    // use the readable accent.
    EXPECT_EQ (qntest::pixel (shot, z.tourBack.getCentreX(), z.tourBack.getY()), juce::Colour (StripTheme::separator));
    EXPECT_EQ (qntest::pixel (shot, z.tourNext.getCentreX(), z.tourNext.getY()), readable);
    EXPECT_EQ (qntest::pixel (shot, z.help.getCentreX(), z.help.getY()), readable);
    // The preset controls are not drawn.
    EXPECT_EQ (findText (shot, "INIT", mono (10.0f), muted), -1);
    qntest::saveArtefact (shot, "strip_tour_681.png");

    // On the last step next is disabled and back enabled.
    strip->tourStep = 4;
    shot = qntest::snapshot (*strip);
    EXPECT_GT (findText (shot, "5/5", font, muted), 0);
    // The last step swaps the two: back is readable and next is drawn in the separator colour.
    EXPECT_EQ (qntest::pixel (shot, z.tourBack.getCentreX(), z.tourBack.getY()), readable);
    EXPECT_EQ (qntest::pixel (shot, z.tourNext.getCentreX(), z.tourNext.getY()), juce::Colour (StripTheme::separator));
}

TEST_F (StripFixture, SnapshotsAtTheEditorWidths)
{
    for (int width : { 383, 511, 681 })
    {
        configure (width);
        strip->presetModified = true;
        strip->slotAActive = false;
        // Each width is paired with the scale of its own size button: 383 with S, 511 with M, 681
        // with L.
        strip->currentScale = width == 383 ? 0.3375f : (width == 511 ? 0.45f : 0.6f);
        auto shot = qntest::snapshot (*strip);
        ASSERT_EQ (shot.getWidth(), width);
        qntest::saveArtefact (shot, "strip_" + juce::String (width) + ".png");
    }

    configure (681);
    qntest::saveArtefact (qntest::snapshot (*strip), "strip_681_clean.png");
    // The earlier loop must have written its 681 artefact to the artefacts folder.
    EXPECT_TRUE (qntest::artefactsFolder().getChildFile ("strip_681.png").existsAsFile());
}
