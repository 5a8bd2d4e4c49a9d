#include "support/AllocationCounter.h"
#include <atomic>

namespace kelvane::test::allocations
{
namespace
{
std::atomic<bool> installed { false };

// Plain thread-locals: the hooks run inside malloc, so nothing here may allocate or lock.
thread_local bool armed = false;
thread_local int64_t allocationCount = 0;
thread_local int64_t lockCount = 0;
} // namespace

bool hooksInstalled() noexcept { return installed.load(); }
void markHooksInstalled() noexcept { installed.store (true); }

void noteAllocation() noexcept
{
    if (armed)
        ++allocationCount;
}

void noteLock() noexcept
{
    if (armed)
        ++lockCount;
}

ThreadScope::ThreadScope() noexcept
{
    allocationCount = 0;
    lockCount = 0;
    armed = true;
}

ThreadScope::~ThreadScope() { armed = false; }

int64_t ThreadScope::allocations() const noexcept { return allocationCount; }
int64_t ThreadScope::locks() const noexcept { return lockCount; }
} // namespace kelvane::test::allocations
