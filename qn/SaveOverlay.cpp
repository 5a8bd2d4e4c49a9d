/*
 * Builds the box in which the user names a preset: a name field and OK and cancel buttons styled
 * from the strip theme. Return in the field and OK both go through doSave. An optional error line
 * is painted under the buttons.
 */
#include "qn/SaveOverlay.h"

#include "qn/Fonts.h"
#include "qn/StripTheme.h"

QNSaveOverlay::QNSaveOverlay()
{
    const juce::Colour accent (qn::StripTheme::productAccent);
    nameField.setColour (juce::TextEditor::backgroundColourId, juce::Colour (qn::StripTheme::textField));
    nameField.setColour (juce::TextEditor::textColourId, juce::Colour (qn::StripTheme::textPrimary));
    nameField.setColour (juce::TextEditor::outlineColourId, accent);
    nameField.setColour (juce::TextEditor::focusedOutlineColourId, accent);
    nameField.setColour (juce::CaretComponent::caretColourId, accent);
    nameField.setFont (juce::Font (juce::FontOptions (qn::getStripFontName(), 13.0f, juce::Font::plain)));
    nameField.setJustification (juce::Justification::centredLeft);
    // Return and OK share doSave, so a blank name is ignored the same way from either.
    nameField.onReturnKey = [this] { doSave(); };
    addAndMakeVisible (nameField);

    okButton.onClick = [this] { doSave(); };
    // onCancel is checked before the call because it may be unset; cancelling leaves the field's
    // text untouched.
    cancelButton.onClick = [this] {
        if (onCancel)
            onCancel();
    };
    addAndMakeVisible (okButton);
    addAndMakeVisible (cancelButton);
}

QNSaveOverlay::~QNSaveOverlay() = default;

void QNSaveOverlay::doSave()
{
    // Trimming first means a name of only spaces counts as blank: nothing is sent and the box
    // stays as it is.
    const auto name = nameField.getText().trim();

    if (name.isNotEmpty() && onSave)
        onSave (name);
}

void QNSaveOverlay::resized()
{
    const int w = getWidth();
    // Fixed layout: the field spans the width less 10-pixel margins, and the buttons are
    // right-aligned with an 8-pixel gap. For example, at w = 300, OK covers x 142 to 212 and
    // cancel covers 220 to 290.
    nameField.setBounds (10, 24, w - 20, 24);
    okButton.setBounds (w - 158, 56, 70, 22);
    cancelButton.setBounds (w - 80, 56, 70, 22);
}

void QNSaveOverlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (qn::StripTheme::background));
    g.setColour (juce::Colour (0x80E49631));
    g.drawRect (getLocalBounds(), 1);

    g.setColour (juce::Colour (qn::StripTheme::textSecondary));
    g.setFont (juce::Font (juce::FontOptions (qn::getStripFontName(), 11.0f, juce::Font::plain)));
    g.drawText ("SAVE PRESET", 10, 4, 120, 16, juce::Justification::centredLeft, true);

    // The message starts at y 84, below the buttons (56 + 22 = 78), and takes the rest of the
    // height less 2 pixels, fitted to at most two lines. It only has room once the owner has made
    // the box messageHeight taller.
    if (errorMessage.isNotEmpty())
    {
        g.setColour (juce::Colour (qn::StripTheme::destructive));
        g.setFont (juce::Font (juce::FontOptions (qn::getStripFontName(), 10.0f, juce::Font::plain)));
        g.drawFittedText (errorMessage, 10, 84, getWidth() - 20, getHeight() - 86, juce::Justification::topLeft, 2, 1.0f);
    }
}
