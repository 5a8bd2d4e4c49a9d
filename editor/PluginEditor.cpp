/*
 * Builds the plug-in window: an inner panel places knobs, switches and a fader over a background
 * picture in panel units times a scale, and the editor adds a bottom strip, save and delete boxes,
 * a tour overlay and a keep-alive child below and above it. The constructor's order matters:
 * pictures are decoded and the looks filled before the controls take those looks, the preset
 * manager pointer is taken before the strip reads it, and the scale is applied before the first
 * setSize so resized() lays out at that scale. Pictures come from one replaceable source shared by
 * every editor in the module, the embedded resources by default. The strip's callbacks reach the
 * preset manager through this editor, and a 33 ms timer publishes the manager's pending flags and
 * repaints only the fader column when the fader moves.
 */
#include "editor/PluginEditor.h"

#include "editor/PictureDecoding.h"
#include "plugin/PluginProcessor.h"
#include "presets/QNPresetManager.h"
#include "qn/StripTheme.h"

#include "BinaryData.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace
{
// Panel size in units; at scale 0.45 the panel is int(1136 × 0.45) = 511 pixels wide.
constexpr float panelWidthUnits = 1136.0f;
constexpr float panelHeightUnits = 880.0f;
// Filled instead of the background when its picture did not decode, so the window still paints.
constexpr juce::uint32 panelFallbackColour = 0xFF3C3A36;

// Knobs are placed by their centre, the other controls by their top-left corner (panel units).
constexpr float knobDiameter = 210.0f;
// Knob centres; resized() subtracts half the scaled diameter to get each knob's top-left corner.
constexpr float inputKnobX = 175.83f, inputKnobY = 405.0f;
constexpr float highKnobX = 527.5f, highKnobY = 403.33f;
constexpr float lowKnobX = 527.5f, lowKnobY = 705.83f;

// A rectangle in panel units, turned into pixels only at layout time.
struct UnitRect
{
    float x, y, w, h;
};

constexpr UnitRect gainModeUnits { 45.0f, 618.3f, 120.0f, 235.0f };
constexpr UnitRect autoGainUnits { 190.0f, 618.3f, 115.0f, 235.0f };
constexpr UnitRect tapeInUnits { 499.0f, 166.67f, 155.0f, 46.0f };
constexpr UnitRect bypassUnits { 988.33f, 24.97f, 122.5f, 160.0f };
// The fader's drag area runs from y 100 down to 880, the panel's bottom edge.
constexpr UnitRect faderUnits { 845.33f, 100.0f, 200.0f, 780.0f };

// The column the fader cap can occupy, repainted by the timer when the fader moves.
constexpr UnitRect faderColumnUnits { 845.33f, 200.0f, 200.0f, 680.0f };

// Atomic so a source stored from another thread is read whole; it is read on each picture fetch,
// so only editors opened afterwards see a new source.
std::atomic<OmbrixEditor::PictureSource> pictureSource { nullptr };

// Gives the installed source's bytes, or the embedded ones when no source is set.
OmbrixEditor::PictureData picture (const char* fileName)
{
    const auto source = pictureSource.load();
    return source != nullptr ? source (fileName) : OmbrixEditor::embeddedPicture (fileName);
}

// Decodes through JUCE's image cache; missing or undecodable bytes give an invalid image, which
// paint() checks for the background.
juce::Image imageFromMemory (const char* fileName)
{
    const auto p = picture (fileName);
    return juce::ImageCache::getFromMemory (p.data, p.size);
}
} // namespace

//==============================================================================
InnerPanel::InnerPanel()
{
    // Fills the cap travel fields from the default scale before any layout.
    setScale (scale);
}

InnerPanel::~InnerPanel() = default;

// Rounds the double product to the nearest integer, e.g. 527.5 at 0.45 is 237.37, giving 237.
int InnerPanel::roundedUnits (float units, float s) noexcept
{
    return (int) std::lround ((double) units * (double) s);
}

// Drops the fraction of the float product, so a product of 79.9 gives 79 where roundedUnits gives
// 80.
int InnerPanel::truncatedUnits (float units, float s) noexcept
{
    return (int) (units * s);
}

