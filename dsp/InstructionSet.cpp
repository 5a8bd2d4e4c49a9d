/*
 * Decides which build of the processing code this machine can run, and which one to dispatch, with
 * the KELVANE_ISA environment variable able to narrow the choice. On x86 with GCC or Clang, detect
 * reads CPUID feature bits and the XCR0 register state; elsewhere the answer is fixed at compile
 * time. chooseInstructionSet keeps a requested build only when runsOn accepts it against the
 * supported one, so the dispatched build never exceeds what the hardware runs.
 */
#include "dsp/InstructionSet.h"
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
 #include <cpuid.h>
 #define KELVANE_X86_DETECTION 1
#else
 #define KELVANE_X86_DETECTION 0
#endif

namespace kelvane::dsp
{
namespace
{
#if KELVANE_X86_DETECTION
// The register state the operating system saves on a context switch (XCR0).
uint64_t enabledRegisterState() noexcept
{
    uint32_t low = 0, high = 0;
    // With ecx = 0 this reads XCR0; detect calls it only after CPUID has reported OSXSAVE, the
    // flag that makes the instruction usable.
    __asm__ volatile("xgetbv"
                     : "=a"(low), "=d"(high)
                     : "c"(0));
    return (static_cast<uint64_t> (high) << 32) | low;
}

InstructionSet detect() noexcept
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid (1, &a, &b, &c, &d) == 0)
        return InstructionSet::baseline;
    const bool osxsave = (c & (1u << 27)) != 0, avx = (c & (1u << 28)) != 0, fma = (c & (1u << 12)) != 0;
    if (! (osxsave && avx && fma))
        return InstructionSet::baseline;

    const uint64_t state = enabledRegisterState();
    constexpr uint64_t kSseAvx = 0x6;  // XMM and YMM upper halves
    constexpr uint64_t kAvx512 = 0xE0; // opmask, ZMM upper halves of 0-15, ZMM 16-31
    // The processor having AVX is not enough: unless the system saves the XMM and YMM state, the
    // wide registers cannot be used, so the baseline is returned.
    if ((state & kSseAvx) != kSseAvx)
        return InstructionSet::baseline;

    if (__get_cpuid_count (7, 0, &a, &b, &c, &d) == 0)
        return InstructionSet::baseline;
    const bool avx2 = (b & (1u << 5)) != 0;
    if (! avx2)
        return InstructionSet::baseline;
    constexpr unsigned kF = 1u << 16, kDq = 1u << 17, kBw = 1u << 30, kVl = 1u << 31;
    // AVX-512 needs all four of F, DQ, BW and VL plus the opmask and ZMM state; missing any one
    // leaves avx2, which the checks above already confirmed.
    const bool avx512 = (b & (kF | kDq | kBw | kVl)) == (kF | kDq | kBw | kVl) && (state & kAvx512) == kAvx512;
    return avx512 ? InstructionSet::avx512 : InstructionSet::avx2;
}
#endif
} // namespace

const char* instructionSetName (InstructionSet set) noexcept
{
    switch (set)
    {
        case InstructionSet::baseline:
            return "baseline";
        case InstructionSet::avx2:
            return "avx2";
        case InstructionSet::avx512:
            return "avx512";
        case InstructionSet::neonfma:
            return "neonfma";
    }
    // Reached only for a value outside the enumerators.
    return "baseline";
}

bool parseInstructionSet (const char* text, InstructionSet& out) noexcept
{
    if (text == nullptr)
        return false;
    // Names match exactly and case-sensitively; on no match, out keeps its value.
    for (auto set : { InstructionSet::baseline, InstructionSet::avx2, InstructionSet::avx512, InstructionSet::neonfma })
    {
        if (std::strcmp (text, instructionSetName (set)) == 0)
        {
            out = set;
            return true;
        }
    }
    return false;
}

InstructionSet supportedInstructionSet() noexcept
{
#if KELVANE_X86_DETECTION
    // CPUID is queried once, under thread-safe static initialisation.
    static const InstructionSet supported = detect();
    return supported;
#elif defined(__aarch64__)
    // Fused multiply-add is part of every 64-bit ARM processor's floating point.
    return InstructionSet::neonfma;
#else
    return InstructionSet::baseline;
#endif
}

bool runsOn (InstructionSet set, InstructionSet supported) noexcept
{
    return set == InstructionSet::baseline || set == supported
           || (set == InstructionSet::avx2 && supported == InstructionSet::avx512);
}

InstructionSet chooseInstructionSet (InstructionSet supported, const char* requested) noexcept
{
    InstructionSet wanted = supported;
    if (! parseInstructionSet (requested, wanted))
        return supported;
    // Example: with supported avx2 and a request for avx512, runsOn rejects the wider build, so
    // avx2 is returned.
    return runsOn (wanted, supported) ? wanted : supported;
}

InstructionSet dispatchedInstructionSet() noexcept
{
    // Hosts may create instances on several threads at once: a function-local static.
    static const InstructionSet chosen = chooseInstructionSet (supportedInstructionSet(), std::getenv ("KELVANE_ISA"));
    return chosen;
}
} // namespace kelvane::dsp
