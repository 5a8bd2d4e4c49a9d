#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

// The looks of the editor's picture-based controls and the set-up that gives a control its look,
// makes it a child of the panel and attaches it to its parameter.

// A rotary knob drawn as one frame of a horizontal film strip; frame k shows the knob at
// k / (numFrames - 1) of its travel. Everything else (value bubble, focus) is the base class's.
class SpriteKnobLNF : public juce::LookAndFeel_V4
{
public:
    SpriteKnobLNF() = default;
    ~SpriteKnobLNF() override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    // The frame shown for a proportional slider position: truncated, limited to the strip.
    static int frameIndexFor (float sliderPos, int numFrames) noexcept;

    std::shared_ptr<const juce::Image> filmstrip;
    int frameWidth = 252;
    int frameHeight = 252;
    int numFrames = 101;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpriteKnobLNF)
};

// A switch shown as one of two pictures, stretched to the button: offImage while the toggle state
// is false, onImage while it is true. Hover, press and text draw nothing.
class SwitchLNF : public juce::LookAndFeel_V4
{
public:
    SwitchLNF() = default;
    ~SwitchLNF() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;

    juce::Image offImage;
    juce::Image onImage;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SwitchLNF)
};

// The output fader draws nothing itself: its cap is a picture painted by the panel over its
// children (see drawFaderCap), so the slider is an invisible vertical drag area.
class FaderCapLNF : public juce::LookAndFeel_V4
{
public:
    FaderCapLNF() = default;
    ~FaderCapLNF() override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                           juce::Slider&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FaderCapLNF)
};

// Fader-cap travel in pixels for an editor scale: the cap's top edge runs from topY (value 1)
// down to bottomY minus the cap's height (value 0), centred on centreX.
struct FaderCapTravel
{
    float topY = 0.0f;
    float bottomY = 0.0f;
    float centreX = 0.0f;

    static FaderCapTravel forScale (float scale) noexcept;
};

// Where the cap picture (imageWidth x imageHeight pixels, drawn at `scale`) lies for a fader value.
juce::Rectangle<int> faderCapBounds (float value, const FaderCapTravel&, float scale,
                                     int imageWidth, int imageHeight) noexcept;

// Paints the cap picture for a fader value; nothing when the picture is invalid.
void drawFaderCap (juce::Graphics&, const juce::Image& capImage, float value, const FaderCapTravel&,
                   float scale);

// Loading the looks from embedded pictures (data pointer and size of each resource).
void loadKnobLook (SpriteKnobLNF&, const void* colourData, int colourSize, const void* alphaData, int alphaSize);
void loadSwitchLook (SwitchLNF&, const void* offData, int offSize, const void* onData, int onSize);

// Control set-up: style, look, value bubble or toggling, a visible child of `panel`, and a new
// attachment to `parameterID` in `state` stored in `attachment` (replacing any previous one).
using SliderAttachmentSlot = std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>;
using ButtonAttachmentSlot = std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>;

void configureKnob (juce::Slider&, juce::Component& panel, juce::AudioProcessorValueTreeState& state,
                    const juce::String& parameterID, SliderAttachmentSlot& attachment, SpriteKnobLNF&);
void configureFader (juce::Slider&, juce::Component& panel, juce::AudioProcessorValueTreeState& state,
                     const juce::String& parameterID, SliderAttachmentSlot& attachment, FaderCapLNF&);
void configureSwitch (juce::TextButton&, juce::Component& panel, juce::AudioProcessorValueTreeState& state,
                      const juce::String& parameterID, ButtonAttachmentSlot& attachment, bool initialState,
                      SwitchLNF&);
