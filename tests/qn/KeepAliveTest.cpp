// The host keep-alive: when it runs, how its repaint rate follows the mouse, and where it listens.

#include "QnTestHelpers.h"
#include "qn/LogicMouseKeepAlive.h"

using qntest::ScopedEnvironmentVariable;

namespace
{
// A keep-alive with a clock the test sets.
struct ClockedKeepAlive : public qn::LogicMouseKeepAlive
{
    // The clock that currentMillis reports; each test sets it before a mouse event or a timer
    // tick, so every deadline below is computed from these values.
    juce::uint32 now = 0;
    juce::uint32 currentMillis() const override { return now; }

    // Sends a move at the origin, and the tests treat it as any mouse event that restarts the fast
    // rate.
    void mouse() { mouseMove (qntest::mouseEventAt (*this, {})); }
};

// The variable is set only while the constructor runs and is restored on return, yet the tests
// that use this helper still expect an active keep-alive, so activation is decided when the object
// is built.
std::unique_ptr<ClockedKeepAlive> makeActiveKeepAlive()
{
    ScopedEnvironmentVariable env ("QN_LOGIC_KEEPALIVE", "1");
    return std::make_unique<ClockedKeepAlive>();
}
} // namespace

// Only the exact string "1" switches it on; surrounding spaces, "true", "11", empty or unset all
// leave it off. Active means 30 Hz with the timer running, inactive means 0 Hz and no timer. In
// every case it stays opaque and passes clicks through, both its own and its children's.
TEST (KeepAlive, EnvironmentVariableMustBeExactlyOne)
{
    // This process is no Logic-family host, so only the variable can switch it on.
    const struct
    {
        const char* value;
        bool active;
    } cases[] = { { "1", true }, { "true", false }, { "0", false }, { " 1", false }, { "1 ", false },
                  { "", false }, { "11", false }, { nullptr, false } };

    for (const auto& c : cases)
    {
        // A null value cannot be streamed as text, so the unset case gets its own label.
        SCOPED_TRACE (c.value == nullptr ? "unset" : c.value);
        ScopedEnvironmentVariable env ("QN_LOGIC_KEEPALIVE", c.value);
        // Built inside the scope of this case's variable, one fresh object per case.
        qn::LogicMouseKeepAlive keepAlive;
        EXPECT_EQ (keepAlive.isActive(), c.active);
        EXPECT_EQ (keepAlive.getCurrentRateHz(), c.active ? 30 : 0);
        EXPECT_EQ (keepAlive.isTimerRunning(), c.active);
        EXPECT_TRUE (keepAlive.isOpaque());
        // Both flags start true, so the EXPECT_FALSE checks prove the call actually cleared them.
        bool clicksHere = true, clicksOnChildren = true;
        keepAlive.getInterceptsMouseClicks (clicksHere, clicksOnChildren);
        EXPECT_FALSE (clicksHere);
        EXPECT_FALSE (clicksOnChildren);
    }
}

// Even while inactive it gets a mouse event and a parent, and it must still neither start its
// timer nor watch that parent.
TEST (KeepAlive, InactiveKeepAliveIgnoresMouseAndParents)
{
    ScopedEnvironmentVariable env ("QN_LOGIC_KEEPALIVE", "0");
    juce::Component parent;
    ClockedKeepAlive keepAlive;
    parent.addAndMakeVisible (keepAlive);
    keepAlive.mouse();

    EXPECT_FALSE (keepAlive.isTimerRunning());
    EXPECT_EQ (keepAlive.getWatchedComponent(), nullptr);
}

// A mouse event at 5000 sets the deadline to 6000: at 5999 it is still 30 Hz (interval 33 = 1000 /
// 30, truncated), at exactly 6000 it drops to 2 Hz (interval 500). The deadline itself already
// counts as expired.
TEST (KeepAlive, RateDropsToTwoHertzOneSecondAfterTheLastMouseEvent)
{
    auto keepAlive = makeActiveKeepAlive();
    auto& k = *keepAlive;
    k.now = 5000;
    k.mouse();
    EXPECT_EQ (k.getCurrentRateHz(), 30);
    EXPECT_EQ (k.getTimerIntervalMs(), 33);

    k.now = 5999;
    k.timerCallback();
    EXPECT_EQ (k.getCurrentRateHz(), 30);

    k.now = 6000;
    k.timerCallback();
    EXPECT_EQ (k.getCurrentRateHz(), 2);
    EXPECT_EQ (k.getTimerIntervalMs(), 500);

    // Any mouse event brings the fast rate back.
    k.now = 9000;
    k.mouse();
    EXPECT_EQ (k.getCurrentRateHz(), 30);
    EXPECT_EQ (k.getTimerIntervalMs(), 33);
}