void InnerPanel::setScale (float newScale)
{
    // Only the cap travel depends on the scale here; the controls move when resized() runs.
    scale = newScale;
    const auto travel = FaderCapTravel::forScale (scale);
    capTopY = travel.topY;
    capBottomY = travel.bottomY;
    capCentreX = travel.centreX;
}

juce::Rectangle<int> InnerPanel::getFaderColumn() const
{
    // Same mix as the fader's bounds in resized(): rounded x, truncated y, width and height. The
    // column shares the fader's x and width, so the repaint covers its whole width.
    const juce::Rectangle<int> column (roundedUnits (faderColumnUnits.x, scale), truncatedUnits (faderColumnUnits.y, scale),
                                       truncatedUnits (faderColumnUnits.w, scale), truncatedUnits (faderColumnUnits.h, scale));
    // Clipped so the timer never repaints outside the panel; before the panel has a size the
    // result is empty.
    return column.getIntersection (getLocalBounds());
}

void InnerPanel::paint (juce::Graphics& g)
{
    if (! background.isValid())
    {
        g.fillAll (juce::Colour (panelFallbackColour));
        return;
    }

    // Stretches the whole picture to the scaled panel, so any picture resolution fills it.
    g.drawImage (background, 0, 0, truncatedUnits (panelWidthUnits, scale), truncatedUnits (panelHeightUnits, scale),
                 0, 0, background.getWidth(), background.getHeight());
}

void InnerPanel::paintOverChildren (juce::Graphics& g)
{
    // Painted over the children, fader included, at the slider's current value and the travel
    // cached by setScale().
    drawFaderCap (g, faderCapImage, (float) outputFader.getValue(), FaderCapTravel { capTopY, capBottomY, capCentreX },
                  scale);
}

void InnerPanel::resized()
{
    // At scale 0.45: 210 × 0.45f as double is 94.49999…, so lround gives 94 and the radius is 47;
    // the input knob centre (79, 182) gives bounds (32, 135, 94, 94).
    const int diameter = roundedUnits (knobDiameter, scale);
    const int radius = diameter / 2;

    // Integer radius: an odd diameter puts the centre half a pixel off.
    const auto placeKnob = [&] (juce::Slider& knob, float cx, float cy) {
        knob.setBounds (roundedUnits (cx, scale) - radius, roundedUnits (cy, scale) - radius, diameter, diameter);
    };

    const auto placeRounded = [&] (juce::Component& c, const UnitRect& r) {
        c.setBounds (roundedUnits (r.x, scale), roundedUnits (r.y, scale), roundedUnits (r.w, scale),
                     roundedUnits (r.h, scale));
    };

    placeKnob (inputGainKnob, inputKnobX, inputKnobY);
    placeKnob (highGainKnob, highKnobX, highKnobY);
    placeKnob (lowGainKnob, lowKnobX, lowKnobY);
    placeRounded (gainModeSwitch, gainModeUnits);
    placeRounded (autoGainSwitch, autoGainUnits);
    placeRounded (tapeInSwitch, tapeInUnits);
    placeRounded (bypassSwitch, bypassUnits);
    // Built the same way as getFaderColumn(), so the column the timer repaints lines up with the
    // fader.
    outputFader.setBounds (roundedUnits (faderUnits.x, scale), truncatedUnits (faderUnits.y, scale),
                           truncatedUnits (faderUnits.w, scale), truncatedUnits (faderUnits.h, scale));

    // Recomputes the cap travel after layout, from the current scale.
    setScale (scale);
}

//==============================================================================
juce::Rectangle<int> OmbrixEditor::editorBoundsFor (float scale) noexcept
{
    // Truncated like resized() sizes the panel, so the strip fills exactly the rest: 511 ×
    // (int(880 × 0.45) + 32) at 0.45.
    return { 0, 0, (int) (panelWidthUnits * scale), (int) (panelHeightUnits * scale) + stripHeight };
}

float OmbrixEditor::usableScale (float scale) noexcept
{
    // Only a scale from the host state or the strip reaches here; a corrupted value must not
    // produce an empty or enormous window.
    if (! std::isfinite (scale) || scale < qn::BottomStrip::smallScale - 0.0001f
        || scale > qn::BottomStrip::largeScale + 0.0001f)
        return qn::BottomStrip::mediumScale;

    return scale;
}

