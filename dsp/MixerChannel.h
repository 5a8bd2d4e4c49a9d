#pragma once
#include "dsp/EllipticOSChain2.h"
#include "dsp/MixerInput.h"
#include "dsp/MixerTone.h"
#include "dsp/Random.h"

// The mixer channel circuit: the input amplifier and the tone stage, run at F times the host rate
// between an up-sampler and a down-sampler, then the tone stage's host-rate output section.
namespace kelvane::dsp
{
struct MixerChannel
{
    MixerInput input;
    MixerTone tone;
    EllipticOSChain2<double> upSampler, downSampler;
    int osFactor = 8;
    // The residual memos of the sub-sample loop's rail stages (A, B, C), two lanes each: a cache of
    // values the stages computed, so changing it changes no result.
    mutable RailResidualMemoLanes railMemos[3];

    // Rate constants and the oversampling filters; forces the next tone design.
    void prepare (double sampleRate, int factor) noexcept
    {
        osFactor = factor;
        upSampler.configure (factor);
        downSampler.configure (factor);
        input.prepare (sampleRate, factor);
        tone.prepare (sampleRate, factor);
    }

    void clear() noexcept
    {
        input.clear();
        tone.clear();
        upSampler.clear();
        downSampler.clear();
        for (auto& memo : railMemos)
            memo.forget();
    }

    // Whether the rail stages' slow path takes the wider builds' form (the register-table
    // exponential, fused arithmetic; see RailResidualMemoLanes::vectorExp), and its AVX-512 compilation.
    void useVectorExp (bool use, bool avx512 = false) noexcept
    {
        for (auto& memo : railMemos)
        {
            memo.vectorExp = use;
            memo.avx512 = use && avx512;
        }
    }

    // Whether the rail stages took their clipping path since the last call; clears the marks.
    bool takeClippingPathMarks() noexcept
    {
        bool took = false;
        for (auto& memo : railMemos)
        {
            took = took || memo.tookClippingPath;
            memo.tookClippingPath = false;
        }
        return took;
    }

    // Block start: redesigns the tone filter when the smoothed EQ pots or the rate changed.
    void designTone (double eqLowPot, double eqHighPot) noexcept { tone.design (eqLowPot, eqHighPot); }

    // Derived values of the input amplifier from the snapped smoothers.
    void snap (double mixerPot, double gainModeSm) noexcept { input.snap (mixerPot, gainModeSm); }

    static constexpr int kMaxFactor = 8;

    // One host sample of both channels: cleaned input x to mixer output m.
    void process (const double x[2], double m[2], double mixerPot, double gainModeSm, double inputLinear,
                  ChannelGenerators gens[2]) noexcept
    {
        Lane2 sub[kMaxFactor], out[kMaxFactor];
        upSampler.upsample (upsamplerInput (x, mixerPot, gainModeSm, inputLinear), sub, osFactor);
        subSamples (sub, out, osFactor);
        output (downSampler.downsample (out, osFactor), m, gens);
    }

    // The host-rate start of process(): follows the pot and gain mode, then the input pad; returns
    // the up-sampler's input (the host sample scaled by the factor; zeros follow it).
    Lane2 upsamplerInput (const double x[2], double mixerPot, double gainModeSm, double inputLinear) noexcept
    {
        input.update (mixerPot, gainModeSm);
        const double factor = static_cast<double> (osFactor);
        const double up0 = factor * input.pad (0, x[0], inputLinear);
        const double up1 = factor * input.pad (1, x[1], inputLinear);
        return { up0, up1 };
    }

    // The host-rate end of process(): from the down-sampler's last output z, the output section
    // with one Gaussian draw per channel.
    void output (Lane2 z, double m[2], ChannelGenerators gens[2]) noexcept
    {
        m[0] = tone.finish (0, z.left(), gens[0].gaussian.next());
        m[1] = tone.finish (1, z.right(), gens[1].gaussian.next());
    }

    // The states of the oversampled part of the circuit, both channels as the lanes of one value,
    // held in registers while sub-samples run (load, any number of step calls, store).
    struct SubState
    {
        InputSubState<Lane2> input;
        ToneSubState<Lane2> tone;
    };

    SubState loadSubState() const noexcept
    {
        const auto& iL = input.channels[0];
        const auto& iR = input.channels[1];
        const auto& tL = tone.channels[0];
        const auto& tR = tone.channels[1];
        return { { { iL.c1, iR.c1 },
                   { iL.c2, iR.c2 },
                   { iL.hp2, iR.hp2 },
                   { iL.servo, iR.servo },
                   { iL.railA.prev, iR.railA.prev },
                   { iL.railB.prev, iR.railB.prev } },
                 { { tL.servoW, tR.servoW },
                   { tL.s1, tR.s1 },
                   { tL.s2, tR.s2 },
                   { tL.s3, tR.s3 },
                   { tL.railC.prev, tR.railC.prev } } };
    }

    void storeSubState (const SubState& st) noexcept
    {
        auto& iL = input.channels[0];
        auto& iR = input.channels[1];
        auto& tL = tone.channels[0];
        auto& tR = tone.channels[1];
        iL.c1 = st.input.c1.left(), iR.c1 = st.input.c1.right();
        iL.c2 = st.input.c2.left(), iR.c2 = st.input.c2.right();
        iL.hp2 = st.input.hp2.left(), iR.hp2 = st.input.hp2.right();
        iL.servo = st.input.servo.left(), iR.servo = st.input.servo.right();
        iL.railA.prev = st.input.railA.left(), iR.railA.prev = st.input.railA.right();
        iL.railB.prev = st.input.railB.left(), iR.railB.prev = st.input.railB.right();
        tL.servoW = st.tone.servoW.left(), tR.servoW = st.tone.servoW.right();
        tL.s1 = st.tone.s1.left(), tR.s1 = st.tone.s1.right();
        tL.s2 = st.tone.s2.left(), tR.s2 = st.tone.s2.right();
        tL.s3 = st.tone.s3.left(), tR.s3 = st.tone.s3.right();
        tL.railC.prev = st.tone.railC.left(), tR.railC.prev = st.tone.railC.right();
    }

