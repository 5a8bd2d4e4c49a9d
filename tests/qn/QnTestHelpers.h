#pragma once

// Helpers shared by the strip kit's tests: synthetic mouse events, message pumping, snapshot
// pixels and PNG artefacts.

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdlib>
#include <dlfcn.h>
#include <functional>

namespace qntest
{

// Xlib's default error handler ends the process. JUCE replaces it only in stand-alone apps, and
// on a bare virtual display (no window manager, so some window-manager atoms do not exist) JUCE's
// window set-up triggers harmless BadAtom errors. Tests ignore X errors as a plug-in host would.
inline void makeXErrorsNonFatal()
{
    static const bool done = []
    {
        if (void* x11 = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL))
        {
            using Handler = int (*) (void*, void*);
            using SetHandler = Handler (*) (Handler);

            if (auto setHandler = reinterpret_cast<SetHandler> (::dlsym (x11, "XSetErrorHandler")))
                setHandler ([] (void*, void*) { return 0; });
        }

        return true;
    }();

    juce::ignoreUnused (done);
}

// Menus and desktop windows need an X display (the test script runs the suite under xvfb-run).
inline bool hasDisplay()
{
    const char* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != 0;
}

#define QN_REQUIRE_DISPLAY()                                  \
    if (! qntest::hasDisplay())                               \
        GTEST_SKIP() << "needs an X display (run under xvfb-run)"; \
    qntest::makeXErrorsNonFatal()

inline juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<int> position)
{
    const auto p = position.toFloat();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys(),
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now, p, now, 1, false);
}

// Runs the message loop until `done` holds or the time is up (asynchronous calls, menu results).
inline void pumpMessagesUntil (const std::function<bool()>& done, int timeoutMs = 1000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! done() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
}

inline void pumpMessages (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

inline juce::Image snapshot (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f).convertedToFormat (juce::Image::ARGB);
}

inline juce::Colour pixel (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y);
}

inline int colourDistance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
}

// Number of pixels in `area` within `tolerance` (sum of channel differences) of `colour`.
inline int countPixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 24)
{
    int count = 0;
    area = area.getIntersection (image.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (colourDistance (image.getPixelAt (x, y), colour) <= tolerance)
                ++count;

    return count;
}

// Number of pixels in `area` that lie on the blend from `base` toward `colour` with at least
// `minCoverage` of the colour: anti-aliased text in that colour over that base, not some other hue.
inline int countPixelsToward (const juce::Image& image, juce::Rectangle<int> area, juce::Colour base, juce::Colour colour,
                              float minCoverage = 0.5f, float tolerance = 14.0f)
{
    const float dr = (float) colour.getRed() - base.getRed();
    const float dg = (float) colour.getGreen() - base.getGreen();
    const float db = (float) colour.getBlue() - base.getBlue();
    const float lengthSquared = dr * dr + dg * dg + db * db;
    int count = 0;
    area = area.getIntersection (image.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            const float pr = (float) p.getRed() - base.getRed();
            const float pg = (float) p.getGreen() - base.getGreen();
            const float pb = (float) p.getBlue() - base.getBlue();
            const float t = (pr * dr + pg * dg + pb * db) / lengthSquared;
            const float er = pr - t * dr, eg = pg - t * dg, eb = pb - t * db;

            if (t >= minCoverage && std::sqrt (er * er + eg * eg + eb * eb) <= tolerance)
                ++count;
        }
    }

    return count;
}

// The image drawn over an opaque background, for pictures of components that leave it transparent.
inline juce::Image overBackground (const juce::Image& image, juce::Colour background)
{
    juce::Image result (juce::Image::ARGB, image.getWidth(), image.getHeight(), true);
    juce::Graphics g (result);
    g.fillAll (background);
    g.drawImageAt (image, 0, 0);
    return result;
}

// Number of pixels in `area` that differ from `background` at all.
inline int countPixelsOtherThan (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
{
    return area.getWidth() * area.getHeight() - countPixelsNear (image, area, background, 0);
}

inline juce::File artefactsFolder()
{
    auto folder = juce::File (KELVANE_TEST_ARTEFACTS_DIR).getChildFile ("qn");
    folder.createDirectory();
    return folder;
}

inline void saveArtefact (const juce::Image& image, const juce::String& fileName)
{
    auto file = artefactsFolder().getChildFile (fileName);
    file.deleteFile();
    juce::FileOutputStream out (file);

    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
}

// Sets an environment variable for one scope and restores the previous state afterwards.
class ScopedEnvironmentVariable
{
public:
    ScopedEnvironmentVariable (const char* nameToSet, const char* value) : name (nameToSet)
    {
        if (const char* old = std::getenv (name))
        {
            hadValue = true;
            previous = old;
        }

        if (value != nullptr)
            ::setenv (name, value, 1);
        else
            ::unsetenv (name);
    }

    ~ScopedEnvironmentVariable()
    {
        if (hadValue)
            ::setenv (name, previous.toRawUTF8(), 1);
        else
            ::unsetenv (name);
    }

private:
    const char* name;
    bool hadValue = false;
    juce::String previous;
};

} // namespace qntest