void OmbrixEditor::setPictureSource (PictureSource source) noexcept
{
    // Pictures already loaded by open editors stay as they are.
    pictureSource.store (source);
}

OmbrixEditor::PictureData OmbrixEditor::embeddedPicture (const char* fileName) noexcept
{
    // Linear scan over the embedded names; the first exact match wins.
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        if (std::strcmp (BinaryData::originalFilenames[i], fileName) == 0)
        {
            int size = 0;
            const char* data = BinaryData::getNamedResource (BinaryData::namedResourceList[i], size);
            // The size is forced to 0 when no data comes back, so the pair always agrees.
            return { data, data != nullptr ? size : 0 };
        }
    }

    // An unknown name gives {nullptr, 0}.
    return {};
}

OmbrixEditor::OmbrixEditor (OmbrixProcessor& p)
    : juce::AudioProcessorEditor (&p), audioProcessor (p)
{
    tourOverlay.setTitle ("Guide");

    // Before setUpControls(), whose controls use the looks that loadPictures() fills.
    loadPictures();
    setUpControls();
    addAndMakeVisible (innerPanel);

    // May be null; every later use checks it.
    presetManager = audioProcessor.presetManager.get();

    if (presetManager != nullptr)
        presetManager->setOnStateChange ([this] (bool modified) { refreshLabel (modified); });

    configureStrip();
    addAndMakeVisible (strip);
    installStripCallbacks();
    // With no manager the strip shows slot A.
    strip.slotAActive = presetManager == nullptr || presetManager->isSlotAActive();
    strip.repaint();

    installOverlayCallbacks();

    strip.onScaleSelected = [this] (float scale) { scaleSelected (scale); };

    // The processor's stored scale, sanitised, is applied before setSize so the first resized()
    // uses it.
    applyScale (usableScale (audioProcessor.editorScale.load()));
    // Added last, so it sits above the other children.
    addAndMakeVisible (keepAlive);
    setSize (editorBoundsFor (uiScale).getWidth(), editorBoundsFor (uiScale).getHeight());
    // About 30 ticks a second.
    startTimer (33);
}

OmbrixEditor::~OmbrixEditor()
{
    // The manager outlives the editor: it must never call into a destroyed one.
    if (presetManager != nullptr)
        presetManager->setOnStateChange (nullptr);

    // Each control drops its look before the members are destroyed.
    for (auto* slider : { &innerPanel.inputGainKnob, &innerPanel.highGainKnob, &innerPanel.lowGainKnob,
                          &innerPanel.outputFader })
        slider->setLookAndFeel (nullptr);

    for (auto* button : { &innerPanel.gainModeSwitch, &innerPanel.tapeInSwitch, &innerPanel.bypassSwitch,
                          &innerPanel.autoGainSwitch })
        button->setLookAndFeel (nullptr);
}

void OmbrixEditor::loadPictures()
{
    // Every picture is decoded up front, side by side; the loading below then finds them in
    // JUCE's image cache. The knob strips' pictures are most of the editor's opening time.
    {
        // Every name loaded below is listed here; a missing picture is still pushed, as {nullptr,
        // 0}.
        std::vector<EmbeddedPicture> all;
        for (const auto* name : { "pannello_kelvane.jpg", "pot_red.jpg", "pot_red_a.png", "pot_orange.jpg",
                                  "pot_orange_a.png", "fader_cap.png", "switch_drive_clean.png", "switch_drive_hot.png",
                                  "switch_auto_off.png", "switch_auto_on.png", "switch_bypass_on.png",
                                  "switch_bypass_off.png", "switch_small_off.png", "switch_small_on.png" })
        {
            const auto p = picture (name);
            all.push_back ({ p.data, p.size });
        }
        decodeIntoImageCache (all);
    }

    // Found in the image cache filled just above.
    innerPanel.background = imageFromMemory ("pannello_kelvane.jpg");

    const auto knob = [] (SpriteKnobLNF& look, const char* colourFile, const char* alphaFile) {
        const auto colour = picture (colourFile), alpha = picture (alphaFile);
        loadKnobLook (look, colour.data, colour.size, alpha.data, alpha.size);
    };

    const auto toggle = [] (SwitchLNF& look, const char* offFile, const char* onFile) {
        const auto off = picture (offFile), on = picture (onFile);
        loadSwitchLook (look, off.data, off.size, on.data, on.size);
    };

    knob (innerPanel.redKnobLnf, "pot_red.jpg", "pot_red_a.png");
    knob (innerPanel.orangeKnobLnf, "pot_orange.jpg", "pot_orange_a.png");

    toggle (innerPanel.driveSwitchLnf, "switch_drive_clean.png", "switch_drive_hot.png");
    toggle (innerPanel.autoSwitchLnf, "switch_auto_off.png", "switch_auto_on.png");
    // The bypass pictures are named after the power lamp: lit while the channel processes.
    toggle (innerPanel.bypassSwitchLnf, "switch_bypass_on.png", "switch_bypass_off.png");
    toggle (innerPanel.smallSwitchLnf, "switch_small_off.png", "switch_small_on.png");

    innerPanel.faderCapImage = imageFromMemory ("fader_cap.png");
    // Recomputes the cap travel at the current scale.
    innerPanel.setScale (innerPanel.scale);
}

