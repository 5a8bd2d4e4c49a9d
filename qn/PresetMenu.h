#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qn
{

// The dark look-and-feel of the strip's preset menu (reached as qn::BottomStrip::DarkMenuLNF).
class DarkMenuLNF : public juce::LookAndFeel_V4
{
public:
    DarkMenuLNF() = default;

    juce::Colour accentColour { 0xFFC8A96E };

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;

    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;

    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area, const juce::String& text) override;

    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;

    int getPopupMenuBorderSize() override;

    // The section-header colour: the accent's red, green and blue divided by 1.35, alpha kept.
    static juce::Colour sectionHeaderColour (juce::Colour accent);

private:
    JUCE_DECLARE_NON_COPYABLE (DarkMenuLNF)
};

// A user-preset row of the preset menu (reached as qn::BottomStrip::UserPresetMenuItem): the name,
// a tick for the current preset and a trash-can zone at the right end. The row handles its own
// clicks: on the name it selects, on the trash can it asks for deletion, then it closes the menu.
class UserPresetMenuItem : public juce::PopupMenu::CustomComponent
{
public:
    // Width of the delete zone at the row's right end.
    static constexpr int deleteZoneWidth = 26;

    UserPresetMenuItem (const juce::String& name, int index, bool isCurrent, juce::Colour accentColour,
                        std::function<void (int)> onSelect, std::function<void (int)> onDelete);
    ~UserPresetMenuItem() override;

    const juce::String name;
    const int index;
    const bool isCurrent;
    bool overDelete = false;
    const juce::Colour accentColour;
    std::function<void (int)> onSelect;
    std::function<void (int)> onDelete;

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void getIdealSize (int& idealWidth, int& idealHeight) override;

private:
    JUCE_DECLARE_NON_COPYABLE (UserPresetMenuItem)
};

} // namespace qn
