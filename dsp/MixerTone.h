#pragma once
#include "dsp/Shapers.h"
#include <cmath>
#include <complex>

// The mixer's tone stage: a third-order analogue network of the two EQ pots, discretised with the
// bilinear transform at the sub-sample rate, an inverting amplifier clipping on rail curve B and
// an offset servo; after down-sampling, two coupling high-passes, the channel's noise floor and
// the output scaling. The analogue network is also what the EQ parameter text shows, so its
// description below is free of any framework.
namespace kelvane::dsp
{
namespace ToneNetwork
{
// Coefficients of the monomials 1, pH, pH², pL, pL·pH, pL·pH², pL², pL²·pH, pL²·pH² for the
// numerator N3…N0 and the denominator D3…D0 of H(s), highest power of s first.
inline constexpr double kNumerator[4][9] = {
    { 0.0, 0.0, 0.0, -109387429148349.0, -6.7588703325e14, 3.249456890625e14, 109387429148349.0, 6.7588703325e14,
      -3.249456890625e14 },
    { -1.13779310535e17, -7.0302375e17, 3.379921875e17, -5.84331858877525e18, -2.002190609375e18, 8.20569921875e17,
      5.84331858877525e18, 2.002190609375e18, -8.20569921875e17 },
    { -5.9131314e21, -1.34578125e21, 3.515625e20, -1.4333087344375e22, -1.59948828125e21, 8.53515625e20,
      1.4058302290625e22, 7.4597265625e20, 0.0 },
    { -6.01875e24, 0.0, 0.0, -1.46121875e25, 0.0, 0.0, 0.0, 0.0, 0.0 },
};

inline constexpr double kDenominator[4][9] = {
    { 0.0, 0.0, 0.0, 460328773335849.0, -2.5995655125e13, -3.249456890625e14, -460328773335849.0, 2.5995655125e13,
      3.249456890625e14 },
    { 4.78810873035e17, -2.7039375e16, -3.379921875e17, 7.02493927627525e18, -3.61050765625e17, -8.20569921875e17,
      -7.02493927627525e18, 3.61050765625e17, 8.20569921875e17 },
    { 7.18213520375e21, 2.10859375e20, -1.205078125e21, 1.4529489893125e22, -1.59948828125e21, 8.53515625e20,
      -1.4804274946875e22, 7.4597265625e20, 0.0 },
    { 2.06309375e25, 0.0, 0.0, -1.46121875e25, 0.0, 0.0, 0.0, 0.0, 0.0 },
};

// Knob or smoothed pot position (0…1) to the bass and treble pot positions: two straight
// segments meeting at the centre, which sits at 0.488 (bass) and 0.515 (treble).
inline double lowTaper (double v) noexcept
{
    return v <= 0.5 ? 2.0 * v * 0.488 : (v - 0.5) * 2.0 * 0.512 + 0.488;
}

inline double highTaper (double v) noexcept
{
    return v <= 0.5 ? 2.0 * v * 0.515 : (v - 0.5) * 2.0 * 0.485 + 0.515;
}

// The analogue transfer function's coefficients for a pair of pot positions.
struct Analogue
{
    double n3 = 0.0, n2 = 0.0, n1 = 0.0, n0 = 0.0;
    double d3 = 0.0, d2 = 0.0, d1 = 0.0, d0 = 0.0;
};

// One coefficient: the table's nine weights times their monomials 1, pH, pH², pL, pL·pH, pL·pH²,
// pL², pL²·pH, pL²·pH², summed in that order. The filter at 8x is sensitive enough that another
// grouping (Horner's, say) moves the output by a float step, so the sum stays exactly this one.
inline double coefficient (const double (&c)[9], double pL, double pH) noexcept
{
    const double pH2 = pH * pH;
    const double pL2 = pL * pL;
    return c[0] + c[1] * pH + c[2] * pH2 + c[3] * pL + c[4] * (pL * pH) + c[5] * (pL * pH2)
           + c[6] * pL2 + c[7] * (pL2 * pH) + c[8] * (pL2 * pH2);
}

inline Analogue analogue (double pL, double pH) noexcept
{
    Analogue h;
    h.n3 = coefficient (kNumerator[0], pL, pH);
    h.n2 = coefficient (kNumerator[1], pL, pH);
    h.n1 = coefficient (kNumerator[2], pL, pH);
    h.n0 = coefficient (kNumerator[3], pL, pH);
    h.d3 = coefficient (kDenominator[0], pL, pH);
    h.d2 = coefficient (kDenominator[1], pL, pH);
    h.d1 = coefficient (kDenominator[2], pL, pH);
    h.d0 = coefficient (kDenominator[3], pL, pH);
    return h;
}

// |H(j·omega)| of the network, omega in radians per second.
inline double magnitude (const Analogue& h, double omega) noexcept
{
    const std::complex<double> s (0.0, omega);
    const auto s2 = s * s;
    const auto s3 = s * s * s;
    const auto num = h.n3 * s3 + h.n2 * s2 + h.n1 * s + h.n0;
    const auto den = h.d3 * s3 + h.d2 * s2 + h.d1 * s + h.d0;
    return std::abs (num / den);
}
} // namespace ToneNetwork

// The sub-sample state of the tone stage of one channel (T = double) or of both channels as the
// lanes of one value (T = Lane2); railC is the rail's previous input.
template <typename T>
struct ToneSubState
{
    T servoW, s1, s2, s3, railC;
};

// The tone filter's coefficients and the servo's, spread across the lanes of T, and the residual
// memo of the rail stage (one per lane, or none).
template <typename T>
struct ToneSubConstants
{
    T b0, b1, b2, b3, a1, a2, a3, cW;
    RailMemoFor<T>* memoC = nullptr;
};

// The tone stage split at its rail, like the amplifier's stages (see MixerInput.h): before the
// rail, the tone filter's output y for the input u (d is u less the servo), the rail's input being
// -y; after it, from the rail's output yC, the value w for the down-sampler, the servo and the
// filter's state update.
template <typename T>
struct ToneSubSample
{
    T d, y;
};

// With Fused (the engine's wider builds), multiply-adds fused and the cubic in Horner's form.
template <typename T, bool Fused = false>
KELVANE_INLINE T toneRailInput (const ToneSubState<T>& st, T u, ToneSubSample<T>& s, const ToneSubConstants<T>& k) noexcept
{
    s.d = u - st.servoW;
    s.y = mulAdd<Fused> (k.b0, s.d, st.s1);
    return -s.y;
}

template <typename T, bool Fused = false>
KELVANE_INLINE T toneFinish (ToneSubState<T>& st, T railIn, T yC, const ToneSubSample<T>& s, const ToneSubConstants<T>& k) noexcept
{
    st.railC = railIn;
    if constexpr (Fused)
    {
        const T w = negMulAdd<true> (yC * yC, mulAdd<true> (yC, spread<T> (kRailBCube), spread<T> (kRailBSquare)), yC);
        st.servoW = mulAdd<true> (k.cW, s.d - w, st.servoW);
        st.s1 = negMulAdd<true> (k.a1, s.y, mulAdd<true> (k.b1, s.d, st.s2));
        st.s2 = negMulAdd<true> (k.a2, s.y, mulAdd<true> (k.b2, s.d, st.s3));
        st.s3 = negMulAdd<true> (k.a3, s.y, k.b3 * s.d);
        return w;
    }
    const T w = yC - kRailBSquare * (yC * yC) - kRailBCube * (yC * yC * yC);
    st.servoW = st.servoW + k.cW * (s.d - w);
    st.s1 = st.s2 + k.b1 * s.d - k.a1 * s.y;
    st.s2 = st.s3 + k.b2 * s.d - k.a2 * s.y;
    st.s3 = k.b3 * s.d - k.a3 * s.y;
    return w;
}

// One sub-sample of the tone filter, the inverting stage and the servo; returns the value for the
// down-sampler. The same arithmetic in the same order for one channel or for both.
template <typename T>
KELVANE_INLINE T toneStage (ToneSubState<T>& st, T u, const ToneSubConstants<T>& k) noexcept
{
    ToneSubSample<T> s;
    const T railIn = toneRailInput (st, u, s, k);
    return toneFinish (st, railIn, RailStage::output (railIn, st.railC, kRailB, k.memoC), s, k);
}

struct MixerTone
{
    static constexpr double mixerOutScale = 0.8110653504973809;
    // Time constants in seconds: the offset servo and the two output coupling high-passes
    // (about 13.77 Hz and 5.46 Hz).
    static constexpr double kServoTau = 0.14159214606628512;
    static constexpr double kCouplingTauA = 0.011559327167865292, kCouplingTauB = 0.029153770466490373;
    // The channel's noise floor: its level over the reference bandwidth, scaled to the host band.
    static constexpr double kNoiseFloor = 4.926063433495771e-05, kNoiseBandwidthHz = 21823.0,
                            kNoiseFloorDivisor = 1.1110919472171013;

