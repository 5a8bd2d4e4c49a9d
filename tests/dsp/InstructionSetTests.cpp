#include "dsp/InstructionSet.h"
#include "dsp/OmbrixDSP.h"
#include <gtest/gtest.h>

using kelvane::dsp::chooseInstructionSet;
using kelvane::dsp::InstructionSet;

// KELVANE_ISA only narrows the dispatch: a named build no wider than the supported one is taken,
// anything else (wider, unknown, empty, differently spelled, unset) leaves the supported build.
TEST (InstructionSets, OverrideNarrowsButNeverWidens)
{
    struct Row
    {
        InstructionSet supported;
        const char* requested;
        InstructionSet expected;
    };
    const Row rows[] = {
        { InstructionSet::avx512, nullptr, InstructionSet::avx512 },
        { InstructionSet::avx512, "avx2", InstructionSet::avx2 },
        { InstructionSet::avx512, "baseline", InstructionSet::baseline },
        { InstructionSet::avx512, "avx512", InstructionSet::avx512 },
        { InstructionSet::avx2, "avx512", InstructionSet::avx2 },
        { InstructionSet::baseline, "avx2", InstructionSet::baseline },
        { InstructionSet::avx2, "", InstructionSet::avx2 },
        { InstructionSet::avx2, "AVX2", InstructionSet::avx2 },
        { InstructionSet::avx512, "avx2 ", InstructionSet::avx512 },
        { InstructionSet::avx512, "sse2", InstructionSet::avx512 },
        // The builds of another architecture are never taken.
        { InstructionSet::neonfma, nullptr, InstructionSet::neonfma },
        { InstructionSet::neonfma, "baseline", InstructionSet::baseline },
        { InstructionSet::neonfma, "neonfma", InstructionSet::neonfma },
        { InstructionSet::neonfma, "avx2", InstructionSet::neonfma },
        { InstructionSet::neonfma, "avx512", InstructionSet::neonfma },
        { InstructionSet::avx512, "neonfma", InstructionSet::avx512 },
        { InstructionSet::baseline, "neonfma", InstructionSet::baseline },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.requested == nullptr ? "(unset)" : row.requested);
        EXPECT_EQ (chooseInstructionSet (row.supported, row.requested), row.expected);
    }
}

// The dispatch takes a build this processor runs, and the engine starts with it; a build the
// processor cannot run, if a caller sets one, falls back to the baseline instead of faulting.
TEST (InstructionSets, DispatchTakesARunnableBuild)
{
    const auto chosen = OmbrixDSP::bestInstructionSet();
    EXPECT_TRUE (OmbrixDSP::canRun (chosen));
    EXPECT_TRUE (OmbrixDSP::canRun (InstructionSet::baseline));
    OmbrixDSP engine;
    EXPECT_EQ (engine.instructionSet, chosen);

    engine.instructionSet = InstructionSet::avx512;
    engine.prepare (48000.0);
    float left[64] {}, right[64] {};
    left[0] = right[0] = 0.5f;
    engine.processBlock (left, right, 64);
    for (int i = 0; i < 64; ++i)
        EXPECT_TRUE (std::isfinite (left[i]) && std::isfinite (right[i]));
}
