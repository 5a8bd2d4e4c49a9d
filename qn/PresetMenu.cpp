/*
 * Builds and draws the preset popup menu for BottomStrip. buildPresetMenu adds factory presets as
 * plain items with ids 1 to factoryCount. User presets become UserPresetMenuItem rows with id
 * index+1, and each row reports its own select or delete click. A fixed Save-as entry closes the
 * menu. showPresetMenu opens the menu above the strip and passes the result to
 * handlePresetMenuResult, which acts only on factory ids and Save-as. DarkMenuLNF paints the rows,
 * headers and separators in the strip's palette and its accent colour.
 */
#include "qn/PresetMenu.h"

#include "qn/BottomStrip.h"
#include "qn/Fonts.h"
#include "qn/StripTheme.h"

#include <cmath>

namespace qn
{
namespace
{
const juce::String tickMark (juce::CharPointer_UTF8 ("\xe2\x9c\x93")); // ✓

juce::Font menuFont()
{
    return fonts::get (fonts::Face::mono, 12.0f);
}

// Rounded up so that the integer ideal widths are never narrower than the measured text.
int roundedUpWidth (const juce::String& text)
{
    return static_cast<int> (std::ceil (fonts::textWidth (menuFont(), text)));
}
} // namespace

//==============================================================================
void DarkMenuLNF::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (juce::Colour (StripTheme::background));
    // The one-pixel frame matches the border size of 1 returned below, so the items are laid out
    // inside it.
    g.setColour (accentColour.withAlpha (static_cast<juce::uint8> (0x4C)));
    g.drawRect (0, 0, width, height, 1);
}

int DarkMenuLNF::getPopupMenuBorderSize()
{
    return 1;
}

void DarkMenuLNF::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                     bool isActive, bool isHighlighted, bool isTicked, bool, const juce::String& text,
                                     const juce::String&, const juce::Drawable*, const juce::Colour*)
{
    if (isSeparator)
    {
        g.setColour (juce::Colour (StripTheme::separator));
        // A one-pixel line across the middle, inset 8 pixels on each side; the max stops rows
        // narrower than 16 pixels from getting a negative width.
        g.fillRect (area.getX() + 8, area.getY() + area.getHeight() / 2, std::max (area.getWidth() - 16, 0), 1);
        return;
    }

    juce::Colour textColour (isActive ? StripTheme::textPrimary : StripTheme::textMuted);

    // Disabled rows never get the highlight fill, even under the mouse.
    if (isHighlighted && isActive)
    {
        g.setColour (accentColour);
        g.fillRect (area);
        textColour = juce::Colour (StripTheme::background);
    }

    // A 12-pixel inset on each side, shared by the name on the left and the tick on the right.
    const juce::Rectangle<int> textArea (area.getX() + 12, area.getY(), std::max (area.getWidth() - 24, 0),
                                         std::max (area.getHeight(), 0));
    g.setColour (textColour);
    g.setFont (menuFont());
    g.drawText (text, textArea, juce::Justification::centredLeft, true);

    if (isTicked)
        g.drawText (tickMark, textArea, juce::Justification::centredRight, true);
}

juce::Colour DarkMenuLNF::sectionHeaderColour (juce::Colour accent)
{
    // Each colour channel is scaled and truncated: a red of 200 becomes 148. Alpha is kept.
    constexpr float factor = 0.7407407f; // 1 / 1.35
    auto scaled = [] (juce::uint8 v) { return static_cast<juce::uint8> (static_cast<float> (v) * factor); };
    return juce::Colour (scaled (accent.getRed()), scaled (accent.getGreen()), scaled (accent.getBlue()), accent.getAlpha());
}

void DarkMenuLNF::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area, const juce::String& text)
{
    g.setColour (sectionHeaderColour (accentColour));
    g.setFont (fonts::get (fonts::Face::monoSemiBold, 9.0f));
    g.drawText (text, area.getX() + 12, area.getY(), std::max (area.getWidth() - 24, 0), std::max (area.getHeight(), 0),
                juce::Justification::centredLeft, true);
}

void DarkMenuLNF::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int, int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 200;
        idealHeight = 8;
        return;
    }

    const int tw = roundedUpWidth (text);
    // Text narrower than 152 pixels gets a fixed width of 200. Wider text gets its own width,
    // capped at 372, plus 48: a width of 160 gives 208, and 500 gives 420.
    idealWidth = tw < 152 ? 200 : std::min (tw, 372) + 48;
    idealHeight = 30;
}

