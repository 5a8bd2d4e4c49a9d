// No format may connect to a display before an editor exists: a host on a machine without one, or
// whose display goes away, must keep its plug-ins. Each case runs in a fresh process of its own
// (this program started again with --case), so that nothing an earlier case opened hides what the
// next one does. The case stands a display of its own in for the real one: a socket at the place
// the X libraries look for display N (the abstract name, which they try first) that counts the
// connections made to it and hangs up on each. It then loads one format's plug-in, makes an
// instance, runs audio through it, saves and restores its state and destroys it, with the
// display variable pointing at that socket, or unset (the framework then tries display 0).
#include "clap/ClapTestHost.h"
#include "lv2host/Lv2Host.h"
#include "tools/render/HostedPlugin.h"
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
constexpr int kNotRun = 77;

// A display that counts connections and refuses every one by hanging up.
class CountingDisplay
{
public:
    bool listen (int number)
    {
        listener = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const auto name = "/tmp/.X11-unix/X" + std::to_string (number);
        std::memcpy (address.sun_path + 1, name.data(), name.size()); // abstract: leading zero byte
        const auto length = (socklen_t) (offsetof (sockaddr_un, sun_path) + 1 + name.size());
        if (listener < 0 || ::bind (listener, reinterpret_cast<sockaddr*> (&address), length) != 0 || ::listen (listener, 16) != 0)
            return false;
        thread = std::thread ([this] {
            while (! stopping)
            {
                pollfd p { listener, POLLIN, 0 };
                if (::poll (&p, 1, 20) > 0 && (p.revents & POLLIN) != 0)
                {
                    const int connection = ::accept (listener, nullptr, nullptr);
                    if (connection >= 0)
                    {
                        ++connections;
                        ::close (connection);
                    }
                }
            }
        });
        return true;
    }

    int stop()
    {
        stopping = true;
        if (thread.joinable())
            thread.join();
        if (listener >= 0)
            ::close (listener);
        return connections;
    }

private:
    int listener = -1;
    std::atomic<bool> stopping { false };
    std::atomic<int> connections { 0 };
    std::thread thread;
};

std::vector<float> sine (int numSamples)
{
    std::vector<float> s ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        s[(size_t) i] = 0.25f * std::sin (0.05f * (float) i);
    return s;
}

bool exerciseClap (std::string& error)
{
    // A host that drives the plug-in's message loop (its main-thread callback, timers and
    // descriptors), as the hosts that lost their process did.
    kelvane::claptest::Instance instance ({ true, true, false });
    if (instance.plugin == nullptr)
    {
        error = "the CLAP instance was not created: " + kelvane::claptest::Bundle::get().error;
        return false;
    }
    instance.pump (50);
    if (! instance.activate (48000.0, 256))
    {
        error = "the CLAP instance did not activate";
        return false;
    }
    auto left = sine (256), right = sine (256);
    float* channels[2] = { left.data(), right.data() };
    for (int block = 0; block < 20; ++block)
        instance.process (channels, 256);
    instance.deactivate();
    const auto saved = instance.save();
    if (! instance.load (saved))
    {
        error = "the CLAP state did not restore";
        return false;
    }
    instance.pump (50);
    return true;
}

bool exerciseVst3 (std::string& error)
{
    juce::ScopedJuceInitialiser_GUI framework;
    auto loaded = kelvane::hosting::loadVst3 (juce::File (KELVANE_TEST_VST3_BUNDLE), 48000.0, 256);
    if (loaded.instance == nullptr)
    {
        error = "the VST3 instance was not created: " + loaded.error.toStdString();
        return false;
    }
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    for (int block = 0; block < 20; ++block)
    {
        const auto s = sine (256);
        buffer.copyFrom (0, 0, s.data(), 256);
        buffer.copyFrom (1, 0, s.data(), 256);
        loaded.instance->processBlock (buffer, midi);
    }
    juce::MemoryBlock state;
    loaded.instance->getStateInformation (state);
    loaded.instance->setStateInformation (state.getData(), (int) state.getSize());
    loaded.instance.reset();
    return true;
}

bool exerciseLv2 (std::string& error)
{
    auto plugin = kelvane::lv2host::Lv2Plugin::load (KELVANE_TEST_LV2_BUNDLE, KELVANE_TEST_LV2_URI, 48000.0, 256, error);
    if (plugin == nullptr)
        return false;
    auto in = sine (256);
    std::vector<float> outL (256), outR (256);
    for (int block = 0; block < 20; ++block)
        plugin->process (in.data(), in.data(), outL.data(), outR.data(), 256);
    const auto saved = plugin->saveState();
    if (saved.empty() || ! plugin->restoreState (saved))
    {
        error = "the LV2 state did not save and restore";
        return false;
    }
    plugin.reset();
    return true;
}

// One case in this process: 0 when no connection was made, 1 when one was, kNotRun when the
// stand-in display could not be set up.
int runCase (const std::string& format, bool displayUnset)
{
    CountingDisplay display;
    int number = 0;
    if (displayUnset)
    {
        if (! display.listen (0))
            return kNotRun; // a real display 0 is there: this case cannot tell its connections apart
        ::unsetenv ("DISPLAY");
    }
    else
    {
        for (number = 4242; number < 4342 && ! display.listen (number); ++number)
        {
        }
        if (number == 4342)
            return kNotRun;
        ::setenv ("DISPLAY", (":" + std::to_string (number)).c_str(), 1);
    }

    std::string error;
    bool exercised = false;
    if (format == "clap")
        exercised = exerciseClap (error);
    else if (format == "vst3")
        exercised = exerciseVst3 (error);
    else if (format == "lv2")
        exercised = exerciseLv2 (error);
    else
        error = "unknown format " + format;

    const int connections = display.stop();
    if (! exercised)
    {
        std::printf ("  %s: %s\n", format.c_str(), error.c_str());
        return 2;
    }
    if (connections > 0)
    {
        std::printf ("  %s: %d connection(s) to the display without an editor\n", format.c_str(), connections);
        return 1;
    }
    return 0;
}

int runInChild (const char* self, const std::string& format, const char* display)
{
    std::vector<std::string> args { self, "--case", format, display };
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);
    pid_t pid = 0;
    if (::posix_spawn (&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0)
        return 2;
    int status = 0;
    if (::waitpid (pid, &status, 0) != pid || ! WIFEXITED (status))
        return 2;
    return WEXITSTATUS (status);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc == 4 && std::strcmp (argv[1], "--case") == 0)
    {
        const int result = runCase (argv[2], std::strcmp (argv[3], "unset") == 0);
        std::fflush (stdout);
        // Whatever the formats left running is not this check's concern: leave at once.
        std::_Exit (result);
    }

    int failures = 0, run = 0;
    for (const char* format : { "clap", "vst3", "lv2" })
        for (const char* display : { "stand-in", "unset" })
        {
            const int result = runInChild (argv[0], format, display);
            const char* verdict = result == 0 ? "no connection" : result == kNotRun ? "not run" : "FAILED";
            std::printf ("%-5s display %-9s %s\n", format, display, verdict);
            if (result != kNotRun)
                ++run;
            if (result != 0 && result != kNotRun)
                ++failures;
        }
    std::printf ("%d of %d cases failed\n", failures, run);
    return failures == 0 && run > 0 ? 0 : 1;
}