void OmbrixEditor::setUpControls()
{
    auto& panel = innerPanel;

    makeKnob (panel.inputGainKnob, "inputGain", inputGainAttachment, panel.redKnobLnf);
    makeKnob (panel.highGainKnob, "highGain", highGainAttachment, panel.orangeKnobLnf);
    // The high and low knobs share one look.
    makeKnob (panel.lowGainKnob, "lowGain", lowGainAttachment, panel.orangeKnobLnf);
    configureFader (panel.outputFader, panel, audioProcessor.apvts, "outputLevel", outputLevelAttachment, panel.faderLnf);

    makeSwitch (panel.gainModeSwitch, "gainMode", gainModeAttachment, false, panel.driveSwitchLnf);
    // The tape-in switch alone starts on.
    makeSwitch (panel.tapeInSwitch, "tapeIn", tapeInAttachment, true, panel.smallSwitchLnf);
    makeSwitch (panel.bypassSwitch, "bypass", bypassAttachment, false, panel.bypassSwitchLnf);
    makeSwitch (panel.autoGainSwitch, "autoGain", autoGainAttachment, false, panel.autoSwitchLnf);
}

void OmbrixEditor::makeKnob (juce::Slider& slider, const juce::String& parameterID,
                             std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>& attachment,
                             SpriteKnobLNF& look)
{
    configureKnob (slider, innerPanel, audioProcessor.apvts, parameterID, attachment, look);
}

void OmbrixEditor::makeSwitch (juce::TextButton& button, const juce::String& parameterID,
                               std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>& attachment,
                               bool initialState, SwitchLNF& look)
{
    configureSwitch (button, innerPanel, audioProcessor.apvts, parameterID, attachment, initialState, look);
}

//==============================================================================
void OmbrixEditor::configureStrip()
{
    strip.productLabel = "KELVANE";
    strip.versionLabel = "v1.0.0";
    strip.accentColour = juce::Colour (accentColour);

    auto& menuLook = strip.getMenuLookAndFeel();
    menuLook.accentColour = juce::Colour (accentColour);
    menuLook.setColour (juce::PopupMenu::backgroundColourId, juce::Colour (qn::StripTheme::background));
    menuLook.setColour (juce::PopupMenu::textColourId, juce::Colour (qn::StripTheme::textPrimary));
    menuLook.setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (accentColour));
    menuLook.setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (qn::StripTheme::background));
    menuLook.setColour (juce::PopupMenu::headerTextColourId, juce::Colour (qn::StripTheme::textSecondary));

    // Still the default scale here; applyScale() in the constructor updates it.
    strip.currentScale = uiScale;
    strip.repaint();
    // A reopened editor shows the manager's own modified flag: an edit made under an earlier
    // editor was already published to it, so no timer tick would bring the marker back.
    refreshLabel (presetManager != nullptr && presetManager->isModified());
}

