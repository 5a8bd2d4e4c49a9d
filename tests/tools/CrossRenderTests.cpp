#include "support/ToolRunner.h"
#include "tools/RenderTestFiles.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <cstring>

// The 64-bit ARM render tool, run in the emulator, against this machine's: the same input and seed
// must give the same output. The baseline forms do the same IEEE operations in the same order, so
// their outputs agree bit for bit; the fused forms (neonfma there, the dispatch's choice here) may
// round differently within the engine's tolerance. scripts/test.sh names the arm64 tool in
// KELVANE_ARM64_RENDER after building it; without it there is nothing to compare.
namespace
{
using namespace kelvane::test;

const juce::String renderTool = KELVANE_TEST_RENDER_TOOL;

// The engine's tolerance between builds (absolute, full scale 1.0).
constexpr double kTolerance = 1e-7;

juce::StringArray withIsa (const char* isa, const juce::StringArray& command)
{
    if (isa == nullptr)
        return command;
    juce::StringArray withEnvironment { "env", juce::String ("KELVANE_ISA=") + isa };
    withEnvironment.addArray (command);
    return withEnvironment;
}

double largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    double largest = 0.0;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = std::max (largest, std::abs ((double) a.getSample (ch, i) - (double) b.getSample (ch, i)));
    return largest;
}

bool sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}
} // namespace

TEST (CrossRender, Arm64RenderToolGivesThisMachinesOutput)
{
    const char* arm64Tool = std::getenv ("KELVANE_ARM64_RENDER");
    if (arm64Tool == nullptr || *arm64Tool == 0)
        GTEST_SKIP() << "KELVANE_ARM64_RENDER names no arm64 render tool (scripts/test.sh sets it for the arm64 run)";
    const juce::String emulator = std::getenv ("KELVANE_ARM64_EMULATOR") != nullptr ? std::getenv ("KELVANE_ARM64_EMULATOR") : "qemu-aarch64";

    ScratchFolder scratch;
    const auto demo = scratch.file ("demo.wav");
    ASSERT_EQ (runTool ({ renderTool, "--make-demo", demo.getFullPathName() }).exitCode, 0);
    // Half a second at 48 kHz, HOT and driven, so the clipping paths and the tape's noise run too.
    const auto signal = scratch.file ("signal.wav");
    juce::AudioBuffer<float> material (2, 24000);
    for (int i = 0; i < material.getNumSamples(); ++i)
    {
        const double t = i / 48000.0;
        material.setSample (0, i, (float) (0.7 * std::sin (2.0 * M_PI * 220.0 * t) + 0.2 * std::sin (2.0 * M_PI * 3100.0 * t)));
        material.setSample (1, i, (float) (0.9 * std::sin (2.0 * M_PI * 97.0 * t) * std::exp (-3.0 * t)));
    }
    writeWithSndfile (signal, material, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000.0);

    struct Case
    {
        const char* name;
        juce::File input;
        juce::StringArray options;
    };
    const Case cases[] = {
        { "demo, defaults", demo, { "--seed", "12345" } },
        { "0.5 s signal, HOT and driven", signal, { "--seed", "7", "--set", "gainMode=1", "--set", "inputGain=0.9", "--set", "outputLevel=0.8" } },
    };
    for (const auto& c : cases)
        for (const bool baseline : { true, false })
        {
            SCOPED_TRACE (juce::String (c.name) + (baseline ? ", baseline forms" : ", fused forms"));
            const auto here = scratch.file ("here.wav"), there = scratch.file ("there.wav");
            const auto isa = baseline ? "baseline" : nullptr;
            auto native = withIsa (isa, { renderTool, c.input.getFullPathName(), here.getFullPathName() });
            native.addArray (c.options);
            auto emulated = withIsa (isa, { emulator, juce::String (arm64Tool), c.input.getFullPathName(), there.getFullPathName() });
            emulated.addArray (c.options);

            const auto nativeRun = runTool (native);
            ASSERT_EQ (nativeRun.exitCode, 0) << nativeRun.output;
            const auto emulatedRun = runTool (emulated, 600000);
            ASSERT_EQ (emulatedRun.exitCode, 0) << emulatedRun.output;

            const auto a = readAll (here), b = readAll (there);
            ASSERT_EQ (a.getNumChannels(), 2);
            ASSERT_EQ (a.getNumChannels(), b.getNumChannels());
            ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
            ASSERT_GT (a.getMagnitude (0, a.getNumSamples()), 0.01f) << "silent render";
            const auto difference = largestDifference (a, b);
            if (baseline)
                EXPECT_TRUE (sameBits (a, b)) << "largest difference " << difference;
            else
                EXPECT_LE (difference, kTolerance);
            RecordProperty (baseline ? "baselineDifference" : "fusedDifference", juce::String (difference).toStdString());
        }
}
