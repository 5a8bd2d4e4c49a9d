/*
 * Puts every picture control on the panel picture, moves them through parameter values with
 * setParameters, and snapshots the result. The first test tiles snapshots at three scales and four
 * settings into one PNG artefact. The other tests compare a snapshot at scale 1.2 with the bare
 * background, pixel by pixel, through meanDifference and brightness. The tests rely on the
 * attachments to carry each parameter change from the shared processor to its control before the
 * next snapshot.
 */
#include "ArtworkResources.h"
#include "editor/ControlLooks.h"
#include "plugin/PluginProcessor.h"
#include <gtest/gtest.h>
#include <cmath>

// Renders the panel picture with every picture control on it, laid out as the editor lays them
// out, and checks that the controls land on the places printed for them on the panel.

namespace
{
struct PanelSheet : public juce::Component
{
    // The load lambda fetches two embedded files and hands both data and size pairs to the given
    // loader. A file that is not embedded reaches the loader as null data with size 0.
    PanelSheet (OmbrixProcessor& p, float s) : processor (p), scale (s)
    {
        background = artwork::decode ("pannello_kelvane.jpg");
        capImage = artwork::decode ("fader_cap.png");
        const auto load = [] (auto& look, const char* a, const char* b, auto loader) {
            const auto ra = artwork::find (a), rb = artwork::find (b);
            loader (look, ra.data, ra.size, rb.data, rb.size);
        };
        load (redKnob, "pot_red.jpg", "pot_red_a.png", loadKnobLook);
        load (orangeKnob, "pot_orange.jpg", "pot_orange_a.png", loadKnobLook);
        load (driveSwitch, "switch_drive_clean.png", "switch_drive_hot.png", loadSwitchLook);
        load (autoSwitch, "switch_auto_off.png", "switch_auto_on.png", loadSwitchLook);
        load (bypassSwitch, "switch_bypass_on.png", "switch_bypass_off.png", loadSwitchLook);
        load (smallSwitch, "switch_small_off.png", "switch_small_on.png", loadSwitchLook);

        auto& state = processor.apvts;
        configureKnob (inputGain, *this, state, "inputGain", inputAttachment, redKnob);
        configureKnob (highGain, *this, state, "highGain", highAttachment, orangeKnob);
        configureKnob (lowGain, *this, state, "lowGain", lowAttachment, orangeKnob);
        configureFader (fader, *this, state, "outputLevel", faderAttachment, faderLook);
        configureSwitch (gainMode, *this, state, "gainMode", gainModeAttachment, false, driveSwitch);
        configureSwitch (tapeIn, *this, state, "tapeIn", tapeInAttachment, true, smallSwitch);
        configureSwitch (bypass, *this, state, "bypass", bypassAttachment, false, bypassSwitch);
        configureSwitch (autoGain, *this, state, "autoGain", autoGainAttachment, false, autoSwitch);
        // The size truncates: at scale 1.2 it is 1363 × 1056, at 0.3375 it is 383 × 297.
        setSize ((int) (1136.0f * scale), (int) (880.0f * scale));
    }

    ~PanelSheet() override
    {
        // Each control is detached from its look-and-feel before the members, looks included, are
        // destroyed.
        for (juce::Component* c : { (juce::Component*) &inputGain, (juce::Component*) &highGain, (juce::Component*) &lowGain,
                                    (juce::Component*) &fader, (juce::Component*) &gainMode, (juce::Component*) &tapeIn,
                                    (juce::Component*) &bypass, (juce::Component*) &autoGain })
            c->setLookAndFeel (nullptr);
    }

    // lr rounds to the nearest pixel and tr truncates, so the two can differ by one: 100 units at
    // 0.3375 gives lr 34 but tr 33.
    int lr (float units) const { return (int) std::lround ((double) units * (double) scale); }
    int tr (float units) const { return (int) (units * scale); }

