#include "support/AllocationCounter.h"
#include <atomic>
#include <cstdio>

#if defined(__GLIBC__)
 #include <cxxabi.h>
 #include <cstdlib>
 #include <dlfcn.h>
 #include <execinfo.h>
 #define KELVANE_ALLOCATION_STACKS 1
#else
 #define KELVANE_ALLOCATION_STACKS 0
#endif

namespace kelvane::test::allocations
{
namespace
{
std::atomic<bool> installed { false };

// The stacks of the first allocations a scope counts, in storage that exists before the scope
// opens: the hooks run inside malloc, so nothing here may allocate or lock.
constexpr int kRecordedStacks = 4, kFramesPerStack = 48;

struct Stack
{
    int frames = 0;
    void* pcs[kFramesPerStack] {};
};

// Plain thread-locals of the executable (static TLS, there from the thread's start).
thread_local bool armed = false;
thread_local bool recording = false; // inside the unwinder: its own work is not counted
thread_local int64_t allocationCount = 0;
thread_local int64_t lockCount = 0;
thread_local int recordedStacks = 0;
thread_local Stack stacks[kRecordedStacks];

void recordStack() noexcept
{
#if KELVANE_ALLOCATION_STACKS
    if (recordedStacks >= kRecordedStacks)
        return;
    recording = true;
    auto& stack = stacks[recordedStacks++];
    stack.frames = backtrace (stack.pcs, kFramesPerStack);
    recording = false;
#endif
}
} // namespace

bool hooksInstalled() noexcept { return installed.load(); }
void markHooksInstalled() noexcept { installed.store (true); }

void noteAllocation() noexcept
{
    if (armed && ! recording)
    {
        ++allocationCount;
        recordStack();
    }
}

void noteLock() noexcept
{
    if (armed && ! recording)
        ++lockCount;
}

ThreadScope::ThreadScope() noexcept
{
#if KELVANE_ALLOCATION_STACKS
    // The first unwind of a process loads the unwinder's library, which allocates: done here,
    // before counting starts.
    void* warmUp[2];
    backtrace (warmUp, 2);
#endif
    allocationCount = 0;
    lockCount = 0;
    recordedStacks = 0;
    armed = true;
}

ThreadScope::~ThreadScope() { armed = false; }

int64_t ThreadScope::allocations() const noexcept { return allocationCount; }
int64_t ThreadScope::locks() const noexcept { return lockCount; }

std::string recordedAllocationStacks()
{
    std::string text;
#if KELVANE_ALLOCATION_STACKS
    for (int s = 0; s < recordedStacks; ++s)
    {
        text += "allocation " + std::to_string (s + 1) + ":\n";
        // The recorder's own frames come first, then the hook and the code that allocated.
        for (int f = 0; f < stacks[s].frames; ++f)
        {
            // A return address points after its call: one byte back lies inside the call.
            const auto* pc = static_cast<const char*> (stacks[s].pcs[f]) - 1;
            Dl_info info {};
            char line[512];
            if (dladdr (pc, &info) == 0 || info.dli_fname == nullptr)
            {
                std::snprintf (line, sizeof (line), "  #%-2d %p\n", f, static_cast<const void*> (pc));
                text += line;
                continue;
            }
            std::string function = "?";
            if (info.dli_sname != nullptr)
            {
                int status = 0;
                char* demangled = abi::__cxa_demangle (info.dli_sname, nullptr, nullptr, &status);
                function = status == 0 && demangled != nullptr ? demangled : info.dli_sname;
                std::free (demangled);
            }
            std::snprintf (line, sizeof (line), "  #%-2d %s+0x%lx ", f, info.dli_fname,
                           static_cast<unsigned long> (pc - static_cast<const char*> (info.dli_fbase)));
            text += line + function.substr (0, 300) + "\n";
        }
    }
#endif
    return text;
}
} // namespace kelvane::test::allocations
