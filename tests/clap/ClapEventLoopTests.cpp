// The plug-in's message loop and the host's timers and descriptors. Strict hosts refuse a timer or
// descriptor registered before they have looked up the plug-in's extensions, that is during init:
// the instance asks for a main-thread callback instead and hands its loop to the host there, and
// every registration is undone when the instance goes (the strict test host fails on either).
#include "ClapTestSupport.h"
#include <memory>

using namespace kelvane::claptest;

TEST (ClapEventLoop, RegistersWithTheHostOnlyAfterInit)
{
    for (const auto options : { HostOptions { true, true }, HostOptions { true, false } })
    {
        SCOPED_TRACE (options.fdSupport ? "timer and descriptors" : "timer only");
        Instance i (options);
        ASSERT_NE (i.plugin, nullptr);
        EXPECT_TRUE (i.timers.empty());
        EXPECT_TRUE (i.fds.empty());
        EXPECT_EQ (i.callbackRequests, 1);

        i.pump (10);
        EXPECT_EQ (i.timers.size(), 1u);
        EXPECT_EQ (i.fds.empty(), ! options.fdSupport);
        EXPECT_FALSE (i.save().empty());

        // Further callbacks change nothing.
        i.plugin->on_main_thread (i.plugin);
        EXPECT_EQ (i.timers.size(), 1u);
    }

    Instance withoutTimers;
    EXPECT_EQ (withoutTimers.callbackRequests, 0);
    withoutTimers.pump (10);
    EXPECT_TRUE (withoutTimers.timers.empty());
}

// The framework's descriptors belong to the process: one instance at a time registers them with
// its host, and hands them on to another when it goes.
TEST (ClapEventLoop, TheDescriptorsMoveToTheNextInstanceWhenTheirOwnerGoes)
{
    auto first = std::make_unique<Instance> (HostOptions { true, true });
    Instance second ({ true, true });
    first->pump (10);
    second.pump (10);
    EXPECT_FALSE (first->fds.empty());
    EXPECT_TRUE (second.fds.empty());

    first.reset();
    EXPECT_FALSE (second.fds.empty());
    EXPECT_EQ (second.timers.size(), 1u);
}