    struct Channel
    {
        double servoW = 0.0;
        double s1 = 0.0, s2 = 0.0, s3 = 0.0; // tone filter, transposed direct form II
        RailStage railC;                     // inverting stage's rail (curve B)
        double hpA = 0.0, hpB = 0.0;         // output coupling high-passes (host rate)
    };

    Channel channels[2];

    // Digital tone filter (a0 = 1) and the tapers and sub-sample rate it was designed for.
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, b3 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
    double designedLow = -1.0, designedHigh = -1.0, designedRate = -1.0;

    // Rate constants.
    double subRate = 0.0, cW = 0.0, cA = 0.0, cB = 0.0, sigma = 0.0;

    void prepare (double sampleRate, int osFactor) noexcept
    {
        subRate = static_cast<double> (osFactor) * sampleRate;
        cW = 0.5 * (1.0 - std::exp (-1.0 / (kServoTau * subRate)));
        cA = 1.0 - std::exp (-1.0 / (kCouplingTauA * sampleRate));
        cB = 1.0 - std::exp (-1.0 / (kCouplingTauB * sampleRate));
        sigma = kNoiseFloor / std::sqrt (kNoiseBandwidthHz / (0.5 * sampleRate)) / kNoiseFloorDivisor;
        designedLow = designedHigh = designedRate = -1.0; // the next design runs whatever the pots
    }

