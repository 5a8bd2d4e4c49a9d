/*
 * Tests the guided-tour overlay by placing a TourOverlay inside a painted Panel at an offset of
 * (10, 20), resolving named targets through resolveTarget in parent coordinates and counting
 * onTourChanged calls. Each test fills in the content, calls show, which sets the step, makes the
 * overlay visible and rebuilds it, and then inspects the marks, the spotlights and the card
 * layout. Some tests drive the card's mouse and key handlers directly instead of going through
 * real events. Step 0 is the intro card, and step n shows content.steps[n - 1]. The last test
 * renders the panel and writes PNG artefacts for inspection.
 */
#include "QnTestHelpers.h"
#include "qn/TourOverlay.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

namespace
{

// Only deltaY is set; every other field stays zero.
juce::MouseWheelDetails wheel (float deltaY)
{
    juce::MouseWheelDetails details {};
    details.deltaY = deltaY;
    return details;
}

// The qn folder under the artefacts directory is created on demand, so each test can write to it
// without any setup.
juce::File tourArtefact (const juce::String& name)
{
    auto folder = juce::File (KELVANE_TEST_ARTEFACTS_DIR).getChildFile ("qn");
    folder.createDirectory();
    return folder.getChildFile (name);
}

// The old file is deleted first because a juce::FileOutputStream opened on an existing file
// appends to it. If the stream fails to open, the image is silently not written.
void saveTourPng (const juce::Image& image, const juce::String& name)
{
    auto file = tourArtefact (name);
    file.deleteFile();
    juce::FileOutputStream out (file);

    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
}

// A parent standing in for the editor: a light panel with a few named controls, and the overlay
// placed at an offset so that the conversion from parent to overlay coordinates matters.
struct TourFixture : public ::testing::Test
{
    // Nonzero offsets make any mix-up between parent and overlay coordinates show up as a wrong
    // rectangle.
    static constexpr int offsetX = 10;
    static constexpr int offsetY = 20;

    // Paints a light background and fills each target in a dark colour, so snapshots show where
    // the controls are. targets must be set before the first paint.
    struct Panel : public juce::Component
    {
        std::map<juce::String, juce::Rectangle<int>>* targets = nullptr;

        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colour (0xFFD8D4CC));
            g.setColour (juce::Colour (0xFF5A4632));

            for (auto& [name, r] : *targets)
                g.fillRect (r);
        }
    };

    juce::Component::SafePointer<juce::Component> dummy;
    std::map<juce::String, juce::Rectangle<int>> targets; // parent coordinates
    Panel panel;
    qn::TourOverlay tour;
    // Incremented by onTourChanged, so the tests can count step changes and closes.
    int changes = 0;

    // The panel is 820 x 540, so the 800 x 500 overlay at (10, 20) fits inside it. The overlay is
    // added hidden, and show makes it visible. Unknown names resolve to an empty rectangle, which
    // is how a missing control is signalled.
    TourFixture()
    {
        panel.targets = &targets;
        panel.setBounds (0, 0, 820, 540);
        panel.addChildComponent (tour);
        tour.setBounds (offsetX, offsetY, 800, 500);
        tour.onTourChanged = [this] { ++changes; };
        tour.resolveTarget = [this] (const juce::String& name)
        {
            auto it = targets.find (name);
            return it != targets.end() ? it->second : juce::Rectangle<int>();
        };
    }

    // A target given in overlay coordinates, stored in parent coordinates as the callback returns them.
    void addTarget (const juce::String& name, juce::Rectangle<int> inOverlay)
    {
        // For example, (100, 120) in the overlay is stored as (110, 140) in the parent.
        targets[name] = inOverlay + juce::Point<int> (offsetX, offsetY);
    }

    static qn::TourContent::Item item (const juce::String& target, const juce::String& label, const juce::String& text)
    {
        return { target, label, text };
    }

    // The step is set before rebuild, because rebuild lays out the marks, spotlights and card for
    // the current step.
    void show (int step = 0)
    {
        tour.step = step;
        tour.setVisible (true);
        tour.rebuild();
    }

    // Calls the card's mouseUp directly with a card-local point; no mouseDown is needed for a
    // click to count.
    void click (juce::Point<int> inCard)
    {
        tour.card.mouseUp (qntest::mouseEventAt (tour.card, inCard));
    }

    // nextArea and backArea are card-local rectangles set by the card's layout, so these helpers
    // only work after a rebuild.
    void clickNext() { click (tour.card.nextArea.getCentre()); }
    void clickBack() { click (tour.card.backArea.getCentre()); }
};

