#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The small box in which the user names the current settings to save them as a user preset. It
// only collects the name: its owner fills the field, shows the box, saves and hides it.
class QNSaveOverlay : public juce::Component
{
public:
    QNSaveOverlay();
    ~QNSaveOverlay() override;

    // Called with the trimmed, non-empty name.
    std::function<void (const juce::String&)> onSave;
    // Called when "ANNULLA" is clicked.
    std::function<void()> onCancel;

    // Why the last save failed, written by the owner and shown below the buttons; empty when there
    // is nothing to say. The owner makes the box `messageHeight` taller while it is set.
    juce::String errorMessage;
    static constexpr int messageHeight = 28;

    juce::TextEditor nameField;
    juce::TextButton okButton { "OK" };
    juce::TextButton cancelButton { "ANNULLA" };

    // Saves under the field's trimmed text; a blank name does nothing and leaves the box open.
    void doSave();

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QNSaveOverlay)
};
