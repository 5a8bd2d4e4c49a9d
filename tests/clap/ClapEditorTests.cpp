// The editor in a host's X11 window, with the host driving the plug-in's message loop and
// without: created, embedded, shown, hidden and destroyed, again and again, leaving no threads
// or memory behind.
#include "ClapTestSupport.h"
#include "clap/ClapParamIds.h"
#include <algorithm>
#include <X11/Xlib.h>
#include <dirent.h>
#include <unistd.h>
#include <malloc.h>

using namespace kelvane::claptest;

namespace
{
// A top-level window of the test, as a host's plug-in window.
struct ParentWindow
{
    ParentWindow()
    {
        // As hosts do, X errors are not fatal: on a bare virtual display (no window manager) some
        // window-manager atoms do not exist and the framework's window set-up draws BadAtom errors.
        ::XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
        for (int attempt = 0; attempt < 20 && display == nullptr; ++attempt)
        {
            // The virtual display may still be busy tearing down the last instance's connection.
            display = ::XOpenDisplay (nullptr);
            if (display == nullptr)
                ::usleep (100000);
        }
        if (display != nullptr)
        {
            window = ::XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 800, 600, 0, 0, 0);
            ::XMapWindow (display, window);
            ::XSync (display, False);
        }
    }
    // The window as the gui extension's set_parent takes it.
    clap_window_t asClapWindow() const
    {
        clap_window_t clapWindow {};
        clapWindow.api = CLAP_WINDOW_API_X11;
        clapWindow.x11 = window;
        return clapWindow;
    }
    ~ParentWindow()
    {
        if (display != nullptr)
        {
            ::XDestroyWindow (display, window);
            ::XCloseDisplay (display);
        }
    }
    unsigned childCount()
    {
        ::XSync (display, False);
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (::XQueryTree (display, window, &root, &parent, &children, &count) == 0)
            return 0;
        if (children != nullptr)
            ::XFree (children);
        return count;
    }
    Display* display = nullptr;
    ::Window window = 0;
};

int threadCount()
{
    int count = 0;
    if (DIR* dir = ::opendir ("/proc/self/task"))
    {
        while (const auto* entry = ::readdir (dir))
            if (entry->d_name[0] != '.')
                ++count;
        ::closedir (dir);
    }
    return count;
}

size_t heapInUse()
{
    const auto info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Longer than the framework's image cache keeps unused pictures (five seconds, checked on a timer).
constexpr int kCacheSettleMs = 8000;

// Lets the plug-in's message loop run: the host's timers and descriptors when it drives it,
// JUCE's own thread otherwise.
void settle (Instance& i)
{
    i.pump (60);
}

// Runs the loop until `done` holds, for at most five seconds (a loaded machine is slow to deliver).
template <typename Condition>
void pumpUntil (Instance& i, Condition done)
{
    for (int n = 0; n < 100 && ! done(); ++n)
        i.pump (50);
}

void openAndClose (Instance& i, ParentWindow& parent, uint32_t expectedWidth, uint32_t expectedHeight)
{
    ASSERT_TRUE (i.gui->create (i.plugin, CLAP_WINDOW_API_X11, false));
    uint32_t w = 0, h = 0;
    ASSERT_TRUE (i.gui->get_size (i.plugin, &w, &h));
    EXPECT_EQ (w, expectedWidth);
    EXPECT_EQ (h, expectedHeight);
    EXPECT_FALSE (i.gui->can_resize (i.plugin));
    EXPECT_FALSE (i.gui->set_size (i.plugin, w + 10, h));
    EXPECT_TRUE (i.gui->set_size (i.plugin, w, h));

    const auto window = parent.asClapWindow();
    ASSERT_TRUE (i.gui->set_parent (i.plugin, &window));
    ASSERT_TRUE (i.gui->show (i.plugin));
    settle (i);
    EXPECT_EQ (parent.childCount(), 1u) << "the editor sits inside the host's window";
    ASSERT_TRUE (i.gui->hide (i.plugin));
    settle (i);
    i.gui->destroy (i.plugin);
    settle (i);
    EXPECT_EQ (parent.childCount(), 0u);
}

void openCloseTwentyTimes (HostOptions options, bool measureHeap)
{
    ParentWindow parent;
    ASSERT_NE (parent.display, nullptr) << "no X display";
    const int threadsBefore = threadCount();
    {
        Instance i (options);
        ASSERT_NE (i.gui, nullptr);
        EXPECT_TRUE (i.gui->is_api_supported (i.plugin, CLAP_WINDOW_API_X11, false));
        EXPECT_FALSE (i.gui->is_api_supported (i.plugin, CLAP_WINDOW_API_X11, true));
        EXPECT_FALSE (i.gui->is_api_supported (i.plugin, CLAP_WINDOW_API_WAYLAND, false));
        // Nothing is registered while the host creates the instance; the loop goes to the host on
        // the main-thread callback the instance asks for.
        EXPECT_TRUE (i.timers.empty());
        EXPECT_TRUE (i.fds.empty());
        EXPECT_EQ (i.callbackRequests, options.timerSupport ? 1 : 0);
        i.pump (10);
        EXPECT_EQ (i.timers.empty(), ! options.timerSupport);
        EXPECT_EQ (i.fds.empty(), ! options.fdSupport);

        // Caches of the framework and the editor fill in the first editors and release what goes
        // unused after a few seconds; the heap is compared once they have settled.
        openAndClose (i, parent, 511, 428);
        openAndClose (i, parent, 511, 428);
        if (measureHeap)
            i.pump (kCacheSettleMs);
        const int threadsOpen = threadCount();
        const size_t heapBefore = heapInUse();
        for (int n = 0; n < 20; ++n)
            openAndClose (i, parent, 511, 428);
        EXPECT_EQ (threadCount(), threadsOpen) << "no stray thread after twenty editors";
        if (measureHeap)
        {
            i.pump (kCacheSettleMs);
            const size_t heapAfter = heapInUse();
            // One editor holds about half a megabyte beyond the caches; twenty left behind would be ten.
            EXPECT_LT (heapAfter, heapBefore + 1024 * 1024) << "heap grew from " << heapBefore << " to " << heapAfter;
        }
    }
    EXPECT_EQ (threadCount(), threadsBefore) << "the plug-in's threads end with its last instance";
}
} // namespace

