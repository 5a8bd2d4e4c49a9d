/*
 * Draws a guided tour over the panel: the whole overlay is dimmed except for spotlight holes
 * around named controls, numbered marks outline each item's control, and a Card beside the lit
 * area explains the current step. Step 0 is an intro; step k from 1 up maps to content.steps[k -
 * 1]. rebuild clamps the step, recomputes spotlights and marks from resolveTarget, then builds and
 * places the card, whose buildOnce lays out all text before paint draws it. Hovering a card row
 * sets the overlay's hotMark, so the matching mark is highlighted. Back, Next, the arrow keys and
 * Escape all go through goToStep or close, which report each real change through onTourChanged.
 */
#include "qn/TourOverlay.h"

#include "qn/StripTheme.h"

#include <algorithm>
#include <cmath>

namespace qn
{
namespace
{
constexpr juce::uint32 dimColour = 0xCC0A0A0B;
constexpr juce::uint32 cardLine = 0xFF2A2A2C;
constexpr juce::uint32 badgeRim = 0xE61C1C1E;
constexpr float cornerSize = 6.0f;
constexpr int footerHeight = 30;

juce::Font face (fonts::Face f, float height)
{
    return fonts::get (f, height);
}

juce::Font kerned (fonts::Face f, float height, float kerning)
{
    return fonts::get (f, height).withExtraKerningFactor (kerning);
}

int truncated (float value)
{
    return static_cast<int> (value);
}

// Rounds a layout's height up so that stacked blocks never overlap; a 40.2-pixel paragraph
// reserves 41.
int ceilHeight (const juce::TextLayout& layout)
{
    return static_cast<int> (std::ceil (layout.getHeight()));
}

// Joins the first count titles into the intro's preview line with a separator between them. When
// cut is set, a trailing separator and a closing mark show that later titles were dropped.
juce::String joinTitles (const juce::StringArray& titles, int count, bool cut)
{
    juce::StringArray kept;

    for (int i = 0; i < count; ++i)
        kept.add (titles[i]);

    auto text = "Next: " + kept.joinIntoString (juce::String::fromUTF8 (" \xc2\xb7 "));

    if (cut)
        text << juce::String::fromUTF8 (" \xc2\xb7 \xe2\x80\xa6");

    return text;
}

// Gives 0 for rectangles that don't overlap, because their intersection then has zero size.
float intersectionArea (juce::Rectangle<float> a, juce::Rectangle<float> b)
{
    const auto overlap = a.getIntersection (b);
    return overlap.getWidth() * overlap.getHeight();
}

// Built once, so the manual link's measured width and its drawn text use the same string.
const juce::String& upArrow()
{
    static const juce::String arrow = juce::String::fromUTF8 ("\xe2\x86\x97");
    return arrow;
}
} // namespace

//==============================================================================
TourOverlay::TourOverlay()
{
    // Needed so the arrow and Escape keys reach keyPressed.
    setWantsKeyboardFocus (true);
    addAndMakeVisible (card);
}

TourOverlay::~TourOverlay() = default;

// Returns an empty rectangle when no resolver is set or the resolver reports no area, so callers
// can skip the target with isEmpty. Otherwise the resolver's rectangle, given in the coordinates
// of the overlay's parent, is moved into the overlay's own coordinates.
juce::Rectangle<int> TourOverlay::resolveInOverlay (const juce::String& target) const
{
    if (! resolveTarget)
        return {};

    const auto r = resolveTarget (target);

    if (r.getWidth() <= 0 || r.getHeight() <= 0)
        return {};

    return r - getPosition();
}

void TourOverlay::computeSpotlightsAndMarks()
{
    spotlights.clear();
    marks.clear();

    // The intro lights each intro target with 8 pixels of margin and places no marks.
    if (step == 0)
    {
        for (const auto& name : content.introTargets)
            if (const auto r = resolveInOverlay (name); ! r.isEmpty())
                spotlights.push_back (r.expanded (8).toFloat());

        return;
    }

    const auto& s = content.steps[(size_t) (step - 1)];
    juce::Rectangle<int> targetsUnion;

    for (const auto& item : s.items)
    {
        // Each item pushes exactly one Mark, even if its target doesn't resolve. This keeps mark i
        // matched to card row i and badge number i + 1; an unresolved item keeps an empty area and
        // paint skips it.
        Mark mark;

        if (const auto r = resolveInOverlay (item.target); ! r.isEmpty())
        {
            const int w8 = r.getWidth() + 8;
            const int h8 = r.getHeight() + 8;

            // A target counts as square when its padded width-to-height ratio is within 0.04 of 1.
            // For example, a 40x41 target gives 48/49 ≈ 0.98 and gets a circle, while a 60x40
            // target gives 68/48 ≈ 1.42 and gets a rounded box.
            if (std::abs ((float) w8 / (float) std::max (h8, 1) - 1.0f) < 0.04f)
            {
                // Nearly square targets (knobs) get a circle with the badge on its upper-left edge.
                const auto side = (float) std::max (w8, h8);
                const auto centre = r.toFloat().getCentre();
                mark.round = true;
                mark.area = juce::Rectangle<float> (side, side).withCentre (centre);
                // An offset of 0.36 of the side puts the badge close to the circle's edge at 45
                // degrees, since 0.5/√2 ≈ 0.354.
                mark.badge = centre - juce::Point<float> (0.36f * side, 0.36f * side);
            }
            else
            {
                // Pads the target by 4 pixels on every side, matching the +8 in w8 and h8. The
                // badge sits on the target's own top-left corner.
                mark.area = juce::Rectangle<int> (r.getX() - 4, r.getY() - 4, w8, h8).toFloat();
                mark.badge = r.getPosition().toFloat();
            }

            // Collects the resolved targets for the fallback spotlight below.
            targetsUnion = targetsUnion.isEmpty() ? r : targetsUnion.getUnion (r);
        }

        marks.push_back (mark);
    }

    if (resolveTarget)
        for (const auto& name : s.spotlights)
            if (const auto r = resolveInOverlay (name); ! r.isEmpty())
                spotlights.push_back (r.toFloat());

    // If none of the step's named spotlights resolves, one spotlight is used instead: all of its
    // marked targets grown by 12 pixels and clipped to the overlay, so the hole stays within the
    // dimmed area.
    if (spotlights.empty() && ! targetsUnion.isEmpty())
    {
        const auto grown = targetsUnion.expanded (12);
        const int left = std::max (grown.getX(), 0);
        const int top = std::max (grown.getY(), 0);
        const int right = std::min (grown.getRight(), getWidth());
        const int bottom = std::min (grown.getBottom(), getHeight());
        spotlights.push_back (juce::Rectangle<int>::leftTopRightBottom (left, top, right, bottom).toFloat());
    }
}

// Builds the card at full layout first. Only on a step, and only if the full layout is taller than
// the overlay less 24, does it switch to compact rows. The card's height is then capped at that
// limit, and anything beyond it scrolls inside the card.
void TourOverlay::placeCard()
{
    const int width = getWidth();
    const int height = getHeight();
    const int cw = width < 1000 ? 288 : 320;
    const int available = height - 24;

    card.compact = false;
    int h = card.buildOnce (*this, cw);

    if (h > available && step != 0)
    {
        card.compact = true;
        h = card.buildOnce (*this, cw);
    }

    int ch = std::min (available, h);
    // Used when nothing is lit: centred horizontally, 12 pixels from the top.
    juce::Point<int> position ((width - cw) / 2, 12);

    juce::Rectangle<float> lit;

    for (const auto& spot : spotlights)
        if (! spot.isEmpty())
            lit = lit.isEmpty() ? spot : lit.getUnion (spot);

    if (! lit.isEmpty())
    {
        const int x1 = truncated (lit.getX());
        const int top = truncated (lit.getY());
        const int x2 = truncated (lit.getRight());
        const int bottom = truncated (lit.getBottom());

        // A side fits when the card plus 28 pixels (a 16-pixel gap and a 12-pixel edge margin)
        // fits between the lit area and that edge.
        const bool rightFits = width - x2 - 28 >= cw;
        const bool leftFits = x1 - 28 >= cw;
        const juce::Point<int> rightPos (x2 + 16, top);
        const juce::Point<int> leftPos (x1 - cw - 16, top);

        if (! rightFits && ! leftFits)
        {
            // Neither side has room: size the card for the taller of the spaces above and below.
            const int room = std::max (top, height - bottom);

            // Rebuilds only when the bigger gap has at least one usable pixel and the card is
            // taller than that gap. For example, with room 200 and ch 250, the card is rebuilt at
            // full size, then made compact on a step if it is still taller than 172.
            if (room >= 29 && room - 28 < ch)
            {
                card.compact = false;
                h = card.buildOnce (*this, cw);

                if (room - 28 < h && step != 0)
                {
                    card.compact = true;
                    h = card.buildOnce (*this, cw);
                }

                ch = std::min (available, h);
            }
        }

        // Above and below are centred on the lit area's width; the side positions align with its
        // top.
        const juce::Point<int> belowPos ((x1 + x2) / 2 - cw / 2, bottom + 16);
        const juce::Point<int> abovePos ((x1 + x2) / 2 - cw / 2, top - ch - 16);
        const bool belowFits = height - bottom - 28 >= ch;
        const bool aboveFits = top - 28 >= ch;

        // The side with more room is tried first, then the other side, then below, then above. For
        // example, with width 800 and a lit area from 500 to 600, the 200 pixels on the right are
        // less than the 500 on the left, so left comes first.
        const bool leftFirst = width - x2 < x1;
        const juce::Point<int> candidates[] = { leftFirst ? leftPos : rightPos, leftFirst ? rightPos : leftPos,
                                                belowPos, abovePos };
        const bool fits[] = { leftFirst ? leftFits : rightFits, leftFirst ? rightFits : leftFits,
                              belowFits, aboveFits };

        int chosen = -1;

        // Takes the first position that fits, in that order of preference.
        for (int i = 0; i < 4 && chosen < 0; ++i)
            if (fits[i])
                chosen = i;

        if (chosen < 0)
        {
            // Nothing fits: cover as little of the lit controls as possible.
            float bestArea = 0.0f;

            for (int i = 0; i < 4; ++i)
            {
                // Each candidate is clamped exactly as setBounds will clamp it, so the overlap
                // measured is the overlap that will be shown.
                const auto x = juce::jlimit (12, width - cw < 25 ? 12 : width - cw - 12, candidates[i].x);
                const auto y = juce::jlimit (12, height - ch < 25 ? 12 : height - ch - 12, candidates[i].y);
                const auto cardArea = juce::Rectangle<int> (x, y, cw, ch).toFloat();
                float covered = 0.0f;

                for (const auto& spot : spotlights)
                    covered += intersectionArea (cardArea, spot);

                // The first candidate is always taken; after that, a candidate replaces it only if
                // it covers strictly less, so ties keep the earlier one.
                if (chosen < 0 || covered < bestArea)
                {
                    chosen = i;
                    bestArea = covered;
                }
            }
        }

        position = candidates[chosen];
    }

    // Keeps a 12-pixel margin. When the overlay is less than 25 pixels wider or taller than the
    // card, the upper limit falls back to 12 so that jlimit's range stays valid. For example, a
    // width of 300 with cw 288 pins the card at x 12.
    const int xMax = width - cw < 25 ? 12 : width - cw - 12;
    const int yMax = height - ch < 25 ? 12 : height - ch - 12;
    card.setBounds (juce::jlimit (12, xMax, position.x), juce::jlimit (12, yMax, position.y), cw, ch);
    // The footer button areas depend on the card's final size, so they are computed after
    // setBounds.
    card.updateFooterAreas();
    card.repaint();
    repaint();
}

void TourOverlay::rebuild()
{
    // Clamped before anything reads content.steps[step - 1], and spotlights are computed before
    // placeCard reads them.
    step = juce::jlimit (0, getNumContentSteps(), step);
    computeSpotlightsAndMarks();
    placeCard();
}

// Repaints only the old and new marks' areas, grown by 4 to cover the thicker highlighted stroke,
// plus the card, whose row highlight follows hotMark. An index outside the marks, such as -1, just
// clears the highlight.
void TourOverlay::setHot (int index)
{
    if (index == hotMark)
        return;

    const auto repaintMark = [this] (int i) {
        if (juce::isPositiveAndBelow (i, (int) marks.size()))
            repaint (marks[(size_t) i].area.expanded (4.0f).getSmallestIntegerContainer());
    };

    repaintMark (hotMark);
    hotMark = index;
    repaintMark (hotMark);
    card.repaint();
}

void TourOverlay::goToStep (int newStep)
{
    // Clamping makes Back on the intro and Next past the last step no-ops. A hidden tour ignores
    // navigation, and onTourChanged fires only on a real change.
    newStep = juce::jlimit (0, getNumContentSteps(), newStep);

    if (newStep == step || ! isVisible())
        return;

    step = newStep;
    // Cleared because the new step's marks and rows differ.
    hotMark = -1;
    rebuild();

    if (onTourChanged)
        onTourChanged();
}

void TourOverlay::close()
{
    // A second close neither hides again nor notifies again.
    if (! isVisible())
        return;

    setVisible (false);

    if (onTourChanged)
        onTourChanged();
}

//==============================================================================
void TourOverlay::paint (juce::Graphics& g)
{
    juce::Path dimmed;
    dimmed.addRectangle (getLocalBounds().toFloat());

    for (const auto& spot : spotlights)
        dimmed.addRoundedRectangle (spot, cornerSize);

    // Even-odd filling turns each spotlight into a hole. Where two spotlights overlap, the shared
    // part is covered three times and is therefore dimmed again.
    dimmed.setUsingNonZeroWinding (false);
    g.setColour (juce::Colour (dimColour));
    g.fillPath (dimmed);

    g.setColour (accentColour.withAlpha ((juce::uint8) 0xB2));

    // The half-pixel inset keeps the 1-pixel outline inside the spotlight, and max(…, 0) keeps
    // tiny spots from getting a negative size.
    for (const auto& spot : spotlights)
        g.drawRoundedRectangle (spot.getX() + 0.5f, spot.getY() + 0.5f, std::max (spot.getWidth() - 1.0f, 0.0f),
                                std::max (spot.getHeight() - 1.0f, 0.0f), cornerSize, 1.0f);

    for (size_t i = 0; i < marks.size(); ++i)
    {
        const auto& mark = marks[i];

        if (mark.area.isEmpty())
            continue;

        const bool hot = (int) i == hotMark;
        g.setColour (hot ? accentColour.withAlpha ((juce::uint8) 0xFF) : accentColour.withAlpha ((juce::uint8) 0xD9));
        const float thickness = hot ? 4.5f : 3.0f;

        if (mark.round)
            g.drawEllipse (mark.area, thickness);
        else
            g.drawRoundedRectangle (mark.area, cornerSize, thickness);
    }

    g.setFont (face (fonts::Face::monoSemiBold, 10.0f));

    // Badges are drawn in a second pass, so they sit above every outline, including those of
    // neighbouring marks.
    for (size_t i = 0; i < marks.size(); ++i)
    {
        const auto& mark = marks[i];

        if (mark.area.isEmpty())
            continue;

        const float bx = mark.badge.x;
        const float by = mark.badge.y;
        g.setColour (juce::Colour (badgeRim));
        // A 22-pixel rim behind the 18-pixel disc leaves a 2-pixel ring around it.
        g.fillEllipse (bx - 11.0f, by - 11.0f, 22.0f, 22.0f);
        g.setColour (accentColour);
        g.fillEllipse (bx - 9.0f, by - 9.0f, 18.0f, 18.0f);
        g.setColour (juce::Colour (StripTheme::background));
        g.drawText (juce::String ((int) i + 1), juce::Rectangle<float> (bx - 9.0f, by - 9.0f, 18.0f, 18.0f),
                    juce::Justification::centred, false);
    }
}

void TourOverlay::resized()
{
    // Hidden tours skip the layout work.
    if (isVisible())
        rebuild();
}

void TourOverlay::mouseDown (const juce::MouseEvent&)
{
    // Clicks on the dimmed area are swallowed so the panel below does not react during the tour.
}

bool TourOverlay::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();

