#pragma once
#include <system_error>
#include <thread>

// Runs `helperWork` on a second thread while this thread runs `ownWork`, and returns when both are
// done. For the picture work done while an editor opens, where the wait is felt; when no thread
// can be started, both run here one after the other.
template <typename HelperWork, typename OwnWork>
void runAlongside (HelperWork&& helperWork, OwnWork&& ownWork)
{
    std::thread helper;
    try
    {
        helper = std::thread (helperWork);
    }
    catch (const std::system_error&)
    {
        helperWork();
    }
    ownWork();
    if (helper.joinable())
        helper.join();
}
