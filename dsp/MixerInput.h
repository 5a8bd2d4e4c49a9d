#pragma once
#include "dsp/Shapers.h"
#include <algorithm>
#include <cmath>

// The mixer's input amplifier: input pad and high-pass at the host rate, then, at the sub-sample
// rate, a non-inverting stage whose gain is set by the input pot (clipping on rail curve A) and a
// second stage switched by the gain mode (clipping on rail curve B), held free of offset by a servo.
namespace kelvane::dsp
{
// The input pot's law: position u (0…1) to the wiper fraction, three straight segments through
// (0, 0), (0.389, 0.7155), (0.742, 0.9843) and (1, 1).
inline double inputPotTaper (double u) noexcept
{
    u = std::min (1.0, std::max (0.0, u));
    if (u <= 0.389)
        return u * 0.7155 / 0.389;
    if (u <= 0.742)
        return (u - 0.389) * 0.26879999999999993 / 0.353 + 0.7155;
    return (u - 0.742) * 0.015700000000000047 / 0.258 + 0.9843;
}

// Linear gain of the first stage for a pot position u (0…1): the 10 kΩ pot, its upper leg
// bridged by 100 kΩ, against the lower leg and the 82 Ω + 8.34 Ω to ground.
inline double inputStageGain (double u) noexcept
{
    const double r = 10000.0 * inputPotTaper (u);
    const double rp = r > 0.0 ? r * 100000.0 / (r + 100000.0) : 0.0;
    return rp / (10000.0 - r + 82.0 + 8.34) + 1.0;
}

// The sub-sample state of the amplifier stages of one channel (T = double) or of both channels as
// the lanes of one value (T = Lane2); railA and railB are the rails' previous inputs.
template <typename T>
struct InputSubState
{
    T c1, c2, hp2, servo, railA, railB;
};

// The amplifier's values that a sub-sample uses, spread across the lanes of T, and the residual
// memos of the two rail stages (one per lane, or none).
template <typename T>
struct InputSubConstants
{
    T grg, gr, za, zb, g2, kC1, kC2, cHp2, cServo;
    RailMemoFor<T>*memoA = nullptr, *memoB = nullptr;
};

// Values of one sub-sample: the first stage's output a and b, the second stage's coupled input n
// and the section's output u.
template <typename T>
struct InputSubSample
{
    T a, b, n, u;
};

// Each stage is a rail curve between linear parts. A stage's next input depends on its own past
// and on the stage before it, never on the stage after it, so the stages of different sub-samples
// may run side by side (MixerChannel's skewed loop): each stage is split at its rail into the
// part before (its rail's input) and the part after (from the rail's output, with the stage's
// state update).

// With Fused (the engine's wider builds), each stage's multiply-adds are fused and its cubic
// evaluated in Horner's form; without, the formulas' own operations in their order.

// First stage before its rail: the rail's input.
template <typename T, bool Fused = false>
KELVANE_INLINE T firstStageRailInput (const InputSubState<T>& st, T x, const InputSubConstants<T>& k) noexcept
{
    const T e = x - st.c1;
    if constexpr (Fused)
        return mulAdd<true> (e + st.c2, k.gr, mulAdd<true> (e, k.grg, x * 1e-5)) * k.za;
    else
        return (x * 1e-5 + e * k.grg + (e + st.c2) * k.gr) * k.za;
}

// 1/47 000 for the wider builds' product in place of the division.
inline constexpr double kInv47k = 1.0 / 47000.0;

// First stage after its rail: a and b from the rail's output yA for the input vn, then the
// capacitors' update.
template <typename T, bool Fused = false>
KELVANE_INLINE void firstStageFinish (InputSubState<T>& st, T vn, T yA, InputSubSample<T>& s, const InputSubConstants<T>& k) noexcept
{
    st.railA = vn;
    if constexpr (Fused)
    {
        s.a = mulAdd<true> (yA * yA, spread<T> (kRailASquare), yA);
        s.b = s.a - st.c2;
        const T c1Old = st.c1;
        const T o = mulAdd<true> (s.a, spread<T> (1e-5), mulAdd<true> (st.c1 + s.b, k.gr, st.c1 * k.grg)) * k.zb;
        st.c1 = mulAdd<true> (s.a - o, k.kC1, st.c1);
        st.c2 = mulAdd<true> (mulAdd<true> (s.b - o + c1Old, k.gr, s.b * kInv47k), k.kC2, st.c2);
        return;
    }
    s.a = yA + kRailASquare * (yA * yA);
    s.b = s.a - st.c2;
    const T c1Old = st.c1;
    const T o = (st.c1 * k.grg + (st.c1 + s.b) * k.gr + s.a * 1e-5) * k.zb;
    st.c1 = st.c1 + (s.a - o) * k.kC1;
    st.c2 = st.c2 + ((s.b - o + c1Old) * k.gr + s.b / 47000.0) * k.kC2;
}

// Second stage before its rail: n from the first stage's b, and the rail's input.
template <typename T, bool Fused = false>
KELVANE_INLINE T secondStageRailInput (const InputSubState<T>& st, InputSubSample<T>& s, const InputSubConstants<T>& k) noexcept
{
    if constexpr (Fused)
    {
        s.n = mulSub<true> (k.g2, s.b, st.hp2);
        return negMulAdd<true> (st.servo, spread<T> (2.2), 3.2 * s.n);
    }
    s.n = k.g2 * s.b - st.hp2;
    return 3.2 * s.n - 2.2 * st.servo;
}

// Second stage after its rail: u from the rail's output yB for the input l, then the coupling
// high-pass and the servo.
template <typename T, bool Fused = false>
KELVANE_INLINE void secondStageFinish (InputSubState<T>& st, T l, T yB, InputSubSample<T>& s, const InputSubConstants<T>& k) noexcept
{
    st.railB = l;
    if constexpr (Fused)
    {
        s.u = negMulAdd<true> (yB * yB, mulAdd<true> (yB, spread<T> (kRailBCube), spread<T> (kRailBSquare)), yB);
        st.hp2 = mulAdd<true> (k.cHp2, s.n, st.hp2);
        st.servo = mulAdd<true> (k.cServo, s.u - st.servo, st.servo);
        return;
    }
    s.u = yB - kRailBSquare * (yB * yB) - kRailBCube * (yB * yB * yB);
    st.hp2 = st.hp2 + k.cHp2 * s.n;
    st.servo = st.servo + k.cServo * (s.u - st.servo);
}

// Both amplifier stages for one sub-sample, state updated: the same arithmetic in the same order
// for one channel or for both.
template <typename T>
KELVANE_INLINE InputSubSample<T> inputAmplifier (InputSubState<T>& st, T x, const InputSubConstants<T>& k) noexcept
{
    InputSubSample<T> s;
    const T vn = firstStageRailInput (st, x, k);
    firstStageFinish (st, vn, RailStage::output (vn, st.railA, kRailA, k.memoA), s, k);
    const T l = secondStageRailInput (st, s, k);
    secondStageFinish (st, l, RailStage::output (l, st.railB, kRailB, k.memoB), s, k);
    return s;
}

struct MixerInput
{
    static constexpr double inputScale = 1.2329462716990143;
    // The first stage's supply (RailCurve::swing), which its input's protection holds the input to.
    static constexpr double kInputSupply = kRailA.swing;

