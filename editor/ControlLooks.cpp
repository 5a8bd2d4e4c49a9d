/*
 * Draws the editor's picture-based controls and sets them up. A knob look picks one frame of a
 * shared film strip from the slider's proportional position. A switch look stretches its on or off
 * picture over the button. The fader look draws nothing, so the panel paints the cap itself with
 * drawFaderCap at the rectangle faderCapBounds computes. The load functions fill a look's pictures
 * before use; the configure functions then give a control its style and look, make it a visible
 * child of the panel and create its parameter attachment last.
 */
#include "editor/ControlLooks.h"
#include "editor/FilmstripCache.h"
#include <cmath>

//==============================================================================
SpriteKnobLNF::~SpriteKnobLNF() = default;

// With 101 frames, position 0.5 gives 50.0 and frame 50, and 0.999 gives 99.9 and frame 99.
// Position 1.0 gives exactly 100, the last frame. NaN and infinities give frame 0, as does a strip
// of one frame or none.
int SpriteKnobLNF::frameIndexFor (float sliderPos, int numFrames) noexcept
{
    if (numFrames <= 1 || ! std::isfinite (sliderPos))
        return 0;

    // Truncation of the single-precision product; limited first so the conversion stays defined.
    const float last = (float) (numFrames - 1);
    const float scaled = sliderPos * last;

    // Positions below 0 give the first frame and positions above 1 give the last, so a stray value
    // never reads outside the strip.
    if (scaled <= 0.0f)
        return 0;
    if (scaled >= last)
        return numFrames - 1;
    return (int) scaled;
}

void SpriteKnobLNF::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                      float, float, juce::Slider&)
{
    // The strip is absent before loadKnobLook and invalid when its pictures failed to decode; in
    // both cases the knob draws nothing.
    if (filmstrip == nullptr || ! filmstrip->isValid())
        return;

    const int frame = frameIndexFor (sliderPos, numFrames);
    // Frames lie side by side from the strip's left edge, so frame 50 of 252-pixel frames starts
    // at x 12600. That frame is scaled to the slider's whole bounds.
    g.drawImage (*filmstrip, x, y, width, height, frame * frameWidth, 0, frameWidth, frameHeight);
}

//==============================================================================
SwitchLNF::~SwitchLNF() = default;

void SwitchLNF::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool, bool)
{
    const auto& image = button.getToggleState() ? onImage : offImage;
    if (! image.isValid())
        return;

    auto transform = juce::AffineTransform();
    // An empty picture keeps the identity transform, which avoids dividing by zero. A 120 x 60
    // picture on a 60 x 30 button scales by 0.5 each way; the aspect ratio is not kept.
    if (image.getWidth() > 0 && image.getHeight() > 0)
        transform = juce::AffineTransform::scale ((float) button.getWidth() / (float) image.getWidth(),
                                                  (float) button.getHeight() / (float) image.getHeight());

    g.drawImageTransformed (image, transform, false);
}

// Left empty so the button's text never shows and the picture is its only look.
void SwitchLNF::drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool)
{
}

//==============================================================================
FaderCapLNF::~FaderCapLNF() = default;

// Left empty so the slider is invisible but still takes drags; the panel paints the cap.
void FaderCapLNF::drawLinearSlider (juce::Graphics&, int, int, int, int, float, float, float,
                                    juce::Slider::SliderStyle, juce::Slider&)
{
}

FaderCapTravel FaderCapTravel::forScale (float scale) noexcept
{
    // All three positions scale linearly with the editor; at scale 0.5 they are 124.5, 410 and
    // 472.665.
    return { 249.0f * scale, 820.0f * scale, 945.33f * scale };
}

