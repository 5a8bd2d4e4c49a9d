#pragma once

#include "editor/ControlLooks.h"
#include "qn/BottomStrip.h"
#include "qn/DeleteOverlay.h"
#include "qn/LogicMouseKeepAlive.h"
#include "qn/SaveOverlay.h"
#include "qn/TourOverlay.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class OmbrixProcessor;
class QNPresetManager;

// The upper area of the editor: the panel picture with every control at its place. Everything is
// laid out in panel units (1136 x 880) times `scale`. The output fader is an invisible drag area;
// its cap picture is painted over the children.
class InnerPanel : public juce::Component
{
public:
    InnerPanel();
    ~InnerPanel() override;

    // Panel units to pixels as the layout uses them: rounded double products and truncated float ones.
    static int roundedUnits (float units, float scale) noexcept;
    static int truncatedUnits (float units, float scale) noexcept;

    // Takes a new scale and recomputes the fader-cap travel for it (the controls move on resized()).
    void setScale (float newScale);
    // The column of the panel in which the fader cap can be, clipped to the panel.
    juce::Rectangle<int> getFaderColumn() const;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    juce::Image background;
    float scale = 0.45f;

    // The looks come before the controls, so they outlive them.
    SpriteKnobLNF redKnobLnf;
    SpriteKnobLNF orangeKnobLnf;
    SwitchLNF driveSwitchLnf;
    SwitchLNF autoSwitchLnf;
    SwitchLNF bypassSwitchLnf;
    SwitchLNF smallSwitchLnf;
    FaderCapLNF faderLnf;

    juce::Slider inputGainKnob, highGainKnob, lowGainKnob;
    juce::Slider outputFader;
    juce::TextButton gainModeSwitch, tapeInSwitch, bypassSwitch, autoGainSwitch;

    float lastFaderValue = -1.0f; // fader value last seen by the editor's timer
    juce::Image faderCapImage;
    float capTopY = 0.0f, capBottomY = 0.0f, capCentreX = 0.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InnerPanel)
};

// The plug-in window: the inner panel, the bottom strip, the hidden save and delete boxes, the
// (never shown) guided tour and the host keep-alive, in three sizes chosen with the strip's S, M
// and L buttons. It wires the strip and the boxes to the processor's preset manager, and a 33 ms
// timer publishes the manager's flags to the strip and repaints the fader cap when it moves.
class OmbrixEditor : public juce::AudioProcessorEditor,
                     public juce::Timer
{
public:
    explicit OmbrixEditor (OmbrixProcessor&);
    ~OmbrixEditor() override;

    static constexpr int stripHeight = 32;
    static constexpr juce::uint32 accentColour = 0xFFE49631;

    // The window size for a scale: int(1136 s) x (int(880 s) + 32).
    static juce::Rectangle<int> editorBoundsFor (float scale) noexcept;
    // A usable scale: the host state keeps it within S ... L; anything else falls back to M.
    static float usableScale (float scale) noexcept;

    // Where editors take the bytes of a picture, by its file name ("fader_cap.png"): the embedded
    // pictures unless replaced. A missing picture is {nullptr, 0}. Replacing the source (null
    // restores the embedded one) affects editors opened afterwards; it lets a missing or damaged
    // picture be exercised, which must still give a working window.
    struct PictureData
    {
        const void* data = nullptr;
        int size = 0;
    };
    using PictureSource = PictureData (*) (const char* fileName);
    static void setPictureSource (PictureSource source) noexcept;
    static PictureData embeddedPicture (const char* fileName) noexcept;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    void makeKnob (juce::Slider&, const juce::String& parameterID,
                   std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>&, SpriteKnobLNF&);
    void makeSwitch (juce::TextButton&, const juce::String& parameterID,
                     std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>&, bool initialState,
                     SwitchLNF&);

    // Children, public so that hosts of the editor in tests can reach the controls.
    OmbrixProcessor& audioProcessor;
    InnerPanel innerPanel;
    qn::BottomStrip strip;
    QNSaveOverlay saveOverlay;
    QNDeleteOverlay deleteOverlay;
    qn::TourOverlay tourOverlay;
    int pendingDeleteIndex = -1;
    QNPresetManager* presetManager = nullptr;
    float uiScale = 0.45f;

    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> inputGainAttachment, highGainAttachment,
        lowGainAttachment, outputLevelAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> gainModeAttachment, tapeInAttachment,
        bypassAttachment, autoGainAttachment;

    qn::LogicMouseKeepAlive keepAlive;

private:
    void loadPictures();
    void setUpControls();
    void configureStrip();
    void installStripCallbacks();
    void installOverlayCallbacks();

    // Scale, panel, fader-cap travel and strip; the window size is set by the caller.
    void applyScale (float scale);
    void scaleSelected (float scale);
    // The strip shows the manager's display name with the given modified flag.
    void refreshLabel (bool modified);

    void selectPreset (int index);
    void requestDelete (int index);
    void confirmDelete();
    void openSaveBox();
    void saveAs (const juce::String& name);
    // The save and delete boxes above the strip, taller while they show why an action failed.
    void placeOverlays();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OmbrixEditor)
};