    // Per-channel circuit state.
    struct Channel
    {
        double inHp = 0.0;         // input high-pass (host rate)
        double c1 = 0.0, c2 = 0.0; // capacitor voltages of the first stage
        RailStage railA;           // first stage's rail (previous input)
        double hp2 = 0.0;          // coupling high-pass of the second stage
        double servo = 0.0;        // low-pass of the second stage's output fed back into it
        RailStage railB;           // second stage's rail (previous input)
    };

    Channel channels[2];

    // Rate constants (K = F × host rate).
    double cIn = 0.0, cHp2Clean = 0.0, cHp2Hot = 0.0, cServo = 0.0, kC1 = 0.0, kC2 = 0.0;

    // Pot network conductances and gain-mode values, with the inputs they were derived from.
    double gr = 0.0, grg = 0.0, za = 0.0, zb = 0.0;
    double g2 = 0.0, outComp = 1.0, cHp2 = 0.0;
    double cachedPot = -1.0, cachedGainMode = -1.0;

    void prepare (double sampleRate, int osFactor) noexcept
    {
        const double k = static_cast<double> (osFactor) * sampleRate;
        cIn = 1.0 - std::exp (-1.0 / (0.88 * sampleRate));
        cHp2Clean = 1.0 - std::exp (-1.0 / (0.5351460798491701 * k));
        cHp2Hot = 1.0 - std::exp (-1.0 / (0.4948999635285946 * k));
        cServo = 1.0 - std::exp (-1.0 / (0.2816 * k));
        kC1 = 1.0 / (1.936 * k);
        kC2 = 1.0 / (8.8e-6 * k);
        cachedPot = cachedGainMode = -1.0;
    }

