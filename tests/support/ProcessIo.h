#pragma once
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

// What this process has read so far: the bytes its read calls returned, from the kernel's own count
// (/proc/self/io), whichever file or thread they came from. Lets a test bound what an operation reads
// by counting bytes instead of timing it. Empty where the kernel does not keep the count.
namespace kelvane::test
{
inline std::optional<int64_t> bytesReadSoFar()
{
    std::ifstream io ("/proc/self/io");
    for (std::string key; io >> key;)
    {
        int64_t value = 0;
        if (! (io >> value))
            break;
        if (key == "rchar:")
            return value;
    }
    return std::nullopt;
}
} // namespace kelvane::test
