/*
 * Tests the editor's control looks and the helpers that set controls up on the processor's
 * parameters: frame choice and drawing for the film-strip knob look, the switch look's two
 * pictures, where the fader cap sits and when it paints, and the configure functions that attach
 * knobs, faders and switches to parameters. Drawing tests put a real JUCE component under a look,
 * take a snapshot and read pixels. `codedStrip` writes the frame index into the red channel, so
 * one pixel tells which frame a look drew. The fixture gives each test a fresh processor and a
 * parent panel.
 */
#include "ArtworkResources.h"
#include "editor/ControlLooks.h"
#include "plugin/PluginProcessor.h"
#include <gtest/gtest.h>
#include <cmath>

namespace
{
// A film strip whose frame k is filled with a colour that encodes k, so a snapshot tells which
// frame a look drew.
std::shared_ptr<const juce::Image> codedStrip (int frames, int frameSize)
{
    // The image starts transparent (last argument true), and frame k covers x from k*frameSize.
    // For example, 101 frames of 8 pixels give an 808x8 strip.
    juce::Image strip (juce::Image::ARGB, frames * frameSize, frameSize, true);
    juce::Graphics g (strip);
    for (int k = 0; k < frames; ++k)
    {
        // Red is k and green is 255-k. Because of the uint8 casts, the red value identifies the
        // frame only for strips of up to 256 frames.
        g.setColour (juce::Colour ((juce::uint8) k, (juce::uint8) (255 - k), (juce::uint8) 40));
        g.fillRect (k * frameSize, 0, frameSize, frameSize);
    }
    return std::make_shared<const juce::Image> (strip);
}

juce::Image snapshot (juce::Component& c)
{
    // The snapshot is taken at scale 1.0, so its pixel coordinates are the component's local
    // coordinates.
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

struct ProcessorFixture : public ::testing::Test
{
    OmbrixProcessor processor;
    juce::Component panel;

    // The id must name a parameter in apvts, because the pointer is dereferenced without a check.
    juce::RangedAudioParameter& param (const char* id) { return *processor.apvts.getParameter (id); }
};
} // namespace

TEST (SpriteKnobLook, FrameSelectionTruncatesAndStaysOnTheStrip)
{
    struct Case { float position; int frame; };
    // With 101 frames, the expected frame is position*100 truncated: 0.734 gives 73.4 and so 73,
    // and 0.0099 gives 0.99 and so 0. Out-of-range positions clamp to 0 and 100, while NaN and
    // infinity both expect frame 0.
    const Case cases[] = { { 0.0f, 0 }, { 0.0099f, 0 }, { 0.5f, 50 }, { 0.999f, 99 }, { 1.0f, 100 },
                           { 0.734f, 73 }, { -0.3f, 0 }, { 1.7f, 100 }, { std::nanf (""), 0 },
                           { INFINITY, 0 } };
    for (const auto& c : cases)
        EXPECT_EQ (SpriteKnobLNF::frameIndexFor (c.position, 101), c.frame) << "position " << c.position;

    // A strip with one frame or no frames always gives index 0.
    EXPECT_EQ (SpriteKnobLNF::frameIndexFor (0.7f, 1), 0);
    EXPECT_EQ (SpriteKnobLNF::frameIndexFor (0.7f, 0), 0);
}

TEST (SpriteKnobLook, DrawsTheFrameOfTheSliderValueScaledIntoTheKnob)
{
    SpriteKnobLNF look;
    look.filmstrip = codedStrip (101, 8);
    // Frame size is set explicitly to 8x8, matching `codedStrip (101, 8)`.
    look.frameWidth = 8;
    look.frameHeight = 8;

    juce::Slider knob (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
    knob.setRange (0.0, 1.0);
    knob.setLookAndFeel (&look);
    // The knob is 30x30, larger than an 8-pixel frame, so pixels at (4,4), (15,15) and (25,25) all
    // showing the frame means the frame is scaled to fill the knob.
    knob.setBounds (0, 0, 30, 30);

    // A slider value of 0.999 expecting frame 99 checks that truncation, not rounding, also holds
    // through a slider.
    for (auto [value, frame] : { std::pair { 0.0, 0 }, { 0.5, 50 }, { 0.999, 99 }, { 1.0, 100 } })
    {
        knob.setValue (value, juce::dontSendNotification);
        const auto image = snapshot (knob);
        for (auto [x, y] : { std::pair { 4, 4 }, { 15, 15 }, { 25, 25 } })
            EXPECT_EQ (image.getPixelAt (x, y).getRed(), frame) << "value " << value << " at " << x << "," << y;
    }

    // No strip or an invalid one: nothing is drawn, the knob still works.
    look.filmstrip = std::make_shared<const juce::Image>();
    knob.setValue (0.3);
    // The snapshot background is transparent, so alpha 0 at the centre means the look drew nothing
    // for an empty image.
    EXPECT_EQ (snapshot (knob).getPixelAt (15, 15).getAlpha(), 0);
    // After reset the pointer is null, a different case from the empty image above.
    look.filmstrip.reset();
    EXPECT_EQ (snapshot (knob).getPixelAt (15, 15).getAlpha(), 0);
    knob.setLookAndFeel (nullptr);
}

TEST (SwitchLook, ShowsThePictureOfTheToggleStateStretchedToTheButton)
{
    SwitchLNF look;
    // The pictures are 120x235, a different aspect from the 54x106 button, so colour at both
    // corners shows stretching rather than fitting.
    look.offImage = juce::Image (juce::Image::ARGB, 120, 235, true);
    look.offImage.clear (look.offImage.getBounds(), juce::Colours::red);
    look.onImage = juce::Image (juce::Image::ARGB, 120, 235, true);
    look.onImage.clear (look.onImage.getBounds(), juce::Colours::blue);

    juce::TextButton button ("CLEAN");
    button.setLookAndFeel (&look);
    button.setBounds (0, 0, 54, 106); // the gain-mode switch at scale 0.45

    auto image = snapshot (button);
    for (auto [x, y] : { std::pair { 2, 2 }, { 51, 103 }, { 27, 53 } })
        EXPECT_EQ (image.getPixelAt (x, y), juce::Colours::red) << x << "," << y;

    button.setToggleState (true, juce::dontSendNotification);
    image = snapshot (button);
    for (auto [x, y] : { std::pair { 2, 2 }, { 51, 103 }, { 27, 53 } })
        EXPECT_EQ (image.getPixelAt (x, y), juce::Colours::blue) << x << "," << y;

    // A picture that failed to load leaves that state blank; the other still draws.
    look.onImage = {};
    // A default-constructed image is invalid, so the toggled-on state leaves the button
    // transparent.
    EXPECT_EQ (snapshot (button).getPixelAt (27, 53).getAlpha(), 0);
    button.setToggleState (false, juce::dontSendNotification);
    EXPECT_EQ (snapshot (button).getPixelAt (27, 53), juce::Colours::red);
    button.setLookAndFeel (nullptr);
}

TEST (FaderCap, TopEdgeFollowsTheValueAlongTheTravel)
{
    for (float scale : { 0.3375f, 0.45f, 0.6f, 1.0f })
    {
        const auto travel = FaderCapTravel::forScale (scale);
        // At scale 1 the top edge runs from 620 (value 0) to 249 (value 1), a travel of 371. So
        // 0.735 gives 620 - 0.735*371 ≈ 347.3, and the expected Y is that figure times the scale.
        const auto atDefault = faderCapBounds (0.735f, travel, scale, 200, 200);
        EXPECT_NEAR ((float) atDefault.getY(), 347.3f * scale, 1.0f) << "scale " << scale;
        // The width is the 200-pixel picture scaled and truncated: 90 at scale 0.45, 67 at 0.3375.
        EXPECT_EQ (atDefault.getWidth(), (int) (200.0f * scale));
        EXPECT_NEAR ((float) atDefault.getCentreX(), 945.33f * scale, 1.5f);

        EXPECT_NEAR ((float) faderCapBounds (1.0f, travel, scale, 200, 200).getY(), 249.0f * scale, 1.0f);
        EXPECT_NEAR ((float) faderCapBounds (0.0f, travel, scale, 200, 200).getY(), 620.0f * scale, 1.0f);
    }
    // At scale 1 the rectangle is exact: x 845 is the 945.33 centre minus half of 200, after
    // rounding.
    EXPECT_EQ (faderCapBounds (0.735f, FaderCapTravel::forScale (1.0f), 1.0f, 200, 200),
               juce::Rectangle<int> (845, 347, 200, 200));
}

TEST (FaderCap, PaintsThePictureOnlyWhenItIsValid)
{
    juce::Image canvas (juce::Image::ARGB, 511, 396, true);
    juce::Image cap (juce::Image::ARGB, 200, 200, true);
    cap.clear (cap.getBounds(), juce::Colours::orange);
    {
        juce::Graphics g (canvas);
        // `{}` is an invalid image, so nothing may be painted.
        drawFaderCap (g, {}, 0.5f, FaderCapTravel::forScale (0.45f), 0.45f);
    }
    const auto area = faderCapBounds (0.5f, FaderCapTravel::forScale (0.45f), 0.45f, 200, 200);
    EXPECT_EQ (canvas.getPixelAt (area.getCentreX(), area.getCentreY()).getAlpha(), 0);
    {
        juce::Graphics g (canvas);
        drawFaderCap (g, cap, 0.5f, FaderCapTravel::forScale (0.45f), 0.45f);
    }
    EXPECT_EQ (canvas.getPixelAt (area.getCentreX(), area.getCentreY()), juce::Colours::orange);
    // Pixels 2 outside the computed area stay transparent, so the cap is painted only inside
    // `faderCapBounds`.
    EXPECT_EQ (canvas.getPixelAt (area.getX() - 2, area.getCentreY()).getAlpha(), 0);
    EXPECT_EQ (canvas.getPixelAt (area.getCentreX(), area.getBottom() + 2).getAlpha(), 0);
}

TEST (FaderCapLook, DrawsNothingOfItsOwn)
{
    FaderCapLNF look;
    juce::Slider fader (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    fader.setLookAndFeel (&look);
    fader.setBounds (0, 0, 90, 351);
    fader.setValue (fader.getMaximum() * 0.5);
    const auto image = snapshot (fader);
    // Pixels are sampled on a 10-pixel grid over the whole fader, and every sample must be
    // transparent.
    for (int y = 0; y < image.getHeight(); y += 10)
        for (int x = 0; x < image.getWidth(); x += 10)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << "," << y;
    fader.setLookAndFeel (nullptr);
}

using ControlSetup = ProcessorFixture;

TEST_F (ControlSetup, KnobIsAVerticalDragRotaryWithTheParameterTextInItsBubble)
{
    SpriteKnobLNF look;
    juce::Slider knob;
    SliderAttachmentSlot attachment;
    // One call sets the style, text box, look and parent, makes the knob visible and fills the
    // attachment slot.
    configureKnob (knob, panel, processor.apvts, "inputGain", attachment, look);

    EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
    EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_EQ (&knob.getLookAndFeel(), &look);
    EXPECT_EQ (knob.getParentComponent(), &panel);
    EXPECT_TRUE (knob.isVisible());
    ASSERT_NE (attachment, nullptr);
    // In these checks the knob's value equals the parameter's normalised value, here the 0.5
    // default.
    EXPECT_DOUBLE_EQ (knob.getValue(), 0.5);

    // The bubble's text is the parameter's own value text.
    auto& gain = param ("inputGain");
    for (float v : { 0.0f, 0.25f, 0.5f, 1.0f })
        EXPECT_EQ (knob.getTextFromValue (v), gain.getText (v, 0)) << v;

    // The knob drives the parameter and automation drives the knob.
    knob.setValue (0.8, juce::sendNotificationSync);
    EXPECT_NEAR (gain.getValue(), 0.8f, 1e-6f);
    gain.setValueNotifyingHost (0.2f);
    EXPECT_NEAR (knob.getValue(), 0.2, 1e-6);

    // A second set-up replaces the attachment.
    configureKnob (knob, panel, processor.apvts, "lowGain", attachment, look);
    knob.setValue (0.9, juce::sendNotificationSync);
    EXPECT_NEAR (param ("lowGain").getValue(), 0.9f, 1e-6f);
    EXPECT_NEAR (gain.getValue(), 0.2f, 1e-6f);
    knob.setLookAndFeel (nullptr);
}

TEST_F (ControlSetup, FaderIsALinearVerticalSliderOnOutputLevel)
{
    FaderCapLNF look;
    juce::Slider fader;
    SliderAttachmentSlot attachment;
    configureFader (fader, panel, processor.apvts, "outputLevel", attachment, look);

    EXPECT_EQ (fader.getSliderStyle(), juce::Slider::LinearVertical);
    EXPECT_EQ (fader.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_EQ (fader.getParentComponent(), &panel);
    // The fader starts at 0.735, the same position the fader-cap tests use as their default.
    EXPECT_NEAR (fader.getValue(), 0.735, 1e-6);
    param ("outputLevel").setValueNotifyingHost (0.1f);
    EXPECT_NEAR (fader.getValue(), 0.1, 1e-6);
    fader.setLookAndFeel (nullptr);
}

TEST_F (ControlSetup, SwitchTogglesItsParameterOnlyAndFollowsAutomation)
{
    SwitchLNF look;
    juce::TextButton gainMode;
    ButtonAttachmentSlot attachment;
    configureSwitch (gainMode, panel, processor.apvts, "gainMode", attachment, false, look);

    EXPECT_TRUE (gainMode.getClickingTogglesState());
    EXPECT_EQ (&gainMode.getLookAndFeel(), &look);
    EXPECT_EQ (gainMode.getParentComponent(), &panel);
    EXPECT_TRUE (gainMode.getButtonText().isEmpty());
    EXPECT_FALSE (gainMode.getToggleState());

    juce::Array<float> before;
    // This records every parameter's value before the click, so only the one that changed can be
    // singled out afterwards.
    for (auto* p : processor.getParameters())
        before.add (p->getValue());

    gainMode.triggerClick();
    // The loop runs for up to 50 ms so that anything the click posts asynchronously is delivered
    // before the checks.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (gainMode.getToggleState());
    const auto& params = processor.getParameters();
    for (int i = 0; i < params.size(); ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        // Parameters that are not ranged cannot be "gainMode" and must keep their earlier value.
        const bool isGainMode = ranged != nullptr && ranged->getParameterID() == "gainMode";
        EXPECT_FLOAT_EQ (params[i]->getValue(), isGainMode ? 1.0f : before[i]) << params[i]->getName (32);
    }

    // A host-side change flips the button back without any click.
    param ("gainMode").setValueNotifyingHost (0.0f);
    EXPECT_FALSE (gainMode.getToggleState());

    // The attachment takes the parameter's state over the initial one ("tapeIn" defaults to on).
    juce::TextButton tapeIn;
    ButtonAttachmentSlot tapeAttachment;
    configureSwitch (tapeIn, panel, processor.apvts, "tapeIn", tapeAttachment, false, look);
    EXPECT_TRUE (tapeIn.getToggleState());

    // Without a parameter the switch only takes its initial state.
    juce::TextButton loose;
    ButtonAttachmentSlot none;
    // An empty parameter id creates no attachment, leaving the slot null and the button in its
    // initial state (true).
    configureSwitch (loose, panel, processor.apvts, {}, none, true, look);
    EXPECT_TRUE (loose.getToggleState());
    EXPECT_EQ (none, nullptr);

    for (auto* b : { &gainMode, &tapeIn, &loose })
        b->setLookAndFeel (nullptr);
}

TEST_F (ControlSetup, BypassAutomationSwitchesThePowerLampPicture)
{
    const auto lit = artwork::find ("switch_bypass_on.png");
    const auto dark = artwork::find ("switch_bypass_off.png");
    // A null pointer means the named picture is not among the embedded artwork.
    ASSERT_NE (lit.data, nullptr);
    ASSERT_NE (dark.data, nullptr);

    SwitchLNF look;
    loadSwitchLook (look, lit.data, lit.size, dark.data, dark.size);
    juce::TextButton bypass;
    ButtonAttachmentSlot attachment;
    configureSwitch (bypass, panel, processor.apvts, "bypass", attachment, false, look);
    bypass.setBounds (0, 0, 147, 192);

    // The rectangular lamp sits in the lower part of the picture, centred.
    const auto lampRed = [&] {
        const auto image = snapshot (bypass);
        // The point (73,164) is the horizontal centre of the 147-wide button, low in its 192-pixel
        // height, where the lamp sits.
        return image.getPixelAt (73, 164).getRed();
    };

    EXPECT_FALSE (bypass.getToggleState());
    // Untoggled, the button shows the lit lamp; once "bypass" is automated to 1, it shows the dark
    // one.
    EXPECT_GT (lampRed(), 180) << "processing: the power lamp is lit";

    param ("bypass").setValueNotifyingHost (1.0f);
    EXPECT_TRUE (bypass.getToggleState());
    EXPECT_LT (lampRed(), 90) << "bypassed: the power lamp is dark";
    bypass.setLookAndFeel (nullptr);
}