    // The circuit's values that step() uses, each in both lanes: taken once per host sample, so
    // that the sub-sample loop uses them as they are instead of spreading a scalar across the lanes
    // at every use.
    struct SubConstants
    {
        InputSubConstants<Lane2> input;
        ToneSubConstants<Lane2> tone;
    };

    SubConstants subConstants() const noexcept
    {
        SubConstants k { input.subConstants<Lane2>(), tone.subConstants<Lane2>() };
        k.input.memoA = &railMemos[0];
        k.input.memoB = &railMemos[1];
        k.tone.memoC = &railMemos[2];
        return k;
    }

    // The sub-sample loop. Each sub-sample passes three rail stages in turn (the amplifier's first
    // and second stage, the tone stage's inverting stage), and each stage's next input depends on
    // its own past and on the stage before it only (see MixerInput.h). So the loop runs them
    // skewed: round j takes the first stage of sub-sample j, the second of sub-sample j - 1 and the
    // tone stage of sub-sample j - 2, and the three rails of a round are evaluated together, their
    // clipping paths overlapping. Every sub-sample's arithmetic is the same operations in the same
    // order as one stage after the other.
    struct SubPipe
    {
        InputSubSample<Lane2> afterFirst;  // sub-sample j - 1, through the first stage
        InputSubSample<Lane2> afterSecond; // sub-sample j - 2, through the second stage
    };

    template <bool Fused, bool First, bool Second, bool Tone>
    KELVANE_INLINE void subRound (SubState& st, SubPipe& pipe, int j, const Lane2* in, Lane2* out, const SubConstants& k) const noexcept
    {
        constexpr int kGroups = (First ? 1 : 0) + (Second ? 1 : 0) + (Tone ? 1 : 0);
        RailStage::Group groups[kGroups];
        int g = 0;
        Lane2 vn, l, c;
        InputSubSample<Lane2> second = pipe.afterFirst;
        ToneSubSample<Lane2> toneSub;
        if constexpr (First)
        {
            vn = firstStageRailInput<Lane2, Fused> (st.input, in[j], k.input);
            groups[g++] = { vn, st.input.railA, &kRailALanes, k.input.memoA };
        }
        if constexpr (Second)
        {
            l = secondStageRailInput<Lane2, Fused> (st.input, second, k.input);
            groups[g++] = { l, st.input.railB, &kRailBLanes, k.input.memoB };
        }
        if constexpr (Tone)
        {
            c = toneRailInput<Lane2, Fused> (st.tone, pipe.afterSecond.u, toneSub, k.tone);
            groups[g++] = { c, st.tone.railC, &kRailBLanes, k.tone.memoC };
        }

        Lane2 y[kGroups];
        RailStage::output (groups, y);

        g = 0;
        if constexpr (First)
        {
            InputSubSample<Lane2> first;
            firstStageFinish<Lane2, Fused> (st.input, vn, y[g++], first, k.input);
            pipe.afterFirst = first;
        }
        if constexpr (Second)
        {
            secondStageFinish<Lane2, Fused> (st.input, l, y[g++], second, k.input);
            pipe.afterSecond = second;
        }
        if constexpr (Tone)
            out[j - 2] = toneFinish<Lane2, Fused> (st.tone, c, y[g], toneSub, k.tone);
    }

    // `count` sub-samples of both channels (in to out), the states held in registers; alongside(j)
    // runs in round j for every j < count (independent work that the processor overlaps with the
    // sub-sample loop's). With Fused (the engine's wider builds only) the stages fuse their
    // multiply-adds.
    template <bool Fused = false, typename Alongside>
    KELVANE_INLINE void subSamples (const Lane2* in, Lane2* out, int count, Alongside&& alongside) noexcept
    {
        auto st = loadSubState();
        const auto k = subConstants();
        SubPipe pipe;
        if (count == 1)
        {
            subRound<Fused, true, false, false> (st, pipe, 0, in, out, k);
            alongside (0);
            subRound<Fused, false, true, false> (st, pipe, 1, in, out, k);
            subRound<Fused, false, false, true> (st, pipe, 2, in, out, k);
        }
        else
        {
            subRound<Fused, true, false, false> (st, pipe, 0, in, out, k);
            alongside (0);
            subRound<Fused, true, true, false> (st, pipe, 1, in, out, k);
            alongside (1);
            for (int j = 2; j < count; ++j)
            {
                subRound<Fused, true, true, true> (st, pipe, j, in, out, k);
                alongside (j);
            }
            subRound<Fused, false, true, true> (st, pipe, count, in, out, k);
            subRound<Fused, false, false, true> (st, pipe, count + 1, in, out, k);
        }
        storeSubState (st);
    }

    template <bool Fused = false>
    KELVANE_INLINE void subSamples (const Lane2* in, Lane2* out, int count) noexcept
    {
        subSamples<Fused> (in, out, count, [] (int) KELVANE_INLINE_LAMBDA {});
    }

    // Gain-mode compensation handed to the output amplifier.
    double outComp() const noexcept { return input.outComp; }
};
} // namespace kelvane::dsp