    void resized() override
    {
        // At scale 1.2 the diameter is 252 and r is 126. That is why the knob test circles its
        // clipped knob picture around (126, 126).
        const int d = lr (210.0f), r = d / 2;
        const auto knobAt = [&] (juce::Slider& k, float cx, float cy) { k.setBounds (lr (cx) - r, lr (cy) - r, d, d); };
        knobAt (inputGain, 175.83f, 405.0f);
        knobAt (highGain, 527.5f, 403.33f);
        knobAt (lowGain, 527.5f, 705.83f);
        gainMode.setBounds (lr (45.0f), lr (618.3f), lr (120.0f), lr (235.0f));
        autoGain.setBounds (lr (190.0f), lr (618.3f), lr (115.0f), lr (235.0f));
        tapeIn.setBounds (lr (499.0f), lr (166.67f), lr (155.0f), lr (46.0f));
        bypass.setBounds (lr (988.33f), lr (24.97f), lr (122.5f), lr (160.0f));
        // Only the fader uses tr for its top and size. At 1.2 that gives x 1014, y 120, width 240
        // and height 936.
        fader.setBounds (lr (845.33f), tr (100.0f), tr (200.0f), tr (780.0f));
    }

    void paint (juce::Graphics& g) override
    {
        // Stretches the whole background picture over the component, whatever its size.
        g.drawImage (background, 0, 0, getWidth(), getHeight(), 0, 0, background.getWidth(), background.getHeight());
    }

    void paintOverChildren (juce::Graphics& g) override
    {
        // Drawn after the children, so the cap lies over the fader slider. Its position comes from
        // the fader's value and the travel for this scale.
        drawFaderCap (g, capImage, (float) fader.getValue(), FaderCapTravel::forScale (scale), scale);
    }

    // Includes the children and renders at scale 1.0. The tests read snapshot pixels at the same
    // coordinates as the background's pixels.
    juce::Image snapshot() { return createComponentSnapshot (getLocalBounds(), true, 1.0f); }

    OmbrixProcessor& processor;
    float scale;
    juce::Image background, capImage;
    SpriteKnobLNF redKnob, orangeKnob;
    SwitchLNF driveSwitch, autoSwitch, bypassSwitch, smallSwitch;
    FaderCapLNF faderLook;
    juce::Slider inputGain, highGain, lowGain, fader;
    juce::TextButton gainMode, tapeIn, bypass, autoGain;
    SliderAttachmentSlot inputAttachment, highAttachment, lowAttachment, faderAttachment;
    ButtonAttachmentSlot gainModeAttachment, tapeInAttachment, bypassAttachment, autoGainAttachment;
};

// All values are normalised to 0..1. Bypass is inverted, so on engages the three switches and
// clears bypass.
void setParameters (OmbrixProcessor& p, float knobs, float fader, bool on)
{
    for (auto id : { "inputGain", "highGain", "lowGain" })
        p.apvts.getParameter (id)->setValueNotifyingHost (knobs);
    p.apvts.getParameter ("outputLevel")->setValueNotifyingHost (fader);
    for (auto id : { "gainMode", "tapeIn", "autoGain" })
        p.apvts.getParameter (id)->setValueNotifyingHost (on ? 1.0f : 0.0f);
    p.apvts.getParameter ("bypass")->setValueNotifyingHost (on ? 0.0f : 1.0f);
}

juce::File artefactsFolder()
{
    // Creates the folder if needed, so savePng can open a stream in it.
    juce::File folder (KELVANE_TEST_ARTEFACTS_DIR);
    folder.createDirectory();
    return folder;
}

bool savePng (const juce::Image& image, const juce::File& file)
{
    // The existing file is deleted first because a JUCE FileOutputStream writes at the end of an
    // existing file.
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

// Mean absolute difference of the colour channels of two images over an area.
double meanDifference (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area,
                       std::function<bool (int, int)> include = {})
{
    // Each pixel adds three channel differences, so the result is a mean per channel on the 0..255
    // scale. An empty area, or one where include rejects every pixel, returns 0.0.
    double sum = 0.0;
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            if (include && ! include (x, y))
                continue;
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            sum += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen())
                   + std::abs (p.getBlue() - q.getBlue());
            count += 3;
        }
    return count > 0 ? sum / count : 0.0;
}