    // Any modifier makes the key unhandled, so shortcuts pass through.
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
        return false;

    const int code = key.getKeyCode();

    if (code == juce::KeyPress::rightKey || code == juce::KeyPress::leftKey)
    {
        // goToStep clamps the step, so Left on the intro is consumed but does nothing.
        goToStep (code == juce::KeyPress::rightKey ? step + 1 : step - 1);
        return true;
    }

    if (code == juce::KeyPress::escapeKey)
    {
        close();
        return true;
    }

    return false;
}

//==============================================================================
TourOverlay::Card::Card (TourOverlay& ownerToUse) : owner (ownerToUse)
{
    setOpaque (true);
}

TourOverlay::Card::~Card() = default;

// Shared paragraph style: 3 pixels of extra line spacing, left-aligned, wrapped by word at the
// given width.
juce::TextLayout TourOverlay::Card::layoutText (const juce::String& text, juce::Font font, juce::Colour colour, float width)
{
    juce::AttributedString attributed;
    attributed.append (text, font, colour);
    attributed.setLineSpacing (3.0f);
    attributed.setJustification (juce::Justification::left);
    attributed.setWordWrap (juce::AttributedString::byWord);

    juce::TextLayout layout;
    layout.createLayout (attributed, width);
    return layout;
}

// Shows the URL's domain in upper case followed by the arrow, with fixed text used when the URL
// yields no domain.
juce::String TourOverlay::Card::siteLinkLabel (const juce::String& siteUrl)
{
    auto host = juce::URL (siteUrl).getDomain();

    if (host.isEmpty())
        host = "Quendry Audio";

    return host.toUpperCase() + " " + upArrow();
}

