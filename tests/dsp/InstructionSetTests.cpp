#include "support/EngineFixture.h"
#include <gtest/gtest.h>
#include <cstring>
#include <utility>

using namespace kelvane::test;

namespace
{
struct EngineSetup
{
    const char* name;
    double rate;
    int block;
    float inputGain, wow, wear;
    bool gainMode, tapeIn;
    float amplitude;
};

// The engine's output for a setup with the chosen build of the processing code; the controls move
// half way through so that the smoothers and coefficient updates run as well.
StereoSignal render (const EngineSetup& s, OmbrixDSP::InstructionSet set)
{
    OmbrixDSP engine;
    engine.instructionSet = set;
    engine.inputGain = s.inputGain;
    engine.wowFlutter = s.wow;
    engine.wear = s.wear;
    engine.gainMode = s.gainMode;
    engine.tapeIn = s.tapeIn;
    engine.prepare (s.rate);
    const auto input = testSignal ((size_t) s.rate / 4, s.rate, s.amplitude);
    const auto half = input.size() / 2;
    StereoSignal first (half), second (input.size() - half);
    std::copy_n (input.left.begin(), half, first.left.begin());
    std::copy_n (input.right.begin(), half, first.right.begin());
    std::copy (input.left.begin() + (long) half, input.left.end(), second.left.begin());
    std::copy (input.right.begin() + (long) half, input.right.end(), second.right.begin());

    auto out = run (engine, first, s.block);
    engine.lowGain = 0.8f;
    engine.tapeDrive = 0.9f;
    engine.outputLevel = 0.5f;
    const auto rest = run (engine, second, s.block);
    out.left.insert (out.left.end(), rest.left.begin(), rest.left.end());
    out.right.insert (out.right.end(), rest.right.begin(), rest.right.end());
    return out;
}
} // namespace

// Every build of the processing code this processor can run (AVX encodings with the cascades in
// pairs; with the four-at-once exponential as well) computes the same IEEE operations in the same
// order as the baseline build: their output agrees bit for bit, in every stage, at all rates and
// both oversampling factors, driven into every rail, with worn tape and wow, tape out, single-sample
// blocks and controls that move.
TEST (InstructionSets, EveryRunnableBuildGivesTheBaselineOutputBitForBit)
{
    const std::pair<OmbrixDSP::InstructionSet, const char*> wider[] = { { OmbrixDSP::InstructionSet::avx, "avx" },
                                                                         { OmbrixDSP::InstructionSet::avx2Fma, "avx2Fma" } };
    if (! OmbrixDSP::canRun (OmbrixDSP::InstructionSet::avx))
        GTEST_SKIP() << "no AVX build or no AVX on this processor";

    const EngineSetup setups[] = {
        { "48k defaults", 48000.0, 512, 0.5f, 0.05f, 0.15f, false, true, 0.25f },
        { "44.1k HOT into the rails, worn tape, wow", 44100.0, 37, 0.95f, 0.8f, 0.9f, true, true, 0.9f },
        { "96k tape out", 96000.0, 64, 0.7f, 0.05f, 0.15f, false, false, 0.5f },
        { "192k single samples", 192000.0, 1, 0.6f, 0.3f, 0.5f, true, true, 0.5f },
        { "88.2k HOT, loud, blocks of 3", 88200.0, 3, 1.0f, 0.05f, 0.15f, true, true, 1.5f },
    };
    for (const auto& s : setups)
    {
        SCOPED_TRACE (s.name);
        const auto baseline = render (s, OmbrixDSP::InstructionSet::baseline);
        EXPECT_GT (rms (baseline.left), 1e-3);
        for (const auto& [set, name] : wider)
        {
            if (! OmbrixDSP::canRun (set))
                continue;
            SCOPED_TRACE (name);
            const auto other = render (s, set);
            ASSERT_EQ (baseline.size(), other.size());
            EXPECT_EQ (std::memcmp (baseline.left.data(), other.left.data(), baseline.size() * sizeof (float)), 0);
            EXPECT_EQ (std::memcmp (baseline.right.data(), other.right.data(), baseline.size() * sizeof (float)), 0);
        }
    }
}
