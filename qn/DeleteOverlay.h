#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The box that asks the user to confirm deleting a user preset. It shows the name it is given and
// reports the answer; the owner remembers which preset is meant, deletes it and hides the box.
class QNDeleteOverlay : public juce::Component
{
public:
    QNDeleteOverlay();
    ~QNDeleteOverlay() override;

    std::function<void()> onConfirm;
    std::function<void()> onCancel;

    // Name of the preset to delete, written by the owner before showing the box.
    juce::String targetName;

    // Why the confirmed deletion failed, written by the owner and shown below the buttons; empty
    // when there is nothing to say. The owner makes the box `messageHeight` taller while it is set.
    juce::String errorMessage;
    static constexpr int messageHeight = 28;

    juce::TextButton deleteButton { "DELETE" };
    juce::TextButton cancelButton { "ANNULLA" };

    void paint (juce::Graphics&) override;
    void resized() override;
    // Return confirms and escape declines; both are consumed even when the callback is empty.
    bool keyPressed (const juce::KeyPress&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QNDeleteOverlay)
};