float brightness (const juce::Image& image, int x, int y)
{
    // Perceived brightness on a 0..1 scale, which the slot search compares with 0.12.
    return image.getPixelAt (x, y).getPerceivedBrightness();
}
} // namespace

TEST (PanelContactSheet, EveryControlAtSeveralValuesAndTheThreeScales)
{
    OmbrixProcessor processor;
    const float scales[] = { 0.3375f, 0.45f, 0.6f };
    struct Setting { float knobs, fader; bool on; };
    const Setting settings[] = { { 0.0f, 0.0f, false }, { 0.5f, 0.735f, false }, { 0.25f, 0.4f, true }, { 1.0f, 1.0f, true } };

    // Widths sum per scale: 12 + 383 + 12 + 511 + 12 + 681 + 12 = 1623. Every row is 528 + 12
    // high, the largest scale's height, so the four rows give 2172.
    const int gap = 12;
    int sheetWidth = gap, sheetHeight = gap;
    for (float s : scales)
        sheetWidth += (int) (1136.0f * s) + gap;
    sheetHeight += (int) std::size (settings) * ((int) (880.0f * 0.6f) + gap);

    juce::Image sheet (juce::Image::RGB, sheetWidth, sheetHeight, true);
    {
        juce::Graphics g (sheet);
        g.fillAll (juce::Colour (0xFF1C1C1E));
        int x = gap;
        for (float s : scales)
        {
            // Each scale gets a fresh panel. The processor is shared, so the last setting carries
            // over to the next panel.
            PanelSheet panel (processor, s);
            int y = gap;
            for (const auto& setting : settings)
            {
                setParameters (processor, setting.knobs, setting.fader, setting.on);
                const auto shot = panel.snapshot();
                // Checks that the snapshot is in component pixels, with no display scaling
                // applied.
                ASSERT_EQ (shot.getWidth(), (int) (1136.0f * s));
                g.drawImageAt (shot, x, y);
                y += (int) (880.0f * 0.6f) + gap;
            }
            x += panel.getWidth() + gap;
        }
    }
    // The inner block ends the Graphics context before the sheet is read for saving.
    EXPECT_TRUE (savePng (sheet, artefactsFolder().getChildFile ("editor_contact_sheet.png")));

    // The same at the panel picture's own resolution, for a close look.
    PanelSheet native (processor, 1.2f);
    setParameters (processor, 0.3f, 0.735f, true);
    EXPECT_TRUE (savePng (native.snapshot(), artefactsFolder().getChildFile ("editor_panel_native.png")));
}

TEST (PanelContactSheet, KnobsCoverTheKnobsPrintedOnThePanel)
{
    // At 1.2 pixels per unit the pictures are drawn unscaled; a film-strip knob at the default
    // position must coincide with the knob printed under it.
    OmbrixProcessor processor;
    PanelSheet panel (processor, 1.2f);
    setParameters (processor, 0.5f, 0.735f, false);
    const auto withControls = panel.snapshot();
    const auto& bare = panel.background;
    ASSERT_TRUE (bare.isValid());

    for (auto* knob : { &panel.inputGain, &panel.highGain, &panel.lowGain })
    {
        const auto b = knob->getBounds();
        const auto centre = b.getCentre();
        // Only the round body within 80 pixels of the centre is compared. This leaves out the
        // corners of the square bounds, where the panel shows through.
        const auto inBody = [centre] (int x, int y) { return centre.getDistanceFrom ({ x, y }) < 80; };
        EXPECT_LT (meanDifference (withControls, bare, b, inBody), 4.0) << "knob at " << b.toString();

        // Shifted by two pixels the same comparison fails clearly, so the check can see misplacement.
        const auto shifted = bare.getClippedImage (b.translated (2, 2));
        const auto drawn = withControls.getClippedImage (b);
        EXPECT_GT (meanDifference (drawn, shifted, drawn.getBounds(),
                                   [] (int x, int y) { return juce::Point<int> (126, 126).getDistanceFrom ({ x, y }) < 80; }),
                   4.0);
    }
}

