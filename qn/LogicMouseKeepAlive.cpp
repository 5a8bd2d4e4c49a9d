/*
 * Keeps a tiny child component repainting on a timer whose rate follows mouse activity in its
 * parent. Every mouse event in the parent tree pushes a deadline one second ahead and switches the
 * timer to 30 Hz. Each tick repaints, and once the deadline has passed the rate drops to 2 Hz. The
 * parent listener is moved as the component changes parents. Nothing runs when both the host check
 * and the environment variable say no.
 */
#include "qn/LogicMouseKeepAlive.h"

#include "qn/StripTheme.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>

namespace qn
{
namespace
{
constexpr int fastRateHz = 30;
constexpr int slowRateHz = 2;
constexpr int fastHoldMs = 1000;

bool isLogicFamilyHost()
{
    const juce::PluginHostType host;
    // Checked once, in the constructor; the result fixes active for the component's lifetime.
    return host.isLogic() || host.isGarageBand() || host.isMainStage();
}
} // namespace

bool LogicMouseKeepAlive::isRequestedByEnvironment()
{
    const char* value = std::getenv ("QN_LOGIC_KEEPALIVE");
    return value != nullptr && juce::String::fromUTF8 (value) == "1";
}

LogicMouseKeepAlive::LogicMouseKeepAlive()
{
    setOpaque (true);
    // Clicks pass through to the components beneath it, while mouse activity still arrives through
    // the parent listener.
    setInterceptsMouseClicks (false, false);

    active = isLogicFamilyHost() || isRequestedByEnvironment();

    if (active)
        startFastRate();
}

LogicMouseKeepAlive::~LogicMouseKeepAlive()
{
    stopTimer();

    if (auto* component = watched.getComponent())
        component->removeMouseListener (this);
}

juce::uint32 LogicMouseKeepAlive::currentMillis() const
{
    return juce::Time::getMillisecondCounter();
}

void LogicMouseKeepAlive::startFastRate()
{
    // The deadline is stored as an int and cast back to uint32 for comparisons, so only its low 32
    // bits matter. Every call extends it, even when the rate is already fast.
    fastUntilMs = static_cast<int> (currentMillis() + static_cast<juce::uint32> (fastHoldMs));

    // The timer is restarted only when the rate changes, because startTimerHz restarts the
    // countdown; calling it on every mouse move could keep pushing the next tick back.
    if (currentRateHz != fastRateHz || ! isTimerRunning())
    {
        currentRateHz = fastRateHz;
        startTimerHz (fastRateHz);
    }
}

void LogicMouseKeepAlive::timerCallback()
{
    repaint();

    // A signed difference, so the counter wrapping around 2^32 does not hold the fast rate forever.
    const auto sinceDeadline = static_cast<juce::int32> (currentMillis() - static_cast<juce::uint32> (fastUntilMs));

    // Example: with a deadline of 5000, a time of 5010 gives 10 and the rate drops; a time of 4990
    // gives -10 and the rate stays fast.
    if (currentRateHz == fastRateHz && sinceDeadline >= 0)
    {
        if (currentRateHz != slowRateHz || ! isTimerRunning())
        {
            currentRateHz = slowRateHz;
            startTimerHz (slowRateHz);
        }
    }
}

void LogicMouseKeepAlive::parentHierarchyChanged()
{
    // Detach from the old parent first, so a component moved between parents never listens to two
    // of them.
    if (auto* previous = watched.getComponent())
        previous->removeMouseListener (this);

    watched = nullptr;

    if (auto* parent = getParentComponent(); active && parent != nullptr)
    {
        // True also delivers events from all of the parent's descendants, so movement over any
        // control counts as activity.
        parent->addMouseListener (this, true);
        watched = parent;
    }
}

void LogicMouseKeepAlive::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (StripTheme::background));
}

void LogicMouseKeepAlive::mouseMove (const juce::MouseEvent&)
{
    if (active)
        startFastRate();
}

void LogicMouseKeepAlive::mouseEnter (const juce::MouseEvent&)
{
    if (active)
        startFastRate();
}

void LogicMouseKeepAlive::mouseDown (const juce::MouseEvent&)
{
    if (active)
        startFastRate();
}

void LogicMouseKeepAlive::mouseDrag (const juce::MouseEvent&)
{
    if (active)
        startFastRate();
}

void LogicMouseKeepAlive::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&)
{
    if (active)
        startFastRate();
}

} // namespace qn
