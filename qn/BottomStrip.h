#pragma once

#include "qn/Fonts.h"
#include "qn/PresetMenu.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qn
{

// The dark bar along the bottom of the editor: the current preset name (which opens the preset
// menu), SAVE, A/B, INIT, the three size buttons, the branding and version, and optionally a help
// button and a guided-tour bar. It draws everything itself and reports every click through its
// std::function members; an empty member means the click is ignored.
class BottomStrip : public juce::Component
{
public:
    using DarkMenuLNF = qn::DarkMenuLNF;
    using UserPresetMenuItem = qn::UserPresetMenuItem;

    // The three editor scales the size buttons choose.
    static constexpr float smallScale = 0.3375f;
    static constexpr float mediumScale = 0.45f;
    static constexpr float largeScale = 0.6f;
    // Id of the menu's "Save as..." entry.
    static constexpr int saveAsMenuId = 9000;

    BottomStrip();
    ~BottomStrip() override;

    //==============================================================================
    std::function<void (float)> onScaleSelected;
    std::function<void (int)> onPresetSelected;
    std::function<void (int)> onDeleteUserPreset;
    std::function<void()> onSaveRequested;
    std::function<void()> onToggleAB;
    std::function<void()> onInitRequested;
    std::function<juce::StringArray()> getPresetNames;
    std::function<int()> getCurrentPresetIndex;
    std::function<int()> getNumFactoryPresets;
    std::function<void()> onHelpClicked;
    std::function<void()> onTourBack;
    std::function<void()> onTourNext;

    //==============================================================================
    // State written by the owner, followed by repaint().
    juce::String presetLabel { "Init" };
    bool presetModified = false;
    bool slotAActive = true;
    float currentScale = 0.45f;
    bool helpEnabled = false;
    bool tourActive = false;
    int tourStep = 0;
    int tourStepCount = 0;
    juce::String tourTitle;
    juce::Colour accentColour;
    juce::String productLabel;
    juce::String versionLabel;

    //==============================================================================
    // The zones computed by layout(), in strip coordinates.
    struct Zones
    {
        juce::Rectangle<int> name, caret, save, ab, init;
        juce::Rectangle<int> sButton, mButton, lButton, sHit, mHit, lHit;
        juce::Rectangle<int> help, tourBack, tourNext;
        int separator1X = 0, separator2X = 0;
        int nameWidthParameter = 0; // P
        int shift = 0;              // how far the controls moved left to make room
    };

    void layout();
    const Zones& getZones() const noexcept { return zones; }

    // The look-and-feel of the preset menu; the owner sets its accent and popup-menu colours.
    DarkMenuLNF& getMenuLookAndFeel() noexcept { return menuLnf; }

    // Builds the preset menu and shows it above the strip; returns at once.
    void showPresetMenu();

    // The menu as showPresetMenu shows it, with the number of leading factory entries it holds.
    struct PresetMenu
    {
        juce::PopupMenu menu;
        int factoryCount = 0;
    };
    PresetMenu buildPresetMenu();

    // What a menu built with `factoryCount` factory entries does with the chosen id (0: dismissed).
    void handlePresetMenuResult (int result, int factoryCount);

    // Whether the tour bar replaces the preset controls (needs help, the tour and a scale above S).
    bool isTourBarShown() const noexcept;
    // Whether the help button is shown and clickable.
    bool isHelpShown() const noexcept;

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

    void paintScaleButtons (juce::Graphics&);
    void paintHelpButton (juce::Graphics&, bool active);
    void paintTourBar (juce::Graphics&, int width, int height);

private:
    void layoutIfNeeded();
    void paintBranding (juce::Graphics&, int width, int height);
    void postScale (float scale);

    DarkMenuLNF menuLnf;
    juce::SharedResourcePointer<fonts::Holder> fontHolder;
    Zones zones;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BottomStrip)
};

} // namespace qn
