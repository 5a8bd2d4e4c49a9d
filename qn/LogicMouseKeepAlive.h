#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qn
{

// A one-pixel child of the editor that keeps the window repainting in Logic-family hosts, where
// the plug-in view otherwise stops reacting to the mouse: it listens to every mouse event inside
// its parent and repaints itself 30 times a second while the mouse was active during the last
// second, twice a second otherwise. In other hosts it stays idle unless the environment variable
// QN_LOGIC_KEEPALIVE is exactly "1". It paints the strip's background, so it cannot be seen.
class LogicMouseKeepAlive : public juce::Component,
                            public juce::Timer
{
public:
    LogicMouseKeepAlive();
    ~LogicMouseKeepAlive() override;

    bool isActive() const noexcept { return active; }
    int getCurrentRateHz() const noexcept { return currentRateHz; }
    juce::uint32 getFastUntilMs() const noexcept { return static_cast<juce::uint32> (fastUntilMs); }
    juce::Component* getWatchedComponent() const noexcept { return watched.getComponent(); }
    int getTimerIntervalMs() const noexcept { return getTimerInterval(); }

    // Whether the environment variable asks for the keep-alive outside Logic-family hosts.
    static bool isRequestedByEnvironment();

    void paint (juce::Graphics& g) override;
    void parentHierarchyChanged() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    void timerCallback() override;

protected:
    // The millisecond counter the rates are timed with (replaceable for tests).
    virtual juce::uint32 currentMillis() const;

private:
    void startFastRate();

    bool active = false;
    int fastUntilMs = 0;
    int currentRateHz = 0;
    juce::Component::SafePointer<juce::Component> watched;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LogicMouseKeepAlive)
};

} // namespace qn
