#include "clap/ClapEventLoop.h"
#include <juce_events/native/juce_EventLoopInternal_linux.h>
#include <algorithm>

namespace kelvane::clap
{
namespace
{
// The instances whose hosts drive JUCE's loop, in the order they attached. All of them live on
// the host's main thread, which is then JUCE's message thread. JUCE's file descriptors are the
// process's, so one instance at a time (the first that can) registers them with its host.
std::vector<ClapEventLoop*> attachedLoops;
ClapEventLoop* fdOwner = nullptr;

constexpr uint32_t kTimerPeriodMs = 10;
// Messages dispatched per host callback at most, so a stream of repaints never holds the host.
constexpr int kMaxMessagesPerCallback = 256;

struct FdListener final : juce::LinuxEventLoopInternal::Listener
{
    void fdCallbacksChanged() override { ClapEventLoop::fdsChanged(); }
};
FdListener* fdListener = nullptr;
} // namespace

void ClapEventLoop::fdsChanged()
{
    if (fdOwner != nullptr)
    {
        fdOwner->unregisterFds();
        fdOwner->registerFds();
    }
}

ClapEventLoop::ClapEventLoop (const clap_host_t& h) : host (h)
{
    if (host.get_extension != nullptr)
    {
        hostTimers = static_cast<const clap_host_timer_support_t*> (host.get_extension (&host, CLAP_EXT_TIMER_SUPPORT));
        hostFds = static_cast<const clap_host_posix_fd_support_t*> (host.get_extension (&host, CLAP_EXT_POSIX_FD_SUPPORT));
    }
}

bool ClapEventLoop::canAttachToHost() const noexcept
{
    return hostTimers != nullptr && hostTimers->register_timer != nullptr && hostTimers->unregister_timer != nullptr;
}

void ClapEventLoop::attachToHost()
{
    if (canAttachToHost() && ! drivenByHost())
        attach();
}

ClapEventLoop::~ClapEventLoop()
{
    if (drivenByHost())
        detach();
}

void ClapEventLoop::attach()
{
    clap_id id = CLAP_INVALID_ID;
    if (! hostTimers->register_timer (&host, kTimerPeriodMs, &id) || id == CLAP_INVALID_ID)
        return;
    timerId = id;

    if (attachedLoops.empty())
    {
        // JUCE's own thread gives way to the host's main thread, this one.
        messageThread->stop();
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        fdListener = new FdListener();
        juce::LinuxEventLoopInternal::registerLinuxEventLoopListener (*fdListener);
    }
    attachedLoops.push_back (this);
    handOverFds();
}

void ClapEventLoop::detach()
{
    hostTimers->unregister_timer (&host, timerId);
    timerId = CLAP_INVALID_ID;

    attachedLoops.erase (std::remove (attachedLoops.begin(), attachedLoops.end(), this), attachedLoops.end());
    if (fdOwner == this)
    {
        unregisterFds();
        fdOwner = nullptr;
        handOverFds();
    }

    if (attachedLoops.empty())
    {
        juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener (*fdListener);
        delete fdListener;
        fdListener = nullptr;
        // Whatever instances remain are served by JUCE's own thread again.
        messageThread->start();
    }
}

void ClapEventLoop::handOverFds()
{
    if (fdOwner != nullptr)
        return;
    for (auto* loop : attachedLoops)
        if (loop->hostFds != nullptr && loop->hostFds->register_fd != nullptr && loop->hostFds->unregister_fd != nullptr)
        {
            fdOwner = loop;
            loop->registerFds();
            return;
        }
}

void ClapEventLoop::registerFds()
{
    for (const int fd : juce::LinuxEventLoopInternal::getRegisteredFds())
        if (hostFds->register_fd (&host, fd, CLAP_POSIX_FD_READ))
            fdsRegistered.push_back (fd);
}

void ClapEventLoop::unregisterFds()
{
    for (const int fd : fdsRegistered)
        hostFds->unregister_fd (&host, fd);
    fdsRegistered.clear();
}

void ClapEventLoop::dispatchPending()
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    for (int i = 0; i < kMaxMessagesPerCallback; ++i)
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            return;
}

void ClapEventLoop::onTimer (clap_id id)
{
    if (id == timerId)
        dispatchPending();
}

void ClapEventLoop::onFd (int fd)
{
    if (std::find (fdsRegistered.begin(), fdsRegistered.end(), fd) == fdsRegistered.end())
        return;
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
    dispatchPending();
}

void ClapEventLoop::runOnMessageThread (const std::function<void()>& work)
{
    auto* manager = juce::MessageManager::getInstance();
    if (manager->isThisTheMessageThread())
    {
        work();
        return;
    }
    manager->callFunctionOnMessageThread (
        [] (void* context) -> void* {
            (*static_cast<const std::function<void()>*> (context))();
            return nullptr;
        },
        const_cast<std::function<void()>*> (&work));
}
} // namespace kelvane::clap