//==============================================================================
UserPresetMenuItem::UserPresetMenuItem (const juce::String& presetName, int presetIndex, bool current, juce::Colour accent,
                                        std::function<void (int)> selectCallback, std::function<void (int)> deleteCallback)
    : juce::PopupMenu::CustomComponent (false),
      name (presetName),
      index (presetIndex),
      isCurrent (current),
      accentColour (accent),
      onSelect (std::move (selectCallback)),
      onDelete (std::move (deleteCallback))
{
}

UserPresetMenuItem::~UserPresetMenuItem() = default;

void UserPresetMenuItem::getIdealSize (int& idealWidth, int& idealHeight)
{
    const int tw = roundedUpWidth (name);
    // The same scheme with more room for the delete zone: a width of 100 gives 220, 200 gives 270,
    // and 400 is capped to give 420.
    idealWidth = tw < 150 ? 220 : std::min (tw, 350) + 70;
    idealHeight = 30;
}

void UserPresetMenuItem::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    // The delete zone is the rightmost deleteZoneWidth pixels, clamped to the row width. The
    // highlight fill is dropped while the pointer is over the zone, and the icon turns destructive
    // instead.
    const int dz = std::min (w, deleteZoneWidth);
    const bool filled = isItemHighlighted() && ! overDelete;

    if (filled)
    {
        g.setColour (accentColour);
        g.fillAll();
    }

    g.setColour (filled ? juce::Colour (StripTheme::background) : juce::Colour (StripTheme::textPrimary));
    g.setFont (menuFont());
    g.drawText (name, 12, 0, std::max (0, w - dz - 24), std::max (0, h), juce::Justification::centredLeft, true);

    if (isCurrent)
        g.drawText (tickMark, 12, 0, std::max (w - dz - 24, 4) - 4, std::max (0, h), juce::Justification::centredRight, true);

    juce::Colour iconColour (StripTheme::textMuted);

    if (overDelete)
        iconColour = juce::Colour (StripTheme::destructive);
    else if (isItemHighlighted())
        iconColour = juce::Colour (StripTheme::background);

    // A trash can drawn in a box inset 7 pixels into the delete zone.
    const float ox = static_cast<float> (w - dz + 7);
    // The stroke coordinates are fractions of this box: for a 30-pixel row the box is 16 high, so
    // the lid line sits at y 7 + 0.27 * 16 ≈ 11.3.
    const float oy = 7.0f;
    const float bw = static_cast<float> (std::max (dz - 14, 0));
    const float bh = static_cast<float> (std::max (h - 14, 0));

    const struct
    {
        float x1, y1, x2, y2, thickness;
    } strokes[] = {
        { 0.36f, 0.12f, 0.64f, 0.12f, 1.3f }, // handle
        { 0.36f, 0.12f, 0.36f, 0.27f, 1.3f },
        { 0.64f, 0.12f, 0.64f, 0.27f, 1.3f },
        { 0.08f, 0.27f, 0.92f, 0.27f, 1.3f }, // lid
        { 0.22f, 0.32f, 0.27f, 0.90f, 1.3f }, // body
        { 0.78f, 0.32f, 0.73f, 0.90f, 1.3f },
        { 0.27f, 0.90f, 0.73f, 0.90f, 1.3f },
        { 0.42f, 0.42f, 0.43f, 0.80f, 1.0f }, // ribs
        { 0.58f, 0.42f, 0.57f, 0.80f, 1.0f },
    };

    g.setColour (iconColour);

    for (const auto& s : strokes)
        g.drawLine (ox + s.x1 * bw, oy + s.y1 * bh, ox + s.x2 * bw, oy + s.y2 * bh, s.thickness);
}

void UserPresetMenuItem::mouseMove (const juce::MouseEvent& e)
{
    // overDelete changes only when the pointer crosses the zone's edge, so the row repaints once
    // per crossing and not on every move.
    const bool over = e.x >= getWidth() - deleteZoneWidth;

    if (over != overDelete)
    {
        overDelete = over;
        repaint();
    }
}

void UserPresetMenuItem::mouseExit (const juce::MouseEvent&)
{
    if (overDelete)
    {
        overDelete = false;
        repaint();
    }
}