// Lays out every text of the current step at the given width and returns the height the card
// needs: the content height plus 44, which is the 30-pixel footer and 14 pixels of padding. paint
// only draws these cached layouts and rows, so this must run first. It also resets the scroll to
// the top.
int TourOverlay::Card::buildOnce (const TourOverlay& tour, int width)
{
    const int textWidth = width - 32;
    const auto& c = tour.content;

    setOpaque (true);
    rows.clear();
    pointLayouts.clear();
    // Clamped on its own so a stale step can't index past the steps.
    const int k = juce::jlimit (0, tour.getNumContentSteps(), tour.step);
    isIntro = k == 0;
    int a = 0;

    if (isIntro)
    {
        introLayout = layoutText (c.introText, face (fonts::Face::sans, 12.5f), juce::Colour (StripTheme::textPrimary),
                                  (float) textWidth);
        // The offset 94 is where paintIntro starts the first point, below the intro text at 62 and
        // the START HERE line. These offsets must stay equal to those in paintIntro and
        // placeIntroLinks.
        a = ceilHeight (introLayout) + 94;

        for (const auto& point : c.introPoints)
        {
            pointLayouts.push_back (layoutText (point, face (fonts::Face::sans, 12.5f),
                                                juce::Colour (StripTheme::textPrimary), (float) (width - 50)));
            a += ceilHeight (pointLayouts.back()) + 5;
        }

        footnoteLayout = layoutText (c.footnote.toUpperCase(), kerned (fonts::Face::mono, 10.0f, 0.12f),
                                     juce::Colour (StripTheme::textMuted), (float) textWidth);

        juce::StringArray titles;

        for (const auto& s : c.steps)
            titles.add (s.title.toUpperCase());

        const auto previewFont = face (fonts::Face::mono, 10.0f);
        int kept = titles.size();
        nextPreview = joinTitles (titles, kept, false);

        // Drops titles from the end until the preview fits, but always keeps at least one. For
        // example, 5 titles that are too wide are tried as 4 with the cut mark, then 3, stopping
        // at 1 even if that still overflows.
        while (kept >= 2 && fonts::textWidth (previewFont, nextPreview) > (float) textWidth)
            nextPreview = joinTitles (titles, --kept, true);

        // The footnote starts 17 below y, the links 6 below the footnote's end, and the preview 20
        // below the links with a 14-pixel line: 23 + 20 + 14 = 57.
        a += ceilHeight (footnoteLayout) + 57;
        title = {};
        hasBody = false;
    }
    else
    {
        const auto& s = c.steps[(size_t) (k - 1)];
        title = s.title.toUpperCase();
        hasBody = s.body.isNotEmpty();

        if (hasBody)
        {
            bodyLayout = layoutText (s.body, face (fonts::Face::sans, 12.0f), juce::Colour (StripTheme::textSecondary),
                                     (float) textWidth);
            // The body starts at 40, and rows begin 12 pixels below it; without a body, rows begin
            // at 44.
            a = ceilHeight (bodyLayout) + 52;
        }
        else
        {
            bodyLayout = {};
            a = 44;
        }

        for (size_t i = 0; i < s.items.size(); ++i)
        {
            const auto& item = s.items[i];
            Row row;
            row.number = juce::String ((int) i + 1);
            row.label = item.label.toUpperCase();

            // Compact mode puts the label and text into one wrapped paragraph with a line at least
            // 18 pixels tall, the badge height, plus 8. Full mode gives the label its own line at
            // +6 and the text at +24, so the row is the text's height plus 30.
            if (compact)
            {
                juce::AttributedString attributed;
                attributed.append (row.label + "  ", face (fonts::Face::mono, 11.0f), juce::Colour (StripTheme::textPrimary));
                attributed.append (item.text, face (fonts::Face::sans, 12.5f), juce::Colour (StripTheme::textSecondary));
                attributed.setLineSpacing (3.0f);
                attributed.setJustification (juce::Justification::left);
                attributed.setWordWrap (juce::AttributedString::byWord);
                row.layout.createLayout (attributed, (float) (width - 60));
                row.height = std::max (ceilHeight (row.layout), 18) + 8;
            }
            else
            {
                row.layout = layoutText (item.text, face (fonts::Face::sans, 12.5f),
                                         juce::Colour (StripTheme::textSecondary), (float) (width - 60));
                row.height = ceilHeight (row.layout) + 30;
            }

            // row.y is in unscrolled content coordinates, which is also what the hover hit test
            // uses.
            row.y = a;
            a += row.height;
            rows.push_back (std::move (row));
        }
    }

    contentHeight = a + 14;
    scrollY = 0;
    // Set here as well so that clicks can hit the close box before the first paint.
    closeArea = { width - 36, 14, 20, 20 };
    placeIntroLinks();
    return a + 44;
}