// Two content steps, making three steps with the intro. The nowhere item has no target, which
// tests that an unresolved control still gets a mark.
qn::TourContent smallContent()
{
    qn::TourContent c;
    c.brandFirst = "Quendry";
    c.brandSecond = "Kelvane";
    c.subtitle = "Cassette channel";
    c.introText = "A short walk through the panel.";
    c.introPoints = { "Set the trim.", "Shape the tone." };
    c.footnote = "Hover a row to find its control.";

    qn::TourContent::Step first;
    first.title = "Input";
    first.body = "The preamp comes first.";
    first.items = { { "knob", "Trim", "Input gain of the preamp." },
                    { "switch", "Drive", "Clean or hot." },
                    { "nowhere", "Missing", "A control that is not on this panel." } };
    c.steps.push_back (first);

    qn::TourContent::Step second;
    second.title = "Output";
    second.items = { { "fader", "Level", "The channel fader." } };
    c.steps.push_back (second);
    return c;
}

//==============================================================================
TEST_F (TourFixture, MarksAreRoundForSquareTargetsAndRoundedRectanglesOtherwise)
{
    // For a 94 x 94 knob the mark area is the target grown by 4: (96, 116, 102, 102), with its
    // centre at (147, 167).
    addTarget ("knob", { 100, 120, 94, 94 });
    addTarget ("switch", { 300, 200, 54, 106 });
    tour.content = smallContent();
    // Step 1 is the first content step, Input, with its three items.
    show (1);

    ASSERT_EQ (tour.marks.size(), 3u); // one per item, also for the target that is not found

    const auto& knob = tour.marks[0];
    EXPECT_TRUE (knob.round);
    EXPECT_EQ (knob.area, juce::Rectangle<float> (96.0f, 116.0f, 102.0f, 102.0f));
    // The badge of a round mark sits 0.36 × its diameter up and left of the centre: 147 − 36.72 =
    // 110.28.
    EXPECT_FLOAT_EQ (knob.badge.x, 147.0f - 0.36f * 102.0f);
    EXPECT_FLOAT_EQ (knob.badge.y, 167.0f - 0.36f * 102.0f);

    const auto& lever = tour.marks[1];
    EXPECT_FALSE (lever.round);
    EXPECT_EQ (lever.area, juce::Rectangle<float> (296.0f, 196.0f, 62.0f, 114.0f));
    // A non-round mark puts its badge at the target's own top-left corner, which is 4 inside the
    // grown area.
    EXPECT_EQ (lever.badge, juce::Point<float> (300.0f, 200.0f));

    EXPECT_TRUE (tour.marks[2].area.isEmpty());

    // No named spotlights: the union of the found targets grown by 12 becomes the one hole.
    ASSERT_EQ (tour.spotlights.size(), 1u);
    // The union (100, 120)–(354, 306) grown by 12 is (88, 108)–(366, 318), so its size is 278 x
    // 210.
    EXPECT_EQ (tour.spotlights[0], juce::Rectangle<float> (88.0f, 108.0f, 278.0f, 210.0f));
}

TEST_F (TourFixture, RoundnessThresholdIsFourPercentOfTheGrownTarget)
{
    // (width, height) of the target and whether its mark is round: 108/104 is within 4 %, 109/104 not.
    const struct { int w, h; bool round; } cases[] = { { 100, 96, true }, { 101, 96, false }, { 96, 100, true },
                                                       { 92, 96, true }, { 30, 200, false } };

    // Each pass overwrites knob and resets the content, so the cases do not affect one another.
    for (const auto& c : cases)
    {
        addTarget ("knob", { 200, 200, c.w, c.h });
        tour.content = {};
        // The braces fill title, body, items and spotlight names, in that order.
        tour.content.steps.push_back ({ "Step", {}, { item ("knob", "K", "text") }, {} });
        show (1);
        ASSERT_EQ (tour.marks.size(), 1u);
        EXPECT_EQ (tour.marks[0].round, c.round) << c.w << " x " << c.h;
    }
}

