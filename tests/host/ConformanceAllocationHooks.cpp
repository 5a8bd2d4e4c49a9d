// Replaces the process's allocation entry points and pthread_mutex_lock with versions that count
// calls on threads that opted in (support/AllocationCounter.h) and forward to the C library.
// A VST3 bundle loaded into this executable binds to these definitions, so the plug-in's own
// allocations and locks are seen as well.
//
// Sanitizer runtimes replace the same functions; in those builds the hooks are left out and the
// allocation tests skip.
#include "support/AllocationCounter.h"

#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  // Any of the three sanitizer features marks the build as sanitized, and that leaves out every
  // hook below.
  #define KELVANE_SANITIZED_BUILD 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 // GCC reports sanitizers through these predefined macros rather than through __has_feature;
 // either route sets the same flag.
 #define KELVANE_SANITIZED_BUILD 1
#endif

#if defined(__linux__) && defined(__GLIBC__) && ! defined(KELVANE_SANITIZED_BUILD)
#include <cstddef>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

extern "C"
{
// The C library's own allocators, declared by hand: the hooks forward to these and not to malloc,
// which in this file is the hook itself and would recurse.
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);
}

namespace allocations = kelvane::test::allocations;

namespace
{
using MutexLockFunction = int (*) (pthread_mutex_t*);

// Resolved before main, while the process is still single-threaded.
MutexLockFunction realMutexLock = nullptr;

// A global whose constructor runs during static initialisation, before main starts.
struct HookInstaller
{
    HookInstaller()
    {
        // RTLD_NEXT skips this executable's definition, the hook below, and finds the next one,
        // the C library's.
        realMutexLock = reinterpret_cast<MutexLockFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
        allocations::markHooksInstalled();
    }
} installer;

// A size of 0 is raised to 1 so that operator new returns a distinct non-null pointer; a null
// result from the C library becomes std::bad_alloc.
void* allocateOrThrow (size_t size)
{
    allocations::noteAllocation();
    if (auto* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAlignedOrThrow (size_t size, std::align_val_t alignment)
{
    allocations::noteAllocation();
    // The C library's memalign takes the alignment first and the size second.
    if (auto* p = __libc_memalign ((size_t) alignment, size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

extern "C"
{
void* malloc (size_t size)
{
    allocations::noteAllocation();
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    allocations::noteAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* pointer, size_t size)
{
    // Counted on every call, including calls that shrink the block.
    allocations::noteAllocation();
    return __libc_realloc (pointer, size);
}

// Releasing memory is not counted; only allocations and lock acquisitions are.
void free (void* pointer) { __libc_free (pointer); }

int posix_memalign (void** result, size_t alignment, size_t size)
{
    allocations::noteAllocation();
    if (auto* p = __libc_memalign (alignment, size))
    {
        *result = p;
        return 0;
    }
    return 12; // ENOMEM
}

// Static constructors in other translation units may lock before the installer has run, so the
// real function can still be unresolved on the first calls.
int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    allocations::noteLock();
    // Resolved lazily in that case, with the same RTLD_NEXT lookup as the installer.
    if (realMutexLock == nullptr)
        realMutexLock = reinterpret_cast<MutexLockFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    return realMutexLock (mutex);
}
}

void* operator new (size_t size) { return allocateOrThrow (size); }
void* operator new[] (size_t size) { return allocateOrThrow (size); }
// The nothrow forms count the call too, but hand back null on failure instead of throwing.
void* operator new (size_t size, const std::nothrow_t&) noexcept
{
    allocations::noteAllocation();
    return __libc_malloc (size == 0 ? 1 : size);
}
void* operator new[] (size_t size, const std::nothrow_t&) noexcept
{
    allocations::noteAllocation();
    return __libc_malloc (size == 0 ? 1 : size);
}
void* operator new (size_t size, std::align_val_t alignment) { return allocateAlignedOrThrow (size, alignment); }
void* operator new[] (size_t size, std::align_val_t alignment) { return allocateAlignedOrThrow (size, alignment); }

// Every form goes to the same free, whatever size or alignment it is given, because each new above
// takes its memory from __libc_malloc or __libc_memalign.
void operator delete (void* p) noexcept { __libc_free (p); }
void operator delete[] (void* p) noexcept { __libc_free (p); }
void operator delete (void* p, size_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, size_t) noexcept { __libc_free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { __libc_free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { __libc_free (p); }
void operator delete (void* p, std::align_val_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { __libc_free (p); }
void operator delete (void* p, size_t, std::align_val_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept { __libc_free (p); }
#endif