void TourOverlay::Card::placeIntroLinks()
{
    // The link areas depend only on the laid-out texts, so they are known before the first paint.
    if (! isIntro)
    {
        manualLinkArea = {};
        siteLinkArea = {};
        return;
    }

    // Repeats buildOnce's intro arithmetic so that the areas agree with what paintIntro draws.
    int y = ceilHeight (introLayout) + 94;

    for (const auto& layout : pointLayouts)
        y += ceilHeight (layout) + 5;

    // Puts the links 6 pixels below the footnote, which starts at y + 17.
    const int linkY = y + ceilHeight (footnoteLayout) + 23;
    const auto linkFont = kerned (fonts::Face::mono, 10.0f, 0.12f);
    const int manualWidth = truncated (fonts::textWidth (linkFont, "MANUAL " + upArrow()));
    const int siteWidth = truncated (fonts::textWidth (linkFont, siteLinkLabel (owner.content.siteUrl)));
    // The 2 extra pixels keep a truncated width from clipping the last glyph. The site link starts
    // 16 pixels after the manual link: a 16-pixel margin plus the manual width plus a 16-pixel
    // gap.
    manualLinkArea = { 16, linkY, manualWidth + 2, 14 };
    siteLinkArea = { manualWidth + 32, linkY, siteWidth + 2, 14 };
}

