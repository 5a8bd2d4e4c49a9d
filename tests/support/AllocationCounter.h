#pragma once
#include <cstdint>

// Counts heap allocations and mutex locks made by one thread while a scope is open.
//
// The counting itself happens in hooks that replace the global allocation functions and
// pthread_mutex_lock; they are defined in the one test executable that needs them (the host
// suite), not here, so other executables keep the normal allocator. A plug-in loaded into that
// executable resolves its allocations to the same hooks, so its audio callback is counted too.
namespace kelvane::test::allocations
{
// True when the hooks are linked into this executable and active (they are left out of
// sanitizer builds, whose runtimes own the allocator).
bool hooksInstalled() noexcept;

// Called by the hooks.
void noteAllocation() noexcept;
void noteLock() noexcept;
void markHooksInstalled() noexcept;

// Counts what the calling thread allocates and locks between construction and destruction.
// Scopes do not nest.
class ThreadScope
{
public:
    ThreadScope() noexcept;
    ~ThreadScope();

    int64_t allocations() const noexcept;
    int64_t locks() const noexcept;

    ThreadScope (const ThreadScope&) = delete;
    ThreadScope& operator= (const ThreadScope&) = delete;
};
} // namespace kelvane::test::allocations
