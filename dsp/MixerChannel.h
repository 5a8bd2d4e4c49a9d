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
    // The residual memos of the three rail stages (A, B, C) in step(), per channel.
    RailResidualMemo railMemos[3][2];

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
        for (auto& stage : railMemos)
            stage[0] = stage[1] = {};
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
        Lane2 c1, c2, hp2, servo, railA, railB; // input amplifier
        Lane2 servoW, s1, s2, s3, railC;        // tone stage
    };

    SubState loadSubState() const noexcept
    {
        const auto& iL = input.channels[0];
        const auto& iR = input.channels[1];
        const auto& tL = tone.channels[0];
        const auto& tR = tone.channels[1];
        return { { iL.c1, iR.c1 }, { iL.c2, iR.c2 }, { iL.hp2, iR.hp2 }, { iL.servo, iR.servo }, { iL.railA.prev, iR.railA.prev }, { iL.railB.prev, iR.railB.prev }, { tL.servoW, tR.servoW }, { tL.s1, tR.s1 }, { tL.s2, tR.s2 }, { tL.s3, tR.s3 }, { tL.railC.prev, tR.railC.prev } };
    }

    void storeSubState (const SubState& st) noexcept
    {
        auto& iL = input.channels[0];
        auto& iR = input.channels[1];
        auto& tL = tone.channels[0];
        auto& tR = tone.channels[1];
        iL.c1 = st.c1.left(), iR.c1 = st.c1.right();
        iL.c2 = st.c2.left(), iR.c2 = st.c2.right();
        iL.hp2 = st.hp2.left(), iR.hp2 = st.hp2.right();
        iL.servo = st.servo.left(), iR.servo = st.servo.right();
        iL.railA.prev = st.railA.left(), iR.railA.prev = st.railA.right();
        iL.railB.prev = st.railB.left(), iR.railB.prev = st.railB.right();
        tL.servoW = st.servoW.left(), tR.servoW = st.servoW.right();
        tL.s1 = st.s1.left(), tR.s1 = st.s1.right();
        tL.s2 = st.s2.left(), tR.s2 = st.s2.right();
        tL.s3 = st.s3.left(), tR.s3 = st.s3.right();
        tL.railC.prev = st.railC.left(), tR.railC.prev = st.railC.right();
    }

    // The circuit's values that step() uses, each in both lanes: taken once per host sample, so
    // that the sub-sample loop uses them as they are instead of spreading a scalar across the lanes
    // at every use.
    struct SubConstants
    {
        Lane2 grg, gr, za, zb, g2, kC1, kC2, cHp2, cServo; // input amplifier
        Lane2 b0, b1, b2, b3, a1, a2, a3, cW;              // tone stage
    };

    SubConstants subConstants() const noexcept
    {
        const auto both = [] (double x) { return Lane2::broadcast (x); };
        return { both (input.grg), both (input.gr), both (input.za), both (input.zb), both (input.g2),
                 both (input.kC1), both (input.kC2), both (input.cHp2), both (input.cServo),
                 both (tone.b0), both (tone.b1), both (tone.b2), both (tone.b3),
                 both (tone.a1), both (tone.a2), both (tone.a3), both (tone.cW) };
    }

    // One sub-sample of both channels: the input amplifier (MixerInput::process), the tone stage
    // (MixerTone::process) and the amplifier's state update (MixerInput::advance). Per channel the
    // arithmetic is exactly that of the three calls.
    KELVANE_INLINE Lane2 step (SubState& st, Lane2 x, const SubConstants& k) noexcept
    {
        const Lane2 grg = k.grg, gr = k.gr;

        // Input amplifier, both stages.
        const Lane2 e = x - st.c1;
        const Lane2 vn = (x * 1e-5 + e * grg + (e + st.c2) * gr) * k.za;
        const Lane2 yA = RailStage::output (vn, st.railA, kRailA, railMemos[0]);
        st.railA = vn;
        const Lane2 a = yA + kRailASquare * (yA * yA);
        const Lane2 b = a - st.c2;
        const Lane2 n = k.g2 * b - st.hp2;
        const Lane2 l = 3.2 * n - 2.2 * st.servo;
        const Lane2 yB = RailStage::output (l, st.railB, kRailB, railMemos[1]);
        st.railB = l;
        const Lane2 u = yB - kRailBSquare * (yB * yB) - kRailBCube * (yB * yB * yB);

        // Tone filter, inverting stage and servo.
        const Lane2 d = u - st.servoW;
        const Lane2 y = k.b0 * d + st.s1;
        const Lane2 yC = RailStage::output (-y, st.railC, kRailB, railMemos[2]);
        st.railC = -y;
        const Lane2 w = yC - kRailBSquare * (yC * yC) - kRailBCube * (yC * yC * yC);
        st.servoW = st.servoW + k.cW * (d - w);
        st.s1 = st.s2 + k.b1 * d - k.a1 * y;
        st.s2 = st.s3 + k.b2 * d - k.a2 * y;
        st.s3 = k.b3 * d - k.a3 * y;

        // State update of the input amplifier.
        const Lane2 c1Old = st.c1;
        const Lane2 o = (st.c1 * grg + (st.c1 + b) * gr + a * 1e-5) * k.zb;
        st.c1 = st.c1 + (a - o) * k.kC1;
        st.c2 = st.c2 + ((b - o + c1Old) * gr + b / 47000.0) * k.kC2;
        st.hp2 = st.hp2 + k.cHp2 * n;
        st.servo = st.servo + k.cServo * (u - st.servo);
        return w;
    }

    // `count` sub-samples of both channels through step(), the states held in registers.
    void subSamples (const Lane2* in, Lane2* out, int count) noexcept
    {
        auto st = loadSubState();
        const auto k = subConstants();
        for (int j = 0; j < count; ++j)
            out[j] = step (st, in[j], k);
        storeSubState (st);
    }

    // Gain-mode compensation handed to the output amplifier.
    double outComp() const noexcept { return input.outComp; }
};
} // namespace kelvane::dsp