// The areas depend on the card's size and on whether Next reads DONE on the last step, so they are
// redone after placement and on every footer paint. Next's right edge sits 10 pixels from the
// card's edge.
void TourOverlay::Card::updateFooterAreas()
{
    const int width = getWidth();
    const int height = getHeight();
    const auto font = kerned (fonts::Face::monoSemiBold, 11.0f, 0.12f);
    const bool last = owner.step >= owner.getNumContentSteps();
    const int backWidth = truncated (fonts::textWidth (font, juce::String::fromUTF8 ("\xe2\x80\xb9 BACK")));
    const int nextWidth = truncated (fonts::textWidth (font, last ? juce::String ("DONE")
                                                                  : juce::String::fromUTF8 ("NEXT \xe2\x80\xba")));
    backArea = { 10, height - 25, backWidth + 12, 20 };
    nextArea = { width - nextWidth - 22, height - 25, nextWidth + 12, 20 };
}

//==============================================================================
void TourOverlay::Card::paint (juce::Graphics& g)
{
    const int width = getWidth();
    const int height = getHeight();

    g.fillAll (juce::Colour (StripTheme::background));
    g.setColour (juce::Colour (cardLine));
    g.drawRect (getLocalBounds().toFloat(), 1.0f);
    g.setColour (owner.accentColour);
    // Draws a 2-pixel accent strip along the top; min keeps it within a very short card.
    g.fillRect (0, 0, width, std::min (height, 2));

    {
        // Content is clipped above the footer and shifted by scrollY, so the footer stays fixed
        // while the content scrolls.
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (0, 0, width, height - footerHeight);
        g.setOrigin (0, -scrollY);

        // The close box scrolls with the content, which is why mouseUp tests it with the scrolled
        // position.
        closeArea = { width - 36, 14, 20, 20 };
        g.setColour (juce::Colour (StripTheme::separator));
        g.drawRect (closeArea.toFloat(), 1.0f);
        const auto cross = closeArea.toFloat().reduced (6.5f);
        g.setColour (juce::Colour (StripTheme::textSecondary));
        g.drawLine (cross.getX(), cross.getY(), cross.getRight(), cross.getBottom(), 1.2f);
        g.drawLine (cross.getRight(), cross.getY(), cross.getX(), cross.getBottom(), 1.2f);

        if (isIntro)
            paintIntro (g, width);
        else
            paintStep (g, width);
    }

    paintFooter (g, width, height);
}