TEST_F (TourFixture, NamedSpotlightsReplaceTheUnionAndTheUnionIsClippedToTheOverlay)
{
    // Grown by 12, this corner target spans (−17, −17)–(47, 47). Clipping it to the overlay leaves
    // (0, 0, 47, 47).
    addTarget ("corner", { -5, -5, 40, 40 });
    addTarget ("strip", { 400, 10, 200, 30 });
    tour.content.steps.push_back ({ "Corner", {}, { item ("corner", "C", "text") }, {} });
    // The named spotlights replace the union. strip is used as is, without growth, and nowhere is
    // dropped.
    tour.content.steps.push_back ({ "Named", {}, { item ("corner", "C", "text") }, { "strip", "nowhere" } });

    show (1);
    ASSERT_EQ (tour.spotlights.size(), 1u);
    EXPECT_EQ (tour.spotlights[0], juce::Rectangle<float> (0.0f, 0.0f, 47.0f, 47.0f));

    show (2);
    ASSERT_EQ (tour.spotlights.size(), 1u);
    EXPECT_EQ (tour.spotlights[0], juce::Rectangle<float> (400.0f, 10.0f, 200.0f, 30.0f));
}

TEST_F (TourFixture, IntroTargetsAreLitWithoutMarksAndNoResolverMeansACentredCard)
{
    addTarget ("knob", { 100, 120, 94, 94 });
    tour.content = smallContent();
    tour.content.introTargets = { "knob", "nowhere" };
    show (0);

    ASSERT_EQ (tour.spotlights.size(), 1u);
    // Intro targets grow by 8 rather than 12: 100 − 8 = 92 and 94 + 16 = 110.
    EXPECT_EQ (tour.spotlights[0], juce::Rectangle<float> (92.0f, 112.0f, 110.0f, 110.0f));
    EXPECT_TRUE (tour.marks.empty());

    // Without a resolver nothing can be located, so there are no spotlights and every mark area is
    // empty. The card falls back to centred at the top.
    tour.resolveTarget = nullptr;
    show (1);
    EXPECT_TRUE (tour.spotlights.empty());
    ASSERT_EQ (tour.marks.size(), 3u);

    for (const auto& mark : tour.marks)
        EXPECT_TRUE (mark.area.isEmpty());

    // (800 − 288) / 2 = 256, with a top margin of 12.
    EXPECT_EQ (tour.card.getPosition(), juce::Point<int> ((800 - 288) / 2, 12));
    EXPECT_EQ (tour.card.getWidth(), 288);
}

TEST_F (TourFixture, CardGoesBesideBelowOrAboveTheLitArea)
{
    struct Case
    {
        const char* what;
        juce::Rectangle<int> target; // overlay coordinates; its spotlight is the target grown by 12
        // The expected position is a function because above placements depend on the card height,
        // which is only known after layout.
        std::function<juce::Point<int> (int cardHeight)> expected;
    };

    // Each spotlight is the target grown by 12, and the gap is 16. For example, 38 + 118 = 156 and
    // 156 + 16 = 172 to the right; 638 − 16 − 288 = 334 to the left; 28 + 84 + 16 = 128 below; and
    // 388 − h − 16 above.
    const Case cases[] = {
        { "room on both sides, more on the right", { 50, 100, 94, 94 }, [] (int) { return juce::Point<int> (172, 88); } },
        { "more room on the left", { 650, 100, 94, 94 }, [] (int) { return juce::Point<int> (334, 88); } },
        { "wide target high up", { 20, 40, 760, 60 }, [] (int) { return juce::Point<int> (256, 128); } },
        { "wide target low down", { 20, 400, 760, 60 }, [] (int h) { return juce::Point<int> (256, 388 - h - 16); } },
    };

    for (const auto& c : cases)
    {
        addTarget ("target", c.target);
        tour.content = {};
        tour.content.steps.push_back ({ "Where", "Short body.", { item ("target", "T", "Explained.") }, {} });
        show (1);

        EXPECT_EQ (tour.card.getPosition(), c.expected (tour.card.getHeight())) << c.what;
        EXPECT_FALSE (tour.card.compact) << c.what;
    }
}

