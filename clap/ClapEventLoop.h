#pragma once
#include "clap/ClapAbiExtensions.h"
#include <clap/ext/timer-support.h>
#include "formats/PluginMessageThread.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <vector>

// Where JUCE's messages (timers, repaints, the window system's events) are dispatched for a
// plug-in instance. When the host offers timer support, JUCE's message loop runs on the host's
// main thread: the host's timer polls it and, where the host also offers file-descriptor support,
// JUCE's descriptors wake it at once. Otherwise, and until the loop is handed to the host, JUCE
// runs its own message thread, and calls that must happen on the message thread are handed to it.
//
// The loop is handed to the host only once the host knows the instance (attachToHost): not while
// it is being initialised, when a host may not yet have looked up the instance's timer and
// descriptor extensions and refuses registrations it cannot deliver.
namespace kelvane::clap
{
class ClapEventLoop
{
public:
    // On the host's main thread, during the instance's initialisation: looks up what the host
    // offers and registers nothing yet.
    explicit ClapEventLoop (const clap_host_t& host);
    // Unregisters whatever attachToHost registered.
    ~ClapEventLoop();

    // Whether the host offers the timer that attachToHost needs.
    bool canAttachToHost() const noexcept;
    // On the host's main thread, after the instance's initialisation (its first main-thread
    // callback, or the editor's creation): hands the loop to the host's timer and descriptors when
    // it offers them. Does nothing when already done or not offered.
    void attachToHost();

    bool drivenByHost() const noexcept { return timerId != CLAP_INVALID_ID; }

    // Runs `work` on the message thread and waits for it.
    void runOnMessageThread (const std::function<void()>& work);

    // The host's callbacks.
    void onTimer (clap_id id);
    void onFd (int fd);

    // JUCE's set of descriptors changed: the instance that registered them registers them anew.
    static void fdsChanged();

private:
    void attach();
    void detach();
    void registerFds();
    void unregisterFds();
    static void dispatchPending();
    static void handOverFds();

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::SharedResourcePointer<juce::detail::MessageThread> messageThread;
    const clap_host_t& host;
    const clap_host_timer_support_t* hostTimers = nullptr;
    const clap_host_posix_fd_support_t* hostFds = nullptr;
    clap_id timerId = CLAP_INVALID_ID;
    std::vector<int> fdsRegistered;
};
} // namespace kelvane::clap