void TourOverlay::Card::paintIntro (juce::Graphics& g, int width)
{
    const auto& c = owner.content;
    const auto accent = owner.accentColour;
    const int textWidth = width - 32;

    const auto headingFont = kerned (fonts::Face::display, 18.0f, 0.04f);
    const auto first = c.brandFirst.toUpperCase();
    const int firstWidth = truncated (fonts::textWidth (headingFont, first));
    g.setFont (headingFont);
    g.setColour (juce::Colour (StripTheme::textPrimary));
    // The first brand word is drawn in primary text, and the second follows it directly in the
    // accent colour.
    g.drawText (first, 16, 14, firstWidth + 2, 20, juce::Justification::centredLeft, false);
    g.setColour (accent);
    g.drawText (c.brandSecond.toUpperCase(), 16 + firstWidth, 14, width, 20, juce::Justification::centredLeft, false);

    g.setFont (kerned (fonts::Face::mono, 10.0f, 0.15f));
    g.setColour (juce::Colour (StripTheme::textSecondary));
    g.drawText (c.subtitle.toUpperCase(), 16, 38, textWidth, 14, juce::Justification::centredLeft, true);

    introLayout.draw (g, { 16.0f, 62.0f, (float) textWidth, introLayout.getHeight() });

    const int introHeight = ceilHeight (introLayout);
    g.setFont (kerned (fonts::Face::display, 10.0f, 0.2f));
    g.setColour (accent);
    g.drawText ("START HERE", 16, introHeight + 74, textWidth, 14, juce::Justification::centredLeft, true);

    int y = introHeight + 94;
    g.setFont (face (fonts::Face::monoSemiBold, 11.0f));

    for (size_t i = 0; i < pointLayouts.size(); ++i)
    {
        const auto& layout = pointLayouts[i];
        g.setColour (accent);
        g.drawText (juce::String ((int) i + 1), 16, y, 18, 18, juce::Justification::centredLeft, false);
        layout.draw (g, { 34.0f, (float) y, (float) (textWidth - 18), layout.getHeight() });
        y += ceilHeight (layout) + 5;
    }

    g.setColour (juce::Colour (cardLine));
    g.fillRect (16, y + 7, textWidth, 1);
    footnoteLayout.draw (g, { 16.0f, (float) (y + 17), (float) textWidth, footnoteLayout.getHeight() });

    // Recomputed here so that the drawn links and their hit areas coincide.
    placeIntroLinks();
    const auto linkFont = kerned (fonts::Face::mono, 10.0f, 0.12f);
    g.setFont (linkFont);
    // linkHover is 1 over the manual link and 2 over the site link.
    g.setColour (linkHover == 1 ? accent : juce::Colour (StripTheme::textSecondary));
    g.drawText ("MANUAL " + upArrow(), manualLinkArea, juce::Justification::centredLeft, true);
    g.setColour (linkHover == 2 ? accent : juce::Colour (StripTheme::textSecondary));
    g.drawText (siteLinkLabel (c.siteUrl), siteLinkArea, juce::Justification::centredLeft, true);

    g.setFont (face (fonts::Face::mono, 10.0f));
    g.setColour (juce::Colour (StripTheme::textMuted));
    g.drawText (nextPreview, 16, manualLinkArea.getY() + 20, textWidth, 14, juce::Justification::centredLeft, true);
}