TEST_F (TourFixture, WhenNothingFitsTheCardCoversTheLeastOfTheSpotlights)
{
    // Two tall holes at the edges: both sides and both ends are blocked, the middle is free.
    addTarget ("left", { 0, 0, 150, 500 });
    addTarget ("right", { 650, 0, 150, 500 });
    // knob only supplies a mark; the two named spotlights decide where the card can go.
    addTarget ("knob", { 0, 0, 10, 10 });
    tour.content.steps.push_back ({ "Edges", {}, { item ("knob", "K", "text") }, { "left", "right" } });
    show (1);

    const int ch = tour.card.getHeight();
    // The fallback puts the card centred, 12 above the bottom edge, across the free middle between
    // 150 and 650.
    EXPECT_EQ (tour.card.getPosition(), juce::Point<int> (256, 500 - ch - 12));
}

TEST_F (TourFixture, WideOverlaysGetTheWiderCard)
{
    // At 1000 wide the card widens from 288 to 320 and stays centred, at (1000 − 320) / 2 = 340.
    tour.setBounds (0, 0, 1000, 600);
    show (0);
    EXPECT_EQ (tour.card.getWidth(), 320);
    EXPECT_EQ (tour.card.getX(), (1000 - 320) / 2);
}

TEST_F (TourFixture, TallStepCardsTurnCompactAndScrollWithTheWheel)
{
    qn::TourContent::Step many { "Many rows", "A body that takes a line or two of the card.", {}, {} };

    // The targets are named x, which is not resolved; only the card's height matters here.
    for (int i = 0; i < 6; ++i)
        many.items.push_back (item ("x", "Row " + juce::String (i + 1),
                                    "A longer explanation that wraps onto a second line of the card."));

    tour.content.steps.push_back (many);
    tour.content.introText = juce::String::repeatedString ("An introduction long enough to need several lines. ", 12);
    // An overlay 200 high caps the card at 176, which leaves a margin of 12 above and below.
    tour.setBounds (offsetX, offsetY, 800, 200);

    show (0);
    EXPECT_FALSE (tour.card.compact) << "the intro card never turns compact";
    EXPECT_EQ (tour.card.getHeight(), 176);

    show (1);
    EXPECT_TRUE (tour.card.compact);
    EXPECT_EQ (tour.card.getHeight(), 176);
    ASSERT_EQ (tour.card.rows.size(), 6u);
    EXPECT_EQ (tour.card.rows[1].y, tour.card.rows[0].y + tour.card.rows[0].height);
    EXPECT_GE (tour.card.rows[0].height, 26); // at least 18 + 8 in the compact layout

    // The scroll range is the content height beyond the card, plus 30. It must exceed 120 so that
    // the first wheel step below is not clamped.
    const int maxScroll = tour.card.contentHeight - 176 + 30;
    ASSERT_GT (maxScroll, 120);

    // A deltaY of −0.5 scrolls down by 60, which is 120 pixels per unit.
    tour.card.mouseWheelMove (qntest::mouseEventAt (tour.card, { 100, 50 }), wheel (-0.5f));
    EXPECT_EQ (tour.card.scrollY, 60);
    // Large deltas in either direction are clamped to the range [0, maxScroll].
    tour.card.mouseWheelMove (qntest::mouseEventAt (tour.card, { 100, 50 }), wheel (-100.0f));
    EXPECT_EQ (tour.card.scrollY, maxScroll);
    tour.card.mouseWheelMove (qntest::mouseEventAt (tour.card, { 100, 50 }), wheel (100.0f));
    EXPECT_EQ (tour.card.scrollY, 0);

    // The same step in a tall overlay keeps the spacious layout and does not scroll.
    tour.setBounds (offsetX, offsetY, 800, 700);
    EXPECT_FALSE (tour.card.compact);
    tour.card.mouseWheelMove (qntest::mouseEventAt (tour.card, { 100, 50 }), wheel (-1.0f));
    EXPECT_EQ (tour.card.scrollY, 0);
}

