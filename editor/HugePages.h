#pragma once
#include <cstddef>
#include <cstdint>

#if defined(__linux__)
 #include <sys/mman.h>
#endif

// Asks the system to back a large buffer that is about to be written for the first time with huge
// pages, where it supports that on request (Linux). The strip pictures are tens of megabytes; in
// small pages their first writes cost thousands of page faults, which is most of the time spent
// writing them on some machines. Only whole huge pages inside the buffer are affected; elsewhere,
// or when the request is refused, nothing changes.
inline void adviseHugePages (void* data, std::size_t size) noexcept
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHugePage = 2u << 20;
    const auto begin = (reinterpret_cast<std::uintptr_t> (data) + kHugePage - 1) & ~(kHugePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t> (data) + size) & ~(kHugePage - 1);
    if (end > begin)
        madvise (reinterpret_cast<void*> (begin), end - begin, MADV_HUGEPAGE);
#else
    (void) data;
    (void) size;
#endif
}