    void clear() noexcept
    {
        for (auto& c : channels)
            c = Channel {};
    }

    // Recomputes the derived values from the snapped smoothers, whatever was cached.
    void snap (double mixerPot, double gainModeSm) noexcept
    {
        setPot (mixerPot);
        setGainMode (gainModeSm);
    }

    // Per host sample: follows the smoothed pot and gain mode (work only while they move).
    void update (double mixerPot, double gainModeSm) noexcept
    {
        if (! (mixerPot == cachedPot))
            setPot (mixerPot);
        if (! (gainModeSm == cachedGainMode))
            setGainMode (gainModeSm);
    }

    // Input pad and high-pass of one channel at the host rate; returns v.
    //
    // The input's protection holds the padded signal within the amplifier's supply before it
    // reaches the coupling capacitor: a far too loud input would otherwise charge the capacitor to
    // its own level, which the high-pass then takes about two seconds per factor of ten to let go
    // of, and the circuit would stay silent long after the input did.
    double pad (int ch, double x, double inputLinear) noexcept
    {
        auto& c = channels[ch];
        double in = inputScale * std::min (1.0, inputLinear) * x;
        if (std::abs (in) > kInputSupply)
            in = in > 0.0 ? kInputSupply : -kInputSupply;
        const double v = in - c.inHp;
        c.inHp = c.inHp + cIn * v;
        return v;
    }

    // The sub-sample state of channel ch.
    InputSubState<double> subState (int ch) const noexcept
    {
        const auto& c = channels[ch];
        return { c.c1, c.c2, c.hp2, c.servo, c.railA.prev, c.railB.prev };
    }

    void storeSubState (int ch, const InputSubState<double>& st) noexcept
    {
        auto& c = channels[ch];
        c.c1 = st.c1, c.c2 = st.c2, c.hp2 = st.hp2, c.servo = st.servo;
        c.railA.prev = st.railA, c.railB.prev = st.railB;
    }

    template <typename T>
    InputSubConstants<T> subConstants() const noexcept
    {
        return { spread<T> (grg), spread<T> (gr), spread<T> (za), spread<T> (zb), spread<T> (g2),
                 spread<T> (kC1), spread<T> (kC2), spread<T> (cHp2), spread<T> (cServo) };
    }

    // Both amplifier stages for one sub-sample of one channel, state updated.
    InputSubSample<double> process (int ch, double x) noexcept
    {
        auto st = subState (ch);
        const auto s = inputAmplifier (st, x, subConstants<double>());
        storeSubState (ch, st);
        return s;
    }

private:
    void setPot (double mixerPot) noexcept
    {
        cachedPot = mixerPot;
        const double t = inputPotTaper (mixerPot);
        const double r = std::max (0.001, 10000.0 * t);
        const double rg = (1.0 - t) * 10000.0 + 82.0 + 8.34;
        gr = 1.0 / r;
        grg = 1.0 / rg;
        za = 1.0 / (gr + 1e-5); // 1e-5: the 100 kΩ across the pot
        zb = 1.0 / (grg + gr + 1e-5);
    }

    void setGainMode (double gainModeSm) noexcept
    {
        cachedGainMode = gainModeSm;
        g2 = 0.34721623350534414 * std::pow (10.0, 9.4 * gainModeSm / 20.0);
        outComp = 0.22543894581216545 * std::pow (10.0, -9.4 * gainModeSm / 20.0);
        cHp2 = cHp2Clean + (cHp2Hot - cHp2Clean) * gainModeSm;
    }
};
} // namespace kelvane::dsp