TEST_F (TourFixture, NextBackAndDoneWalkTheStepsAndClose)
{
    tour.content = smallContent();
    show (0);

    // Back is inactive at the intro, so neither the step nor the counter moves.
    clickBack(); // grey at the intro: nothing happens
    EXPECT_EQ (tour.step, 0);
    EXPECT_EQ (changes, 0);

    clickNext();
    EXPECT_EQ (tour.step, 1);
    clickNext();
    EXPECT_EQ (tour.step, 2);
    EXPECT_EQ (changes, 2);
    EXPECT_TRUE (tour.isVisible());

    // On the last step, Next closes the tour and counts as a change, but the step is kept.
    clickNext(); // "DONE" on the last step
    EXPECT_FALSE (tour.isVisible());
    EXPECT_EQ (changes, 3);
    EXPECT_EQ (tour.step, 2) << "closing keeps the step, so the tour resumes there";

    clickBack(); // hidden: nothing moves
    EXPECT_EQ (tour.step, 2);

    // Reopening with show does not count as a change; only the later Back does.
    show (tour.step);
    clickBack();
    EXPECT_EQ (tour.step, 1);
    EXPECT_EQ (changes, 4);

    // The close area hides the tour and counts as a change, just as Done does.
    click (tour.card.closeArea.getCentre());
    EXPECT_FALSE (tour.isVisible());
    EXPECT_EQ (changes, 5);
}

TEST_F (TourFixture, WithoutContentTheOnlyStepIsDone)
{
    show (0);
    // With no content steps there is no following title, so the preview text ends after its
    // prefix.
    EXPECT_EQ (tour.card.nextPreview, "Next: ");
    clickNext();
    EXPECT_FALSE (tour.isVisible());
    EXPECT_EQ (changes, 1);
}

