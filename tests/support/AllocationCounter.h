#pragma once
#include <cstdint>
#include <string>

// Counts heap allocations and mutex locks made by one thread while a scope is open, and keeps the
// call stacks of the first allocations it counts, so a failing check can say where they came from.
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

// The call stacks of the first allocations the calling thread's last scope counted, one frame a
// line ("module+0xoffset function"; `addr2line -f -C -e module offset` names a frame the dynamic
// symbol table leaves out), empty when it counted none. The stacks are taken inside the hook into
// a buffer of fixed size; this call formats them, so it allocates: call it once the scope is closed.
std::string recordedAllocationStacks();
} // namespace kelvane::test::allocations