void OmbrixEditor::installStripCallbacks()
{
    // With no manager the strip gets an empty list, index -1 and no factory presets.
    strip.getPresetNames = [this] {
        return presetManager != nullptr ? presetManager->getPresetNames() : juce::StringArray();
    };

    strip.getCurrentPresetIndex = [this] { return presetManager != nullptr ? presetManager->getCurrentIndex() : -1; };
    strip.getNumFactoryPresets = [this] { return presetManager != nullptr ? presetManager->getFactoryCount() : 0; };
    strip.onPresetSelected = [this] (int index) { selectPreset (index); };
    strip.onDeleteUserPreset = [this] (int index) { requestDelete (index); };
    strip.onSaveRequested = [this] { openSaveBox(); };

    strip.onToggleAB = [this] {
        if (presetManager == nullptr)
            return;

        presetManager->toggleAB();
        strip.slotAActive = presetManager->isSlotAActive();
        strip.repaint();
    };

    // Init selects the first preset when there is one; the label is refreshed either way.
    strip.onInitRequested = [this] {
        if (presetManager != nullptr && presetManager->getNumPresets() > 0)
            presetManager->selectPreset (0);

        refreshLabel (presetManager != nullptr && presetManager->isModified());
    };
}

void OmbrixEditor::installOverlayCallbacks()
{
    // Hidden children that stay above the panel when shown.
    addChildComponent (saveOverlay);
    saveOverlay.setAlwaysOnTop (true);
    saveOverlay.onSave = [this] (const juce::String& name) { saveAs (name); };
    saveOverlay.onCancel = [this] { saveOverlay.setVisible (false); };

    addChildComponent (deleteOverlay);
    deleteOverlay.setAlwaysOnTop (true);
    deleteOverlay.onConfirm = [this] { confirmDelete(); };
    deleteOverlay.onCancel = [this] {
        // Clearing the index makes a confirm without a new request do nothing.
        pendingDeleteIndex = -1;
        deleteOverlay.setVisible (false);
    };
}

void OmbrixEditor::refreshLabel (bool modified)
{
    // Shows "Init" when there is no manager.
    strip.presetLabel = presetManager != nullptr ? presetManager->getDisplayName() : juce::String ("Init");
    strip.presetModified = modified;
    strip.repaint();
}

void OmbrixEditor::selectPreset (int index)
{
    if (presetManager == nullptr)
        return;

    presetManager->selectPreset (index);
    refreshLabel (presetManager->isModified());
}

void OmbrixEditor::requestDelete (int index)
{
    // Out-of-range and factory presets are ignored without showing the box.
    if (index < 0 || presetManager == nullptr || index >= presetManager->getNumPresets()
        || presetManager->isFactoryPreset (index))
        return;

    pendingDeleteIndex = index;
    deleteOverlay.targetName = presetManager->getPreset (index).name;
    deleteOverlay.errorMessage.clear();
    // Placed after clearing the message, since the box height depends on it.
    placeOverlays();
    deleteOverlay.setVisible (true);
    deleteOverlay.toFront (true);
    deleteOverlay.grabKeyboardFocus();
    deleteOverlay.repaint();
}

void OmbrixEditor::confirmDelete()
{
    // Cleared first so every early return leaves no stale index.
    const int index = pendingDeleteIndex;
    pendingDeleteIndex = -1;

    // Checked again because the list may have changed between request and confirm.
    if (index < 0 || presetManager == nullptr || index >= presetManager->getNumPresets()
        || presetManager->isFactoryPreset (index))
    {
        deleteOverlay.setVisible (false);
        return;
    }

    juce::String whyNot;

    if (! presetManager->deleteUserPreset (index, &whyNot))
    {
        // The file is still there, so its entry stays; the box stays open and says why, for
        // another try or a cancel.
        pendingDeleteIndex = index;
        deleteOverlay.errorMessage = whyNot.isNotEmpty() ? whyNot : juce::String ("The preset could not be deleted");
        placeOverlays();
        deleteOverlay.repaint();
        return;
    }

    deleteOverlay.setVisible (false);
    refreshLabel (presetManager->isModified());
}

void OmbrixEditor::openSaveBox()
{
    // Prefilled with the current name and selected, so typing replaces it.
    const auto name = presetManager != nullptr ? presetManager->getDisplayName() : juce::String ("Init");
    saveOverlay.nameField.setText (name, false);
    saveOverlay.errorMessage.clear();
    placeOverlays();
    saveOverlay.setVisible (true);
    saveOverlay.nameField.grabKeyboardFocus();
    saveOverlay.nameField.selectAll();
}