TEST_F (TourFixture, ArrowKeysStepEscapeClosesModifiedKeysPassThrough)
{
    tour.content = smallContent();
    show (0);

    const auto left = juce::KeyPress (juce::KeyPress::leftKey);
    const auto right = juce::KeyPress (juce::KeyPress::rightKey);

    EXPECT_TRUE (tour.keyPressed (left));
    EXPECT_EQ (tour.step, 0);
    EXPECT_EQ (changes, 0);

    EXPECT_TRUE (tour.keyPressed (right));
    EXPECT_TRUE (tour.keyPressed (right));
    // The right arrow is taken at the last step but does not close the tour, unlike clicking Done.
    EXPECT_TRUE (tour.keyPressed (right)); // already at the last step
    EXPECT_EQ (tour.step, 2);
    EXPECT_EQ (changes, 2);

    // Keys with modifiers, and plain letters, are not taken, so other handlers still receive them.
    EXPECT_FALSE (tour.keyPressed (juce::KeyPress (juce::KeyPress::leftKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (tour.keyPressed (juce::KeyPress (juce::KeyPress::leftKey, juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_FALSE (tour.keyPressed (juce::KeyPress (juce::KeyPress::leftKey, juce::ModifierKeys::altModifier, 0)));
    EXPECT_FALSE (tour.keyPressed (juce::KeyPress ('a')));
    EXPECT_EQ (tour.step, 2);

    EXPECT_TRUE (tour.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (tour.isVisible());
    EXPECT_EQ (changes, 3);

    // Hidden: keys are still taken but change nothing.
    EXPECT_TRUE (tour.keyPressed (left));
    EXPECT_TRUE (tour.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (tour.step, 2);
    EXPECT_EQ (changes, 3);
}

TEST_F (TourFixture, StepChangesResetTheHighlightAndTheScroll)
{
    addTarget ("knob", { 100, 120, 94, 94 });
    addTarget ("switch", { 300, 200, 54, 106 });
    tour.content = smallContent();
    show (1);

    const auto& rows = tour.card.rows;
    ASSERT_EQ (rows.size(), 3u);

    // Hovering 3 pixels into row 1 highlights mark 1.
    tour.card.mouseMove (qntest::mouseEventAt (tour.card, { 100, rows[1].y + 3 }));
    EXPECT_EQ (tour.hotMark, 1) << "hovering a row highlights its mark";

    tour.card.mouseMove (qntest::mouseEventAt (tour.card, tour.card.nextArea.getCentre()));
    EXPECT_EQ (tour.hotMark, -1);
    // Over the Next button the row highlight clears, and the card records 2 as the button under
    // the mouse.
    EXPECT_EQ (tour.card.navHover, 2);

    tour.card.mouseMove (qntest::mouseEventAt (tour.card, { 100, rows[0].y + 3 }));
    EXPECT_EQ (tour.hotMark, 0);
    tour.card.scrollY = 5;
    // Changing the step clears the highlight and resets the scroll to the top.
    EXPECT_TRUE (tour.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_EQ (tour.hotMark, -1);
    EXPECT_EQ (tour.card.scrollY, 0);

    // Rows are read again because step 2 has a different layout. Leaving the card clears the
    // highlight.
    tour.card.mouseMove (qntest::mouseEventAt (tour.card, { 100, tour.card.rows[0].y + 3 }));
    tour.card.mouseExit (qntest::mouseEventAt (tour.card, { -1, -1 }));
    EXPECT_EQ (tour.hotMark, -1);
}

TEST_F (TourFixture, LinksOpenOnlyWhenTheyHaveAnAddress)
{
    tour.content = smallContent();
    juce::StringArray opened;
    tour.openUrl = [&opened] (const juce::URL& url) { opened.add (url.toString (false)); };
    show (0);

    const auto manual = tour.card.manualLinkArea.getCentre();
    const auto site = tour.card.siteLinkArea.getCentre();
    ASSERT_FALSE (tour.card.manualLinkArea.isEmpty());
    ASSERT_GT (tour.card.siteLinkArea.getX(), tour.card.manualLinkArea.getRight());

    // With empty addresses both links ignore clicks, although they are still laid out and take
    // hover.
    click (manual);
    click (site);
    EXPECT_TRUE (opened.isEmpty());

    tour.card.mouseMove (qntest::mouseEventAt (tour.card, manual));
    EXPECT_EQ (tour.card.linkHover, 1);
    tour.card.mouseExit (qntest::mouseEventAt (tour.card, { -1, -1 }));
    EXPECT_EQ (tour.card.linkHover, 0);

    tour.content.manualUrl = "https://quendry.example/kelvane/manual";
    tour.content.siteUrl = "https://quendry.example/";
    // rebuild picks up the new addresses. Clicks then pass each URL to openUrl, and the tour stays
    // open.
    tour.rebuild();
    click (tour.card.manualLinkArea.getCentre());
    click (tour.card.siteLinkArea.getCentre());
    EXPECT_EQ (opened, juce::StringArray ({ "https://quendry.example/kelvane/manual", "https://quendry.example/" }));
    EXPECT_TRUE (tour.isVisible());
}

TEST_F (TourFixture, DimmingLeavesTheSpotlightsClearAndTheArtefactsShowIt)
{
    addTarget ("knob", { 100, 120, 94, 94 });
    addTarget ("switch", { 300, 200, 54, 106 });
    tour.content = smallContent();
    tour.accentColour = juce::Colour (0xFFE49631);
    show (1);
    // Highlights mark 0, so its ring is drawn in the accent colour.
    tour.setHot (0);

    // The snapshot is of the panel, so it includes the overlay and is in parent coordinates.
    const auto image = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f).convertedToFormat (juce::Image::ARGB);
    saveTourPng (image, "tour_step1.png");

    // Inside the hole the panel shows as it is; far away it is darkened to a few percent.
    const auto spot = tour.spotlights[0].toNearestInt() + juce::Point<int> (offsetX, offsetY);
    // The spotlight is shifted back into parent coordinates. The pixel 4 in from its bottom-left
    // must be the panel colour, with no dimming.
    const auto inside = image.getPixelAt (spot.getX() + 4, spot.getBottom() - 4);
    const auto outside = image.getPixelAt (790, 510);
    EXPECT_EQ (inside, juce::Colour (0xFFD8D4CC));
    EXPECT_LT (outside.getBrightness(), 0.25f);

    // The hot mark's ring is drawn in the accent at full strength at the top of the knob's circle.
    const auto ring = image.getPixelAt (147 + offsetX, 116 + offsetY);
    // The top of the knob's circle is at (147, 116) in the overlay. A total channel difference
    // below 40 allows for antialiasing.
    EXPECT_LT (std::abs (ring.getRed() - 0xE4) + std::abs (ring.getGreen() - 0x96) + std::abs (ring.getBlue() - 0x31), 40);

    // The intro and empty-content renders are written only for inspection; nothing is asserted on
    // them.
    tour.content.introTargets = { "knob" };
    show (0);
    saveTourPng (panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f), "tour_intro.png");

    tour.content = {};
    show (0);
    saveTourPng (panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f), "tour_empty.png");
}

} // namespace