void TourOverlay::Card::paintStep (juce::Graphics& g, int width)
{
    const auto accent = owner.accentColour;
    const int textWidth = width - 32;

    g.setFont (kerned (fonts::Face::display, 11.0f, 0.2f));
    g.setColour (accent);
    g.drawText (title, 16, 14, textWidth - 24, 20, juce::Justification::centredLeft, true);

    if (hasBody)
        bodyLayout.draw (g, { 16.0f, 40.0f, (float) textWidth, bodyLayout.getHeight() });

    const auto numberFont = face (fonts::Face::monoSemiBold, 10.0f);
    const auto labelFont = face (fonts::Face::mono, 11.0f);

    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        const bool hot = (int) i == owner.hotMark;

        // A 1-pixel line above each row after the first separates the rows.
        if (i >= 1)
        {
            g.setColour (juce::Colour (cardLine));
            g.fillRect (16, row.y - 1, width - 32, 1);
        }

        if (hot)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x09));
            g.fillRect (12, row.y, width - 24, row.height);
        }

        // The badge's vertical offset follows each mode's text start: 4 when compact, 7 when full.
        const int d = compact ? 4 : 7;
        const juce::Rectangle<int> badge (16, row.y + d, 18, 18);
        g.setFont (numberFont);

        if (hot)
        {
            g.setColour (accent);
            g.fillEllipse (badge.toFloat());
            g.setColour (juce::Colour (StripTheme::background));
        }
        else
        {
            g.setColour (accent);
            g.drawEllipse (16.5f, (float) (row.y + d) + 0.5f, 17.0f, 17.0f, 1.0f);
        }

        // The number takes the colour left by the branch above: background on the filled hot disc,
        // accent otherwise.
        g.drawText (row.number, badge, juce::Justification::centred, false);

        if (compact)
        {
            row.layout.draw (g, { 44.0f, (float) (row.y + 4), (float) (width - 60), row.layout.getHeight() });
        }
        else
        {
            g.setFont (labelFont);
            g.setColour (juce::Colour (StripTheme::textPrimary));
            g.drawText (row.label, 44, row.y + 6, width - 60, 18, juce::Justification::centredLeft, true);
            row.layout.draw (g, { 44.0f, (float) (row.y + 24), (float) (width - 60), row.layout.getHeight() });
        }
    }
}