void OmbrixEditor::saveAs (const juce::String& name)
{
    juce::String whyNot;

    // With no manager nothing is saved, yet the box still closes.
    if (presetManager != nullptr && ! presetManager->saveCurrentAsUser (name, &whyNot))
    {
        // Nothing was saved: the box stays open and says why, so the user can change the name
        // or cancel.
        saveOverlay.errorMessage = whyNot.isNotEmpty() ? whyNot : juce::String ("The preset could not be saved");
        placeOverlays();
        saveOverlay.repaint();
        return;
    }

    // A successful save clears the modified marker.
    if (presetManager != nullptr)
        refreshLabel (false);

    saveOverlay.setVisible (false);
}

//==============================================================================
void OmbrixEditor::applyScale (float scale)
{
    // Leaves the window size to the caller.
    uiScale = scale;
    innerPanel.setScale (scale);
    strip.currentScale = scale;
    strip.repaint();
}

void OmbrixEditor::scaleSelected (float scale)
{
    scale = usableScale (scale);

    // The tour has no room at the smallest size.
    if (scale < 0.3385f && tourOverlay.isVisible())
    {
        tourOverlay.setVisible (false);

        if (tourOverlay.onTourChanged)
            tourOverlay.onTourChanged();
    }

    applyScale (scale);
    // Stored in the processor, so a reopened editor opens at this size.
    audioProcessor.editorScale.store (scale);
    const auto bounds = editorBoundsFor (scale);
    setSize (bounds.getWidth(), bounds.getHeight());
}

//==============================================================================
void OmbrixEditor::paint (juce::Graphics&)
{
    // The inner panel and the strip cover the whole window.
}

void OmbrixEditor::resized()
{
    const int width = getWidth();
    const int height = getHeight();
    // Truncated like editorBoundsFor(), so the panel meets the strip exactly.
    const int panelWidth = (int) (panelWidthUnits * uiScale);
    const int panelHeight = (int) (panelHeightUnits * uiScale);

    innerPanel.setBounds (0, 0, panelWidth, panelHeight);
    // The strip takes the bottom 32 pixels; a window shorter than the strip puts it at y 0 and
    // gives the tour no height.
    strip.setBounds (0, std::max (height, stripHeight) - stripHeight, width, stripHeight);
    tourOverlay.setBounds (0, 0, width, std::max (height, stripHeight) - stripHeight);
    placeOverlays();
    // A 1 × 1 child at the bottom-left pixel.
    keepAlive.setBounds (0, height - 1, 1, 1);
}

void OmbrixEditor::placeOverlays()
{
    // Both boxes are centred over the panel with their bottoms 4 pixels above its lower edge; at
    // 0.45 the save box is at x (511 − 260) / 2 = 125.
    const int panelWidth = (int) (panelWidthUnits * uiScale);
    const int panelHeight = (int) (panelHeightUnits * uiScale);
    const int saveHeight = 88 + (saveOverlay.errorMessage.isEmpty() ? 0 : QNSaveOverlay::messageHeight);
    const int deleteHeight = 96 + (deleteOverlay.errorMessage.isEmpty() ? 0 : QNDeleteOverlay::messageHeight);
    saveOverlay.setBounds ((panelWidth - 260) / 2, panelHeight - 4 - saveHeight, 260, saveHeight);
    deleteOverlay.setBounds ((panelWidth - 300) / 2, panelHeight - 4 - deleteHeight, 300, deleteHeight);
}

void OmbrixEditor::timerCallback()
{
    // Parameter edits from any thread and restored host states reach the strip here.
    if (presetManager != nullptr)
        presetManager->publishPendingFlags();

    const auto value = (float) innerPanel.outputFader.getValue();

    // lastFaderValue starts at −1, so the first tick repaints unless the fader reads within 0.001
    // of it.
    if (std::abs (value - innerPanel.lastFaderValue) > 0.001f)
    {
        innerPanel.lastFaderValue = value;
        innerPanel.repaint (innerPanel.getFaderColumn());
    }
}