TEST (PanelContactSheet, SwitchPrintingMatchesThePanelPrinting)
{
    OmbrixProcessor processor;
    PanelSheet panel (processor, 1.2f);
    setParameters (processor, 0.5f, 0.735f, false);
    const auto withControls = panel.snapshot();

    for (auto* button : { &panel.gainMode, &panel.autoGain })
    {
        // The words above and below the lever: the top and lower-middle bands of the picture.
        const auto b = button->getBounds();
        // At 1.2, gainMode is 282 pixels high. The top band is its first 33 rows, and the lower
        // band is 28 rows starting 169 rows down, with integer division throughout.
        const auto top = b.withHeight (b.getHeight() * 12 / 100);
        const auto lower = b.withTrimmedTop (b.getHeight() * 60 / 100).withHeight (b.getHeight() * 10 / 100);
        EXPECT_LT (meanDifference (withControls, panel.background, top), 6.0) << b.toString();
        EXPECT_LT (meanDifference (withControls, panel.background, lower), 6.0) << b.toString();
    }
}

TEST (PanelContactSheet, FaderCapTravelsAlongThePrintedSlotAndScale)
{
    OmbrixProcessor processor;
    PanelSheet panel (processor, 1.2f);
    const auto& bare = panel.background;
    const auto travel = FaderCapTravel::forScale (1.2f);

    // The slot: the run of near-black columns across the cap's centre line.
    const int rowInSlot = (int) (travel.topY + 300.0f);
    int slotLeft = -1, slotRight = -1;
    for (int x = (int) travel.centreX - 30; x <= (int) travel.centreX + 30; ++x)
        if (brightness (bare, x, rowInSlot) < 0.12f)
            slotRight = x, slotLeft = slotLeft < 0 ? x : slotLeft;
    ASSERT_GE (slotLeft, 0) << "no slot under the cap's travel";
    // The +1 measures to the far edge of the right column: columns 100 to 109 give a centre of
    // 105.0.
    EXPECT_NEAR (0.5f * (float) (slotLeft + slotRight + 1), travel.centreX, 1.5f);

    // The cap's index line (the orange rows of its picture) meets the printed tick of 0, 1, ... 10.
    const auto& cap = panel.capImage;
    int lineTop = -1, lineBottom = -1;
    for (int y = 0; y < cap.getHeight(); ++y)
    {
        // Index-line rows are the orange pixels in the cap picture's middle column. lineCentre
        // scales their pixel-edge midpoint by 1.2: rows 40 to 43 give 42 × 1.2 = 50.4.
        const auto c = cap.getPixelAt (cap.getWidth() / 2, y);
        if (c.getRed() > 150 && c.getBlue() < 80)
            lineBottom = y, lineTop = lineTop < 0 ? y : lineTop;
    }
    ASSERT_GE (lineTop, 0) << "no orange index line on the cap";
    const float lineCentre = 0.5f * (float) (lineTop + lineBottom + 1) * 1.2f;

    // The ticks are read 72 units right of the travel's centre, which is 86.4 pixels at 1.2,
    // truncated by the cast.
    const int tickX = (int) (travel.centreX + 72.0f * 1.2f);
    for (int n = 0; n <= 10; ++n)
    {
        // For each value n/10, finds the brightest background row within ±12 of where the cap's
        // index line would sit. Strict > keeps the first of equal rows, and the result must lie
        // within 2 pixels.
        const auto area = faderCapBounds ((float) n / 10.0f, travel, 1.2f, cap.getWidth(), cap.getHeight());
        const float expected = (float) area.getY() + lineCentre;
        int brightest = 0;
        float best = -1.0f;
        for (int y = (int) expected - 12; y <= (int) expected + 12; ++y)
            if (brightness (bare, tickX, y) > best)
                best = brightness (bare, tickX, y), brightest = y;
        EXPECT_NEAR ((float) brightest, expected, 2.0f) << "tick " << n;
    }
}
