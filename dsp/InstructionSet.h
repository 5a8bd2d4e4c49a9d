#pragma once

// The builds of the engine's processing code and the choice between them. The baseline build
// (the target's plain instruction set: SSE2 on x86-64, NEON on 64-bit ARM, no fused operations)
// reproduces the stored reference bit for bit. The wider builds use the machine: on x86 with GCC or
// Clang, avx2 needs AVX2 and FMA and fuses multiply-adds where they are placed by hand, and avx512
// is the same arithmetic with AVX-512's 32 registers and 512-bit vectors; on 64-bit ARM, neonfma
// fuses the same multiply-adds with NEON's fused instructions (every such processor has them).
// Their output stays within a tolerance of the baseline's.
namespace kelvane::dsp
{
enum class InstructionSet {
    baseline,
    avx2,
    avx512,
    neonfma
};

// "baseline", "avx2", "avx512" or "neonfma".
const char* instructionSetName (InstructionSet) noexcept;

// One of those names to its build; false (out untouched) for anything else, null included.
bool parseInstructionSet (const char* text, InstructionSet& out) noexcept;

// The widest build that this processor and the operating system can run: on x86, AVX2 and FMA
// with the AVX state enabled by the system (CPUID, XGETBV), and for avx512 AVX-512 F, DQ, BW and
// VL with the opmask and ZMM state enabled too; neonfma on 64-bit ARM. Asked once per process,
// then fixed.
InstructionSet supportedInstructionSet() noexcept;

// True when a processor whose widest build is `supported` runs `set`: the baseline always, the
// same build, and avx2 where avx512 runs. The builds of another architecture never.
bool runsOn (InstructionSet set, InstructionSet supported) noexcept;

// The build the dispatch takes: `supported`, or the narrower build that `requested` names
// (the value of KELVANE_ISA). A name it does not know, or a build `supported` does not run (a
// wider one, or one of another architecture), leaves `supported`: the override only narrows.
InstructionSet chooseInstructionSet (InstructionSet supported, const char* requested) noexcept;

// chooseInstructionSet (supportedInstructionSet(), getenv ("KELVANE_ISA")), decided on the first
// call (an engine's constructor, never the audio thread) and fixed for the process.
InstructionSet dispatchedInstructionSet() noexcept;
} // namespace kelvane::dsp