// Ticks every 33 ms for 4 s with a drag on every third tick (t a multiple of 99), so no gap
// between events ever reaches one second and every tick must stay at 30 Hz.
TEST (KeepAlive, LongDragKeepsTheFastRateUntilOneSecondAfterIt)
{
    auto keepAlive = makeActiveKeepAlive();
    auto& k = *keepAlive;

    for (juce::uint32 t = 0; t <= 4000; t += 33)
    {
        k.now = 10000 + t;
        // A drag counts as a mouse event just like a move.
        if (t % 99 == 0)
            k.mouseDrag (qntest::mouseEventAt (k, {}));
        k.timerCallback();
        ASSERT_EQ (k.getCurrentRateHz(), 30) << "at " << t << " ms";
    }

    // Recovers the time of the last drag from the deadline. Here the last drag is at t = 3960, so
    // lastEvent = 13960 and the deadline is 14960.
    const auto lastEvent = k.getFastUntilMs() - 1000;
    k.now = lastEvent + 990;
    k.timerCallback();
    EXPECT_EQ (k.getCurrentRateHz(), 30);
    // 1023 ms after the last drag is past the one-second deadline, so the next tick drops to 2 Hz.
    k.now = lastEvent + 1023;
    k.timerCallback();
    EXPECT_EQ (k.getCurrentRateHz(), 2);
}

// 0xFFFFFF00 + 1000 overflows the 32-bit counter to 744. A plain now >= deadline test would
// already drop at 0xFFFFFFF0, so the expectations require a comparison that takes the wrap into
// account.
TEST (KeepAlive, CounterWrapAroundDoesNotStallTheDrop)
{
    auto keepAlive = makeActiveKeepAlive();
    auto& k = *keepAlive;
    k.now = 0xFFFFFF00u; // 256 ms before the counter wraps
    k.mouse();
    EXPECT_EQ (k.getFastUntilMs(), 0xFFFFFF00u + 1000u); // wrapped: 744

    k.now = 0xFFFFFFF0u;
    k.timerCallback();
    EXPECT_EQ (k.getCurrentRateHz(), 30);

    // 743 is one millisecond short of the wrapped deadline; 744 reaches it.
    k.now = 743;
    k.timerCallback();
    EXPECT_EQ (k.getCurrentRateHz(), 30);

    k.now = 744;
    k.timerCallback();
    EXPECT_EQ (k.getCurrentRateHz(), 2);
}

// The watched component tracks the current parent: it switches on reparenting and is cleared on
// removal.
TEST (KeepAlive, ListenerFollowsTheParent)
{
    auto keepAlive = makeActiveKeepAlive();
    auto& k = *keepAlive;
    juce::Component first, second;

    first.addAndMakeVisible (k);
    EXPECT_EQ (k.getWatchedComponent(), &first);

    second.addAndMakeVisible (k);
    EXPECT_EQ (k.getWatchedComponent(), &second);

    second.removeChildComponent (&k);
    EXPECT_EQ (k.getWatchedComponent(), nullptr);

    {
        // The parent goes away first: nothing is left to remove the listener from.
        juce::Component doomed;
        doomed.addAndMakeVisible (k);
        EXPECT_EQ (k.getWatchedComponent(), &doomed);
    }
    // When the parent is destroyed, the watched component must end up null; otherwise it would
    // point at a deleted component.
    EXPECT_EQ (k.getWatchedComponent(), nullptr);
}

// Real peer mouse events over a nested child reach the keep-alive only through its listener on the
// parent. After reparenting, events in the old window must stop counting.
TEST (KeepAlive, MouseEventsAnywhereInTheParentReachItAfterReparenting)
{
    QN_REQUIRE_DISPLAY();

    auto keepAlive = makeActiveKeepAlive();
    auto& k = *keepAlive;

    // Two windows, each with a nested child the mouse moves over.
    struct Window : juce::Component
    {
        juce::Component child;
        Window (int x)
        {
            setBounds (x, 0, 100, 60);
            child.setBounds (10, 10, 50, 30);
            addAndMakeVisible (child);
            addToDesktop (0);
            setVisible (true);
        }
        // The offset puts each call on a new position within the child (10..60, 10..40 in the
        // window).
        void moveMouseOverChild (int offset)
        {
            getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, { 20.0f + (float) offset, 20.0f },
                                         juce::ModifierKeys(), juce::MouseInputSource::defaultPressure,
                                         juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
        }
    };

    Window first (0), second (200);
    first.addAndMakeVisible (k);

    k.now = 1000;
    first.moveMouseOverChild (0);
    first.moveMouseOverChild (1);
    // Deadline = now (1000) + 1000.
    EXPECT_EQ (k.getFastUntilMs(), 2000u);

    second.addAndMakeVisible (k);
    k.now = 3000;
    first.moveMouseOverChild (2);
    // A move in the former parent's window at 3000 must leave the deadline at 2000.
    EXPECT_EQ (k.getFastUntilMs(), 2000u) << "still listening to the old parent";

    second.moveMouseOverChild (0);
    second.moveMouseOverChild (1);
    // The new parent's events at 3000 give 3000 + 1000.
    EXPECT_EQ (k.getFastUntilMs(), 4000u);

    // Detaches the keep-alive from the window before the test ends.
    second.removeChildComponent (&k);
}
