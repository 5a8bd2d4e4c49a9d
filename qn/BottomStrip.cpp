/*
 * Paints and handles clicks for a one-row bar: the preset name with a modified marker and menu
 * caret, SAVE (only when modified), A/B, INIT, three scale buttons, a help button and branding
 * text, or a guided-tour bar in place of the preset controls. layout turns the width into the
 * rectangles in zones; paint and mouseDown both call layoutIfNeeded first and read those same
 * rectangles, so what is drawn and what is hit always agree. Clicks become calls on optional
 * std::function members, and a scale choice is posted to the message thread rather than called.
 */
#include "qn/BottomStrip.h"

#include "qn/StripTheme.h"

#include <cmath>

namespace qn
{
namespace
{
constexpr int buttonHeight = 18;
constexpr juce::uint8 topLineAlpha = 0x99;
constexpr juce::uint8 activeFillAlpha = 0x24;

// A tolerance of 0.001, so scales that differ only by rounding still count as equal.
bool scaleIs (float scale, float value)
{
    return std::abs (scale - value) < 0.001f;
}

juce::Font mono (float height) { return fonts::get (fonts::Face::mono, height); }
juce::Font monoSemiBold (float height) { return fonts::get (fonts::Face::monoSemiBold, height); }

// Truncation toward zero of a measured width, as every position below uses it.
int truncated (float value)
{
    return static_cast<int> (value);
}

void outline (juce::Graphics& g, juce::Rectangle<int> r)
{
    g.drawRect (r.toFloat(), 1.0f);
}
} // namespace

BottomStrip::BottomStrip() = default;

BottomStrip::~BottomStrip()
{
    // An open preset menu draws with menuLnf and its rows call back into the strip.
    juce::PopupMenu::dismissAllActiveMenus();
}

bool BottomStrip::isHelpShown() const noexcept
{
    // Help is hidden at the small scale whatever helpEnabled says, and since the tour bar needs
    // help shown, the tour bar disappears there too.
    return helpEnabled && ! scaleIs (currentScale, smallScale);
}

bool BottomStrip::isTourBarShown() const noexcept
{
    return tourActive && isHelpShown();
}

//==============================================================================
void BottomStrip::resized()
{
    layout();
}

void BottomStrip::layoutIfNeeded()
{
    // Once laid out, lHit is 24 wide and as tall as the strip, so an empty lHit means layout has
    // not run (or ran at zero height); zones are then computed before first use.
    if (zones.lHit.getWidth() < 1 || zones.lHit.getHeight() < 1)
        layout();
}

void BottomStrip::layout()
{
    const int w = getWidth();
    const int h = getHeight();
    // p sizes the name zone: 60 below width 302, w - 242 from 302 to 481, and 240 from 482 on, so
    // it grows continuously from 60 to 240.
    const int p = w < 302 ? 60 : (w < 482 ? w - 242 : 240);
    const int cy = (h - buttonHeight) / 2;

    int nameWidth = p - 14;
    int caretX = p - 4;
    int saveX = p + 12;
    int separator1X = p + 64;
    int abX = p + 74;
    int initX = p + 114;
    int separator2X = p + 160;
    int l = p + 170;

    // Narrow strips: move the controls left into the name zone rather than past the right edge.
    const int overflow = p - w + 246;
    int shift = 0;

    if (overflow > 0)
    {
        // The cap of p + 162 keeps the S button at x 8 or more however narrow the strip gets.
        shift = std::min (overflow, p + 162);
        saveX -= shift;
        separator1X -= shift;
        abX -= shift;
        initX -= shift;
        separator2X -= shift;
        l -= shift;
        nameWidth = std::max (0, p - 14 - shift);
        // The name zone starts at x 8, so the caret begins 2 px after its end.
        caretX = nameWidth + 10;
    }

    Zones z;
    z.nameWidthParameter = p;
    z.shift = shift;
    z.name = { 8, 0, nameWidth, h };
    z.caret = { caretX, 0, 12, h };
    z.save = { saveX, cy, 40, buttonHeight };
    z.separator1X = separator1X;
    z.ab = { abX, cy, 32, buttonHeight };
    z.init = { initX, cy, 34, buttonHeight };
    z.separator2X = separator2X;
    z.sButton = { l, cy, 20, buttonHeight };
    z.mButton = { l + 24, cy, 20, buttonHeight };
    z.lButton = { l + 48, cy, 20, buttonHeight };
    // Hit areas are full height and 4 px wider than the drawn buttons; they meet at l + 22 and l +
    // 46 without overlapping.
    z.sHit = { l - 2, 0, 24, h };
    z.mHit = { l + 22, 0, 24, h };
    z.lHit = { l + 46, 0, 24, h };
    // Help and the tour buttons are anchored to the right edge and ignore the shift.
    z.help = { w - 26, cy, 18, buttonHeight };
    z.tourNext = { w - 58, cy, 24, buttonHeight };
    z.tourBack = { w - 86, cy, 24, buttonHeight };
    zones = z;
}

//==============================================================================
void BottomStrip::paint (juce::Graphics& g)
{
    layoutIfNeeded();

    const int w = getWidth();
    const int h = getHeight();

    g.fillAll (juce::Colour (StripTheme::background));
    g.setColour (accentColour.withAlpha (topLineAlpha));
    g.fillRect (0, 0, w, 1);

    // The tour bar replaces the preset controls; paintTourBar draws the help and scale buttons
    // itself.
    if (isTourBarShown())
    {
        paintTourBar (g, w, h);
        return;
    }

    // Name with the modified marker, and the caret that says it opens a menu.
    g.setColour (presetModified ? accentColour : juce::Colour (StripTheme::textPrimary));
    g.setFont (mono (12.0f));
    // Text too wide for the name zone is shortened with an ellipsis; at a zone width of 0 nothing
    // shows.
    g.drawText (presetModified ? presetLabel + " *" : presetLabel, zones.name, juce::Justification::centredLeft, true);

    {
        const auto cx = static_cast<float> (zones.caret.getX() + zones.caret.getWidth() / 2);
        const auto cy = static_cast<float> (zones.caret.getY() + zones.caret.getHeight() / 2);
        juce::Path caret;
        caret.addTriangle (cx - 3.5f, cy - 1.5f, cx + 3.5f, cy - 1.5f, cx, cy + 2.5f);
        g.setColour (juce::Colour (StripTheme::textSecondary));
        g.fillPath (caret);
    }

    // Drawn only when modified, matching mouseDown, which ignores the SAVE zone otherwise.
    if (presetModified)
    {
        g.setColour (accentColour);
        outline (g, zones.save);
        g.setFont (mono (10.0f));
        g.drawText ("SAVE", zones.save, juce::Justification::centred, true);
    }

    auto paintSeparator = [&] (int x) {
        // Skipped below height 13, where the 6 px margins at top and bottom would leave a line
        // under 1 px.
        if (h >= 13)
        {
            g.setColour (juce::Colour (StripTheme::separator));
            g.fillRect (x, 6, 1, h - 12);
        }
    };

    paintSeparator (zones.separator1X);

    {
        const auto& ab = zones.ab;
        const auto active = accentColour;
        const auto inactive = juce::Colour (StripTheme::textMuted);
        g.setColour (accentColour);
        outline (g, ab);
        g.setFont (monoSemiBold (10.0f));
        g.setColour (slotAActive ? active : inactive);
        // A fills the left 16 px and B the right 16 px of the 32 px box; the active slot's letter
        // is in the accent colour.
        g.drawText ("A", ab.withWidth (16), juce::Justification::centred, true);
        g.setColour (slotAActive ? inactive : active);
        g.drawText ("B", ab.withTrimmedLeft (ab.getWidth() - 16), juce::Justification::centred, true);
    }

    g.setColour (juce::Colour (StripTheme::textMuted));
    outline (g, zones.init);
    g.setFont (mono (10.0f));
    g.drawText ("INIT", zones.init, juce::Justification::centred, true);

    paintSeparator (zones.separator2X);
    paintScaleButtons (g);
    paintBranding (g, w, h);
}

void BottomStrip::paintScaleButtons (juce::Graphics& g)
{
    g.setFont (mono (11.0f));

    const struct
    {
        juce::Rectangle<int> bounds;
        const char* letter;
        float scale;
    } buttons[] = { { zones.sButton, "S", smallScale }, { zones.mButton, "M", mediumScale }, { zones.lButton, "L", largeScale } };

    for (const auto& button : buttons)
    {
        const bool selected = scaleIs (currentScale, button.scale);
        g.setColour (selected ? accentColour : juce::Colour (StripTheme::textMuted));

        if (selected)
            outline (g, button.bounds);

        g.drawText (button.letter, button.bounds, juce::Justification::centred, true);
    }
}

void BottomStrip::paintHelpButton (juce::Graphics& g, bool active)
{
    if (active)
    {
        // The active state fills with a faint tint of the adjusted accent colour and outlines in
        // it at full strength.
        const auto c = StripTheme::readableOnDark (accentColour);
        g.setColour (c.withAlpha (activeFillAlpha));
        g.fillRect (zones.help);
        g.setColour (c);
        outline (g, zones.help);
    }
    else
    {
        g.setColour (juce::Colour (StripTheme::textMuted));
        outline (g, zones.help);
        g.setColour (juce::Colour (StripTheme::textSecondary));
    }

    g.setFont (mono (11.0f));
    g.drawText ("?", zones.help, juce::Justification::centred, false);
}

void BottomStrip::paintBranding (juce::Graphics& g, int width, int height)
{
    auto font = mono (9.0f);
    g.setFont (font);
    const float vW = fonts::textWidth (font, versionLabel);

    int right = width;

    if (isHelpShown())
    {
        paintHelpButton (g, false);
        // Set again because paintHelpButton switched to the 11 px font.
        g.setFont (font);
        // The branding ends 8 px before the help button: at width 600 with an 18 px button, right
        // is 574.
        right = width - zones.help.getWidth() - 8;
    }

    // Room between the L button and the right end picks the tier: full branding from 251, product
    // and version from 121, the version alone if it fits with 6 px, otherwise nothing.
    const int avail = right - zones.lButton.getRight() - 12;
    const float bW = fonts::textWidth (font, "QUENDRY AUDIO");
    const juce::String gap ("  ");
    const float gW = fonts::textWidth (font, gap);
    const float nW = fonts::textWidth (font, productLabel);
    const auto muted = juce::Colour (StripTheme::textMuted);
    const auto left = juce::Justification::centredLeft;

    auto paintVersion = [&] {
        g.setColour (muted);
        // Right-aligned in a box that ends 2 px before right.
        g.drawText (versionLabel, right - truncated (vW) - 6, 0, truncated (vW) + 4, height,
                    juce::Justification::centredRight, true);
    };

    if (avail >= 251)
    {
        const int t = truncated (gW + bW + nW + 10.0f + vW);
        const int x0 = right - t - 6;
        g.setColour (muted);
        g.drawText ("QUENDRY AUDIO", x0, 0, truncated (bW) + 2, height, left, true);
        g.drawText (gap, x0 + truncated (bW), 0, truncated (gW) + 2, height, left, true);
        g.setColour (accentColour);
        g.drawText (productLabel, x0 + truncated (bW + gW), 0, truncated (nW) + 2, height, left, true);
        paintVersion();
    }
    else if (avail >= 121)
    {
        const int t = truncated (vW + nW + 16.0f);
        g.setColour (accentColour);
        g.drawText (productLabel, right - t, 0, truncated (nW) + 2, height, left, true);
        paintVersion();
    }
    else if (avail >= truncated (vW) + 6)
    {
        paintVersion();
    }
}

void BottomStrip::paintTourBar (juce::Graphics& g, int width, int height)
{
    const auto font = mono (10.0f).withExtraKerningFactor (0.12f);
    const auto muted = juce::Colour (StripTheme::textMuted);
    const auto left = juce::Justification::centredLeft;
    g.setFont (font);

    // Tour text must stop before the S button, but the limit is never below 60.
    const int xLimit = std::max (zones.sButton.getX(), 60);
    const auto stepText = juce::String (tourStep + 1) + "/" + juce::String (tourStepCount);

    const int gW = truncated (fonts::textWidth (font, "GUIDE"));
    g.setColour (muted);
    g.drawText ("GUIDE", 12, 0, gW + 2, height, left, true);

    const int sW = truncated (fonts::textWidth (font, stepText));
    // Room for the title after GUIDE, the step count and margins, never below 0: with xLimit 300,
    // gW 35 and sW 20 it is 195.
    const int titleSpace = std::max (xLimit - (sW + gW) - 40, 10) - 10;
    const int titleW = std::min (truncated (fonts::textWidth (font, tourTitle)) + 2, titleSpace);
    g.setColour (juce::Colour (StripTheme::textPrimary));
    g.drawText (tourTitle, gW + 26, 0, titleW, height, left, true);

    // The step count starts 10 px after the title's box, which itself starts 26 px after the left
    // edge plus GUIDE's width.
    const int stepX = gW + titleW + 36;
    g.setColour (muted);
    g.drawText (stepText, stepX, 0, sW + 2, height, left, true);

    const juce::String keyHint (juce::CharPointer_UTF8 ("\xe2\x86\x90 \xe2\x86\x92  ESC"));
    const int hW = truncated (fonts::textWidth (font, keyHint));

    // The key hint is drawn only when it ends at least 12 px before xLimit.
    if (stepX + sW + 2 + hW + 18 <= xLimit - 12)
        g.drawText (keyHint, stepX + sW + 18, 0, hW + 2, height, left, false);

    const auto enabledColour = StripTheme::readableOnDark (accentColour);

    auto paintTourButton = [&] (juce::Rectangle<int> bounds, const juce::String& label, bool enabled) {
        if (enabled)
        {
            g.setColour (enabledColour.withAlpha (activeFillAlpha));
            g.fillRect (bounds);
            g.setColour (enabledColour);
        }
        else
        {
            g.setColour (juce::Colour (StripTheme::separator));
        }

        outline (g, bounds);
        g.setFont (monoSemiBold (14.0f));
        g.drawText (label, bounds, juce::Justification::centred, false);
    };

    // Back shows as enabled after the first step, next before the last; disabled ones are outlined
    // in the separator colour.
    paintTourButton (zones.tourBack, juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xb9")), tourStep > 0);
    paintTourButton (zones.tourNext, juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xba")), tourStep < tourStepCount - 1);

    paintHelpButton (g, true);
    paintScaleButtons (g);
    juce::ignoreUnused (width);
}

//==============================================================================
void BottomStrip::mouseDown (const juce::MouseEvent& e)
{
    layoutIfNeeded();

    const auto pos = e.getPosition();
    bool presetControlsReact = true;

    if (isHelpShown())
    {
        // Help and tour buttons accept clicks up to 3 px outside their drawn boxes.
        if (zones.help.expanded (3).contains (pos))
        {
            if (onHelpClicked)
                onHelpClicked();

            return;
        }

        if (tourActive)
        {
            if (zones.tourBack.expanded (3).contains (pos))
            {
                if (onTourBack)
                    onTourBack();

                return;
            }

            if (zones.tourNext.expanded (3).contains (pos))
            {
                if (onTourNext)
                    onTourNext();

                return;
            }

            // During a tour the preset controls ignore clicks, while the scale hit areas below
            // still react.
            presetControlsReact = false;
        }
    }

    if (presetControlsReact)
    {
        // Clicks at or right of SAVE's x are tested against SAVE, A/B and INIT; one that misses
        // them falls through to the scale hit areas.
        if (pos.x >= zones.save.getX())
        {
            if (presetModified && zones.save.contains (pos))
            {
                if (onSaveRequested)
                    onSaveRequested();

                return;
            }

            if (zones.ab.contains (pos))
            {
                if (onToggleAB)
                    onToggleAB();

                return;
            }

            if (zones.init.contains (pos))
            {
                if (onInitRequested)
                    onInitRequested();

                return;
            }
        }
        else
        {
            // Anywhere left of SAVE, the 8 pixels before the name included.
            if (getPresetNames && onPresetSelected)
                showPresetMenu();

            // Returns even when no menu could be shown, so clicks in the name zone never reach the
            // scale test.
            return;
        }
    }

    if (zones.sHit.contains (pos))
        postScale (smallScale);
    else if (zones.mHit.contains (pos))
        postScale (mediumScale);
    else if (zones.lHit.contains (pos))
        postScale (largeScale);
}

void BottomStrip::postScale (float scale)
{
    // Posted, not called: the owner resizes the editor and with it this strip, which must not
    // happen inside the strip's own mouse handler. Posted even for the current scale.
    juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<BottomStrip> (this), scale] {
        // The strip may be deleted before the posted call runs; the SafePointer is then null and
        // nothing happens.
        if (safeThis != nullptr && safeThis->onScaleSelected)
            safeThis->onScaleSelected (scale);
    });
}

} // namespace qn