juce::Rectangle<int> faderCapBounds (float value, const FaderCapTravel& travel, float scale,
                                     int imageWidth, int imageHeight) noexcept
{
    const float capWidth = (float) imageWidth * scale;
    const float capHeight = (float) imageHeight * scale;
    // At scale 1, a 100 x 50 cap has its top at 249 for value 1, at 249 + 521 = 770 for value 0
    // (its lower edge on 820), and at 509.5 for value 0.5.
    const float top = travel.topY + (1.0f - value) * (travel.bottomY - travel.topY - capHeight);
    const float left = travel.centreX - 0.5f * capWidth;
    // The conversions truncate toward zero: that cap's left edge 945.33 - 50 = 895.33 becomes 895,
    // and a top of 509.5 becomes 509.
    return { (int) left, (int) top, (int) capWidth, (int) capHeight };
}

void drawFaderCap (juce::Graphics& g, const juce::Image& capImage, float value, const FaderCapTravel& travel,
                   float scale)
{
    if (! capImage.isValid())
        return;

    const auto area = faderCapBounds (value, travel, scale, capImage.getWidth(), capImage.getHeight());
    g.drawImage (capImage, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                 0, 0, capImage.getWidth(), capImage.getHeight());
}

//==============================================================================
void loadKnobLook (SpriteKnobLNF& look, const void* colourData, int colourSize, const void* alphaData, int alphaSize)
{
    // A strip already composed for another live editor is reused rather than decoded again.
    look.filmstrip = sharedFilmstrip (colourData, colourSize, alphaData, alphaSize);
    // These must match the strip's layout, 101 frames of 252 pixels making 25452; frameIndexFor
    // and drawRotarySlider depend on them.
    look.frameWidth = 252;
    look.frameHeight = 252;
    look.numFrames = 101;
}

void loadSwitchLook (SwitchLNF& look, const void* offData, int offSize, const void* onData, int onSize)
{
    // An image that fails to load stays invalid, and the switch then draws nothing in that state.
    look.offImage = juce::ImageCache::getFromMemory (offData, offSize);
    look.onImage = juce::ImageCache::getFromMemory (onData, onSize);
}

//==============================================================================
namespace
{
void configureSlider (juce::Slider& slider, juce::Slider::SliderStyle style, juce::Component& panel,
                      juce::AudioProcessorValueTreeState& state, const juce::String& parameterID,
                      SliderAttachmentSlot& attachment, juce::LookAndFeel& look)
{
    slider.setSliderStyle (style);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The slider keeps only a pointer to the look, so the look must outlive it or be removed from
    // it first.
    slider.setLookAndFeel (&look);
    // The bubble shows the parameter's value text, which the attachment installs on the slider.
    slider.setPopupDisplayEnabled (true, true, &panel, 2000);
    panel.addAndMakeVisible (slider);
    // The old attachment goes before the new one is made, so two attachments never drive the
    // slider at once. Being created last, the new one sets the slider's value from the parameter
    // after the style is in place.
    attachment.reset();
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, parameterID, slider);
}
} // namespace

void configureKnob (juce::Slider& slider, juce::Component& panel, juce::AudioProcessorValueTreeState& state,
                    const juce::String& parameterID, SliderAttachmentSlot& attachment, SpriteKnobLNF& look)
{
    configureSlider (slider, juce::Slider::RotaryVerticalDrag, panel, state, parameterID, attachment, look);
}

void configureFader (juce::Slider& slider, juce::Component& panel, juce::AudioProcessorValueTreeState& state,
                     const juce::String& parameterID, SliderAttachmentSlot& attachment, FaderCapLNF& look)
{
    configureSlider (slider, juce::Slider::LinearVertical, panel, state, parameterID, attachment, look);
}

void configureSwitch (juce::TextButton& button, juce::Component& panel, juce::AudioProcessorValueTreeState& state,
                      const juce::String& parameterID, ButtonAttachmentSlot& attachment, bool initialState,
                      SwitchLNF& look)
{
    button.setClickingTogglesState (true);
    // Set without notification so no listener fires; an attachment made below replaces this state
    // with the parameter's value.
    button.setToggleState (initialState, juce::dontSendNotification);
    button.setLookAndFeel (&look);
    panel.addAndMakeVisible (button);
    // With an empty ID the switch only toggles locally from initialState, and any attachment
    // already in the slot is kept.
    if (parameterID.isNotEmpty())
    {
        attachment.reset();
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, parameterID, button);
    }
}