TEST (ClapEditor, OpensAndClosesTwentyTimesWithTheHostDrivingTheLoop)
{
    openCloseTwentyTimes ({ true, true }, true);
}

TEST (ClapEditor, OpensAndClosesTwentyTimesWithTheHostsTimerOnly)
{
    openCloseTwentyTimes ({ true, false }, false);
}

TEST (ClapEditor, OpensAndClosesTwentyTimesOnItsOwnMessageThread)
{
    openCloseTwentyTimes ({ false, false }, true);
}

// An editor created before the host's first main-thread callback hands the loop to the host itself
// (its window's messages need it); the callback that follows changes nothing.
TEST (ClapEditor, AnEditorBeforeTheFirstMainThreadCallbackHandsTheLoopToTheHost)
{
    ParentWindow parent;
    ASSERT_NE (parent.display, nullptr);
    Instance i ({ true, true });
    ASSERT_TRUE (i.timers.empty());
    ASSERT_TRUE (i.gui->create (i.plugin, CLAP_WINDOW_API_X11, false));
    EXPECT_EQ (i.timers.size(), 1u);
    EXPECT_FALSE (i.fds.empty());
    i.pump (50);
    EXPECT_EQ (i.timers.size(), 1u);
    i.gui->destroy (i.plugin);
}

TEST (ClapEditor, OpensAtTheScaleTheStateHolds)
{
    ParentWindow parent;
    ASSERT_NE (parent.display, nullptr);
    Reference reference;
    reference.processor.editorScale = 0.6f;
    Instance i ({ true, true });
    ASSERT_TRUE (i.load (reference.chunk()));
    openAndClose (i, parent, 681, 560);
    reference.processor.editorScale = 0.3375f;
    ASSERT_TRUE (i.load (reference.chunk()));
    openAndClose (i, parent, 383, 329);
}


TEST (ClapEditor, TheStripsSizeChoiceAsksTheHostToResize)
{
    ParentWindow parent;
    ASSERT_NE (parent.display, nullptr);
    Instance i ({ true, true });
    ASSERT_TRUE (i.gui->create (i.plugin, CLAP_WINDOW_API_X11, false));
    const auto window = parent.asClapWindow();
    ASSERT_TRUE (i.gui->set_parent (i.plugin, &window));
    ASSERT_TRUE (i.gui->show (i.plugin));
    i.pump (200);

    // A click on the strip's L button (at the medium size the strip spans the bottom 32 rows and
    // the size buttons S, M and L start 410 pixels in, 24 apart), sent to the editor's window.
    ::Window root = 0, parentOfParent = 0, *children = nullptr;
    unsigned count = 0;
    ASSERT_NE (::XQueryTree (parent.display, parent.window, &root, &parentOfParent, &children, &count), 0);
    ASSERT_EQ (count, 1u);
    const ::Window editorWindow = children[0];
    ::XFree (children);
    auto click = [&] (int x, int y) {
        for (const int type : { ButtonPress, ButtonRelease })
        {
            XEvent e {};
            e.xbutton.type = type;
            e.xbutton.display = parent.display;
            e.xbutton.window = editorWindow;
            e.xbutton.root = root;
            e.xbutton.x = x;
            e.xbutton.y = y;
            e.xbutton.button = Button1;
            e.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
            e.xbutton.same_screen = True;
            e.xbutton.time = CurrentTime;
            ::XSendEvent (parent.display, editorWindow, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
            ::XSync (parent.display, False);
            i.pump (100);
        }
    };

    // First the gain-mode switch (its middle at 105 by 385 panel units): an edit in the editor
    // reaches the host as a gesture and a value, collected by the flush it asks for.
    const int flushesBefore = i.flushRequests;
    click (47, 331);
    pumpUntil (i, [&] { return i.flushRequests > flushesBefore; });
    EXPECT_GT (i.flushRequests, flushesBefore);
    i.flush ({});
    const auto gainMode = kelvane::clap::paramIdFor ("gainMode");
    EXPECT_EQ (i.value (gainMode), 1.0);
    const auto sent = std::find_if (i.outputEvents.begin(), i.outputEvents.end(), [&] (const OutputEvent& e) {
        return e.type == CLAP_EVENT_PARAM_VALUE && e.id == gainMode && e.value == 1.0;
    });
    EXPECT_NE (sent, i.outputEvents.end()) << "the switch's new value was not sent to the host";

    click (468, 412);
    pumpUntil (i, [&] { return ! i.resizeRequests.empty(); });
    i.pump (100);

    ASSERT_FALSE (i.resizeRequests.empty()) << "no resize asked of the host";
    EXPECT_EQ (i.resizeRequests.back(), std::make_pair (681u, 560u));
    uint32_t w = 0, h = 0;
    ASSERT_TRUE (i.gui->get_size (i.plugin, &w, &h));
    EXPECT_EQ (w, 681u);
    EXPECT_EQ (h, 560u);
    i.gui->destroy (i.plugin);

    // The choice is the instance's: the state carries it.
    const auto saved = i.save();
    const std::string text (saved.begin(), saved.end());
    EXPECT_NE (text.find ("editorScale=\"0.6"), std::string::npos);
}
