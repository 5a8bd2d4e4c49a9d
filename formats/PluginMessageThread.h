#pragma once
#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD

// The message thread that serves a plug-in instance's messages on Linux when its host does not,
// for every format: the CLAP layer uses it directly, and the VST3 and LV2 wrappers of the framework
// compile it in place of the framework's own (formats/juce/... shadows the framework's header of
// the same name). It differs from the framework's in one thing: it never connects to the display.
// The framework's thread opened the X connection when it started, that is when the first instance
// was created, so an instance without an editor depended on a display: a host on a machine with
// none, or one whose display went away, lost the process with it. The framework opens the
// connection itself when the first window is made, which here is the editor's.
namespace juce::detail
{
// Implemented in the framework's Linux messaging code.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);

class MessageThread : public Thread
{
public:
    MessageThread() : Thread (SystemStats::getJUCEVersion() + ": Plugin Message Thread") { start(); }

    ~MessageThread() override
    {
        MessageManager::getInstance()->stopDispatchLoop();
        stop();
    }

    // Returns once the thread has taken over as the message thread.
    void start()
    {
        startThread (Priority::high);
        started.wait (10000);
    }

    void stop()
    {
        signalThreadShouldExit();
        stopThread (-1);
    }

    bool isRunning() const noexcept { return isThreadRunning(); }

    void run() override
    {
        MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        started.signal();

        while (! threadShouldExit())
            if (! dispatchNextMessageOnSystemQueue (true))
                Thread::sleep (1);
    }

private:
    WaitableEvent started;

    JUCE_DECLARE_NON_MOVEABLE (MessageThread)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MessageThread)
};

// A loop the host drives from its own thread, as the framework's wrappers expect it.
class HostDrivenEventLoop
{
public:
    HostDrivenEventLoop()
    {
        messageThread->stop();
        MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    }

    ~HostDrivenEventLoop() { messageThread->start(); }

    void processPendingEvents()
    {
        MessageManager::getInstance()->setCurrentThreadAsMessageThread();

        while (dispatchNextMessageOnSystemQueue (true))
        {
        }
    }

private:
    SharedResourcePointer<MessageThread> messageThread;
};
} // namespace juce::detail

#endif