    void clear() noexcept
    {
        for (auto& c : channels)
            c = Channel {};
    }

    // Designs the digital filter for the smoothed pot positions when they or the rate changed.
    void design (double eqLowPot, double eqHighPot) noexcept
    {
        const double pL = ToneNetwork::lowTaper (eqLowPot);
        const double pH = ToneNetwork::highTaper (eqHighPot);
        if (pL == designedLow && pH == designedHigh && subRate == designedRate)
            return;
        designedLow = pL;
        designedHigh = pH;
        designedRate = subRate;

        const auto h = ToneNetwork::analogue (pL, pH);
        const double c = 2.0 * subRate;
        const double p3 = h.n3 * (c * c * c), p2 = h.n2 * (c * c), p1 = h.n1 * c, p0 = h.n0;
        const double q3 = h.d3 * (c * c * c), q2 = h.d2 * (c * c), q1 = h.d1 * c, q0 = h.d0;
        const double g = 1.0 / (q3 + q2 + q1 + q0);

        // Bilinear transform, with the network's sign inverted.
        b0 = -(p3 + p2 + p1 + p0) * g;
        b1 = -(-3.0 * p3 - p2 + p1 + 3.0 * p0) * g;
        b2 = -(3.0 * p3 - p2 - p1 + 3.0 * p0) * g;
        b3 = -(-p3 + p2 - p1 + p0) * g;
        a1 = (-3.0 * q3 - q2 + q1 + 3.0 * q0) * g;
        a2 = (3.0 * q3 - q2 - q1 + 3.0 * q0) * g;
        a3 = (-q3 + q2 - q1 + q0) * g;
    }

    template <typename T>
    ToneSubConstants<T> subConstants() const noexcept
    {
        return { spread<T> (b0), spread<T> (b1), spread<T> (b2), spread<T> (b3),
                 spread<T> (a1), spread<T> (a2), spread<T> (a3), spread<T> (cW) };
    }

    // Host-rate output of one channel from the down-sampler's output z and a Gaussian draw.
    double finish (int ch, double z, double gaussian) noexcept
    {
        auto& c = channels[ch];
        const double p = z - c.hpA;
        c.hpA = c.hpA + cA * p;
        const double q = p - c.hpB;
        c.hpB = c.hpB + cB * q;
        const double r = -q + sigma * gaussian;
        return mixerOutScale * r;
    }
};
} // namespace kelvane::dsp
