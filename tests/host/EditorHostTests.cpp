// The built VST3 bundle's editor opened the way a host opens it (JUCE's VST3 hosting, embedded in
// a desktop window on the X display), resized with the size buttons of its own strip by real
// pointer clicks, and closed.

#include "ConformanceSupport.h"
#include "qn/BottomStrip.h"
#include "qn/QnTestHelpers.h"

#include <dlfcn.h>

namespace
{
// Real pointer clicks through the X test extension, as a user's mouse makes them.
class PointerClicks
{
public:
    PointerClicks()
    {
        x11 = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL);
        xtst = ::dlopen ("libXtst.so.6", RTLD_LAZY);

        if (x11 == nullptr || xtst == nullptr)
            return;

        openDisplay = reinterpret_cast<OpenDisplay> (::dlsym (x11, "XOpenDisplay"));
        closeDisplay = reinterpret_cast<CloseDisplay> (::dlsym (x11, "XCloseDisplay"));
        flush = reinterpret_cast<CloseDisplay> (::dlsym (x11, "XFlush"));
        motion = reinterpret_cast<FakeMotion> (::dlsym (xtst, "XTestFakeMotionEvent"));
        button = reinterpret_cast<FakeButton> (::dlsym (xtst, "XTestFakeButtonEvent"));

        if (openDisplay != nullptr && closeDisplay != nullptr && flush != nullptr && motion != nullptr && button != nullptr)
            display = openDisplay (nullptr);
    }

    ~PointerClicks()
    {
        if (display != nullptr)
            closeDisplay (display);
        if (xtst != nullptr)
            ::dlclose (xtst);
    }

    bool available() const { return display != nullptr; }

    void clickAt (juce::Point<int> screenPosition)
    {
        motion (display, -1, screenPosition.x, screenPosition.y, 0);
        flush (display);
        qntest::pumpMessages (60);
        button (display, 1, 1, 0);
        flush (display);
        qntest::pumpMessages (30);
        button (display, 1, 0, 0);
        flush (display);
    }

private:
    using OpenDisplay = void* (*) (const char*);
    using CloseDisplay = int (*) (void*);
    using FakeMotion = int (*) (void*, int, int, int, unsigned long);
    using FakeButton = int (*) (void*, unsigned int, int, unsigned long);

    void* x11 = nullptr;
    void* xtst = nullptr;
    void* display = nullptr;
    OpenDisplay openDisplay = nullptr;
    CloseDisplay closeDisplay = nullptr;
    CloseDisplay flush = nullptr;
    FakeMotion motion = nullptr;
    FakeButton button = nullptr;
};

// Where a size button of the plug-in's strip is for a window size, from the strip's own layout.
juce::Point<int> sizeButtonCentre (int windowWidth, int windowHeight, float scale)
{
    qn::BottomStrip strip;
    strip.setSize (windowWidth, 32);
    const auto& zones = strip.getZones();
    const auto hit = scale < 0.4f ? zones.sHit : (scale < 0.5f ? zones.mHit : zones.lHit);
    return { hit.getCentreX(), windowHeight - 32 + hit.getCentreY() };
}

float storedEditorScale (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    const auto chunk = kelvane::hosting::unwrapComponentState (state);
    auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
    return xml != nullptr ? (float) xml->getDoubleAttribute ("editorScale", -1.0) : -1.0f;
}
} // namespace

TEST (HostedEditor, OpensResizesWithItsSizeButtonsAndCloses)
{
    QN_REQUIRE_DISPLAY();
    PointerClicks pointer;
    if (! pointer.available())
        GTEST_SKIP() << "needs the X test extension";

    auto plugin = kelvane::conformance::loadBundle();
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->hasEditor());

    std::unique_ptr<juce::AudioProcessorEditor> window (plugin->createEditorIfNeeded());
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getWidth(), 511);
    EXPECT_EQ (window->getHeight(), 428);
    EXPECT_FALSE (window->isResizable());

    // Away from the top-left corner, where other tests on the same display put their windows.
    window->setTopLeftPosition (580, 440);
    window->addToDesktop (0);
    window->setVisible (true);
    qntest::pumpMessages (500);
    ASSERT_NE (window->getPeer(), nullptr);

    const struct
    {
        float scale;
        int width, height;
    } steps[] = { { 0.6f, 681, 560 }, { 0.3375f, 383, 329 }, { 0.45f, 511, 428 }, { 0.6f, 681, 560 } };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.scale);
        const auto target = sizeButtonCentre (window->getWidth(), window->getHeight(), step.scale);
        window->toFront (false);
        pointer.clickAt (window->localPointToGlobal (target));
        qntest::pumpMessagesUntil ([&] { return window->getWidth() == step.width && window->getHeight() == step.height; },
                                   5000);

        EXPECT_EQ (window->getWidth(), step.width);
        EXPECT_EQ (window->getHeight(), step.height);
        EXPECT_FLOAT_EQ (storedEditorScale (*plugin), step.scale);
    }

    // Closing: the host deletes the window, which detaches the plug-in's view and its editor.
    window->removeFromDesktop();
    window.reset();
    qntest::pumpMessages (200);
    EXPECT_EQ (plugin->getActiveEditor(), nullptr);

    // The plug-in goes on working and reopens at the size it was left at.
    window.reset (plugin->createEditorIfNeeded());
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getWidth(), 681);
    EXPECT_EQ (window->getHeight(), 560);
    window.reset();
    plugin.reset();
    qntest::pumpMessages (100);
}
