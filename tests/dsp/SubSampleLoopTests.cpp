// The mixer's sub-sample loop on its own (no engine): it runs its three rail stages skewed across
// sub-samples, and each sub-sample must still get exactly what the stages give one after the other.
// Built twice: with the engine's two-lane form and with the portable one (tests/CMakeLists.txt).
#include "dsp/MixerChannel.h"
#include <gtest/gtest.h>
#include <bit>
#include <cmath>
#include <cstdint>

using namespace kelvane::dsp;

namespace
{
constexpr double kRate = 44100.0;
}

// For every count of sub-samples per call (the skew's start and end differ with it), driven into
// all three rails on both channels.
TEST (SubSampleLoop, SkewedLoopGivesEachSubSampleTheStagesInTurn)
{
    for (int count : { 1, 2, 3, 4, 8 })
    {
        MixerChannel skewed, reference;
        for (auto* m : { &skewed, &reference })
        {
            m->prepare (kRate, count);
            m->designTone (0.9, 0.1);
            m->snap (1.0, 1.0);
        }
        const auto toneK = reference.tone.subConstants<double>();
        ToneSubState<double> tone[2] {};

        for (int call = 0; call < 300; ++call)
        {
            Lane2 in[MixerChannel::kMaxFactor], out[MixerChannel::kMaxFactor];
            for (int j = 0; j < count; ++j)
            {
                const double t = (double) (call * count + j) / (kRate * count);
                in[j] = Lane2 (3.0 * std::sin (2.0 * M_PI * 220.0 * t), -2.0 * std::sin (2.0 * M_PI * 330.0 * t) + 0.4);
            }
            skewed.subSamples (in, out, count);

            for (int j = 0; j < count; ++j)
                for (int ch = 0; ch < 2; ++ch)
                {
                    const auto s = reference.input.process (ch, in[j][ch]);
                    const double w = toneStage (tone[ch], s.u, toneK);
                    ASSERT_EQ (std::bit_cast<uint64_t> (out[j][ch]), std::bit_cast<uint64_t> (w))
                        << count << " sub-samples per call, call " << call << ", sub-sample " << j << ", channel " << ch;
                }
        }
    }
}
