/*
 * Draws the delete-confirmation box and turns its two buttons and the return and escape keys into
 * the owner's onConfirm and onCancel callbacks. The box keeps no preset of its own: paint reads
 * targetName and errorMessage as the owner last wrote them. The buttons are placed from the right
 * edge, so they follow whatever width the owner gives the box.
 */
#include "qn/DeleteOverlay.h"

#include "qn/Fonts.h"
#include "qn/StripTheme.h"

QNDeleteOverlay::QNDeleteOverlay()
{
    // Each button looks up its callback at click time, so the owner may assign or replace
    // onConfirm and onCancel after construction; an empty one makes the click do nothing.
    deleteButton.onClick = [this] {
        if (onConfirm)
            onConfirm();
    };
    cancelButton.onClick = [this] {
        if (onCancel)
            onCancel();
    };
    addAndMakeVisible (deleteButton);
    addAndMakeVisible (cancelButton);
    // Return and escape reach keyPressed only while the box holds keyboard focus; this call only
    // allows it to take focus.
    setWantsKeyboardFocus (true);
}

QNDeleteOverlay::~QNDeleteOverlay() = default;

void QNDeleteOverlay::resized()
{
    const int w = getWidth();
    // Both buttons sit at y 60, measured from the right edge: with a width of 300, cancel spans x
    // 122 to 202 and delete x 210 to 290, leaving an 8-pixel gap.
    cancelButton.setBounds (w - 178, 60, 80, 22);
    deleteButton.setBounds (w - 90, 60, 80, 22);
}

void QNDeleteOverlay::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const auto font = [] (float size) { return juce::Font (juce::FontOptions (qn::getStripFontName(), size, juce::Font::plain)); };
    const auto left = juce::Justification::centredLeft;

    g.fillAll (juce::Colour (qn::StripTheme::background));
    g.setColour (juce::Colour (0x99D4654A));
    g.drawRect (getLocalBounds(), 1);

    g.setColour (juce::Colour (qn::StripTheme::destructive));
    g.setFont (font (11.0f));
    g.drawText ("DELETE PRESET", 10, 4, 200, 16, left, true);

    // Typographic quotes around the name; a long name is cut with an ellipsis, closing quote included.
    const juce::String quoted = juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9c")) + targetName
                                + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9d"));
    g.setColour (juce::Colour (qn::StripTheme::productAccent));
    g.setFont (font (13.0f));
    g.drawText (quoted, 10, 24, w - 20, 22, left, true);

    g.setColour (juce::Colour (qn::StripTheme::textSecondary));
    g.setFont (font (10.0f));
    g.drawText ("Questa azione non puo' essere annullata.", 10, 46, w - 20, 14, left, true);

    // The message starts below the buttons, which end at y 82, in at most two lines with no
    // horizontal squeezing; its area is getHeight() - 90 tall, so it shows only once the box has
    // been made taller.
    if (errorMessage.isNotEmpty())
    {
        g.setColour (juce::Colour (qn::StripTheme::destructive));
        g.drawFittedText (errorMessage, 10, 88, w - 20, getHeight() - 90, juce::Justification::topLeft, 2, 1.0f);
    }
}

bool QNDeleteOverlay::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::returnKey)
    {
        if (onConfirm)
            onConfirm();

        return true;
    }

    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        if (onCancel)
            onCancel();

        return true;
    }

    // Any other key returns false, so it passes on to the parent components.
    return false;
}