void UserPresetMenuItem::mouseUp (const juce::MouseEvent& e)
{
    // The split matches mouseMove's boundary: x below width minus deleteZoneWidth selects, and x
    // at or beyond it deletes. Both pass the absolute preset index.
    if (e.x < getWidth() - deleteZoneWidth)
    {
        if (onSelect)
            onSelect (index);
    }
    else if (onDelete)
    {
        onDelete (index);
    }

    // Close the whole menu with this row as the chosen item; the strip's result handler ignores
    // user-row ids, since the row has already acted. Outside a menu there is nothing to close.
    if (getParentComponent() != nullptr)
        triggerMenuItem();
}

//==============================================================================
BottomStrip::PresetMenu BottomStrip::buildPresetMenu()
{
    // The rows live on inside the menu after this call returns, so their callbacks capture a
    // SafePointer and do nothing once the strip is gone.
    const juce::Component::SafePointer<BottomStrip> safeThis (this);

    const auto names = getPresetNames ? getPresetNames() : juce::StringArray();
    const int current = getCurrentPresetIndex ? getCurrentPresetIndex() : -1;
    // Without getNumFactoryPresets every name counts as a factory preset, so no USER section
    // appears.
    const int factoryCount = getNumFactoryPresets ? getNumFactoryPresets() : names.size();

    PresetMenu result;
    result.factoryCount = factoryCount;
    auto& menu = result.menu;
    menu.setLookAndFeel (&menuLnf);

    menu.addSectionHeader ("FACTORY");

    // Factory ids start at 1 because 0 means dismissed, so preset index k-1 gets id k. A
    // factoryCount above the number of names is clipped here but is still returned unchanged in
    // the result.
    for (int k = 1; k <= std::min (factoryCount, names.size()); ++k)
        menu.addItem (k, names[k - 1], true, current == k - 1);

    if (factoryCount < names.size())
    {
        menu.addSeparator();
        menu.addSectionHeader ("USER");

        // The max guards against a negative factoryCount. User ids i+1 continue after the factory
        // ids.
        for (int i = std::max (factoryCount, 0); i < names.size(); ++i)
        {
            auto select = [safeThis] (int index) {
                if (safeThis != nullptr && safeThis->onPresetSelected)
                    safeThis->onPresetSelected (index);
            };

            auto remove = [safeThis] (int index) {
                if (safeThis != nullptr && safeThis->onDeleteUserPreset)
                    safeThis->onDeleteUserPreset (index);
            };

            menu.addCustomItem (i + 1,
                                std::make_unique<UserPresetMenuItem> (names[i], i, current == i, accentColour, select, remove),
                                nullptr,
                                names[i]);
        }
    }

    menu.addSeparator();
    menu.addItem (saveAsMenuId, "Save as...", true, false);
    return result;
}

void BottomStrip::handlePresetMenuResult (int result, int factoryCount)
{
    // This is checked before the range test, because handlePresetMenuResult cannot assume that
    // 9000 falls outside the factory range.
    if (result == saveAsMenuId)
    {
        if (onSaveRequested)
            onSaveRequested();

        return;
    }

    // Dismissed (0), or a user row, which has already reported its own click.
    if (result <= 0 || result > factoryCount)
        return;

    if (onPresetSelected)
        onPresetSelected (result - 1);
}

void BottomStrip::showPresetMenu()
{
    auto built = buildPresetMenu();

    // The target is a 220-by-4 area just above the strip's top-left corner. The menu opens upward
    // from there in one column at least 220 pixels wide.
    const auto topLeft = localPointToGlobal (juce::Point<int>());
    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent (this)
                             .withTargetScreenArea ({ topLeft.x, topLeft.y - 4, 220, 4 })
                             .withPreferredPopupDirection (juce::PopupMenu::Options::PopupDirection::upwards)
                             .withMinimumWidth (220)
                             .withMaximumNumColumns (1);

    built.menu.showMenuAsync (options,
                              [safeThis = juce::Component::SafePointer<BottomStrip> (this), factoryCount = built.factoryCount] (int result) {
                                  // The menu is asynchronous, so if the strip is deleted while it
                                  // is open, the result is dropped.
                                  if (safeThis != nullptr)
                                      safeThis->handlePresetMenuResult (result, factoryCount);
                              });
}

} // namespace qn