void TourOverlay::Card::paintFooter (juce::Graphics& g, int width, int height)
{
    const auto accent = owner.accentColour;
    const int n = owner.getNumContentSteps();

    g.setColour (juce::Colour (cardLine));
    g.fillRect (16, height - footerHeight, width - 32, 1);

    updateFooterAreas();
    g.setFont (kerned (fonts::Face::monoSemiBold, 11.0f, 0.12f));

    // Back is greyed on the intro; mouseMove never marks it hovered there.
    if (owner.step == 0)
        g.setColour (juce::Colour (StripTheme::separator));
    else
        g.setColour (navHover == 1 ? accent : juce::Colour (StripTheme::textPrimary));

    g.drawText (juce::String::fromUTF8 ("\xe2\x80\xb9 BACK"), backArea, juce::Justification::centred, false);

    // Next inverts on hover: it is normally in accent and turns to primary text when hovered.
    g.setColour (navHover == 2 ? juce::Colour (StripTheme::textPrimary) : accent);
    g.drawText (owner.step < n ? juce::String::fromUTF8 ("NEXT \xe2\x80\xba") : juce::String ("DONE"), nextArea,
                juce::Justification::centred, false);

    g.setFont (face (fonts::Face::mono, 10.0f));
    g.setColour (juce::Colour (StripTheme::textMuted));
    // The counter counts the intro as a page. For example, with 3 steps the intro shows 1/4, and
    // the counter is centred between the two buttons.
    g.drawText (juce::String (owner.step + 1) + "/" + juce::String (n + 1), backArea.getRight(), height - footerHeight,
                nextArea.getX() - backArea.getRight(), footerHeight, juce::Justification::centred, false);
}

//==============================================================================
void TourOverlay::Card::mouseMove (const juce::MouseEvent& e)
{
    const auto pos = e.getPosition();
    const int contentY = pos.y + scrollY;

    int newNavHover = 0;

    // Footer areas are tested in card coordinates, because the footer does not scroll.
    if (backArea.contains (pos) && owner.step >= 1)
        newNavHover = 1;
    else if (nextArea.contains (pos))
        newNavHover = 2;

    if (newNavHover != navHover)
    {
        navHover = newNavHover;
        repaint (0, getHeight() - footerHeight, getWidth(), footerHeight);
    }

    // Hovering a footer button clears the mark highlight.
    if (navHover != 0)
    {
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
        owner.setHot (-1);
        return;
    }

    if (pos.y < getHeight() - footerHeight)
    {
        if (isIntro)
        {
            const juce::Point<int> contentPos (pos.x, contentY);
            const int newLinkHover = manualLinkArea.contains (contentPos) ? 1 : (siteLinkArea.contains (contentPos) ? 2 : 0);

            if (newLinkHover != linkHover)
            {
                linkHover = newLinkHover;
                repaint();
            }

            setMouseCursor (linkHover != 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
        }
        else
        {
            int hot = -1;

            // Finds the row under the pointer in content coordinates; its index is the matching
            // mark's index.
            for (size_t i = 0; i < rows.size(); ++i)
            {
                if (rows[i].y <= contentY && contentY < rows[i].y + rows[i].height)
                {
                    hot = (int) i;
                    break;
                }
            }

            owner.setHot (hot);
            setMouseCursor (juce::MouseCursor::NormalCursor);
        }
    }
    else
    {
        // The pointer is in the footer strip but not on a button.
        owner.setHot (-1);
        setMouseCursor (juce::MouseCursor::NormalCursor);
    }
}

void TourOverlay::Card::mouseExit (const juce::MouseEvent&)
{
    owner.setHot (-1);

    if (linkHover != 0)
    {
        linkHover = 0;
        repaint();
    }
}

void TourOverlay::Card::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // Scroll range is the content height less the visible content area. For example, contentHeight
    // 600 with a card height of 400 gives 600 - 400 + 30 = 230.
    const int maxScroll = std::max (0, contentHeight - getHeight() + footerHeight);
    // A positive deltaY moves toward the top; a deltaY of 0.5 scrolls 60 pixels.
    const int newScroll = juce::jlimit (0, maxScroll, scrollY - juce::roundToInt (wheel.deltaY * 120.0f));

    if (newScroll != scrollY)
    {
        scrollY = newScroll;
        repaint();
    }
}

void TourOverlay::Card::mouseUp (const juce::MouseEvent& e)
{
    const auto pos = e.getPosition();
    const juce::Point<int> contentPos (pos.x, pos.y + scrollY);
    const int n = owner.getNumContentSteps();

    if (backArea.contains (pos))
    {
        // On the intro, goToStep clamps this to 0 and does nothing.
        owner.goToStep (owner.step - 1);
        return;
    }

    if (nextArea.contains (pos))
    {
        // On the last step the button reads DONE and ends the tour.
        if (owner.step < n)
            owner.goToStep (owner.step + 1);
        else
            owner.close();

        return;
    }

    if (closeArea.contains (contentPos))
    {
        owner.close();
        return;
    }

    if (isIntro)
    {
        const auto& c = owner.content;

        // An empty address or a missing openUrl handler makes the click do nothing.
        const auto open = [this] (const juce::String& address) {
            if (address.isNotEmpty() && owner.openUrl)
                owner.openUrl (juce::URL (address));
        };

        if (manualLinkArea.contains (contentPos))
            open (c.manualUrl);
        else if (siteLinkArea.contains (contentPos))
            open (c.siteUrl);
    }
}

} // namespace qn
