#pragma once
#include "dsp/EllipticOSChain2.h"
#include "dsp/Filters.h"
#include "dsp/Shapers.h"
#include "dsp/TapeCurveV2.h"
#include <algorithm>
#include <cmath>

// Record and playback response of the tape: crosstalk between the two tracks, the drive into the
// magnetisation curve (with a slope term and a little output feedback) at F times the host rate,
// the tape's bandwidth, and back at the host rate the level compensation, the playback low-pass,
// the bias tilt, the wear loss and the head bump.
namespace kelvane::dsp
{
// The tape controls of a block (fixed values of the model), as doubles.
struct TapeControls
{
    double tapeDrive = 0.3, wowFlutter = 0.05, wear = 0.15, bias = 0.5, slowSpeed = 1.0, tapeType = 1.0;
};

struct DriveTargets
{
    double gain = 1.0, amount = 0.0;
};

inline double tapeSpeedWear (double wear, double slowSpeed) noexcept
{
    return 1.0 + 0.25 * std::sqrt (wear) + 0.2 * std::sqrt (slowSpeed);
}

// Targets of the drive smoothers for a wear value and the controls.
inline DriveTargets tapeDriveTargets (double wear, const TapeControls& controls) noexcept
{
    const double d = controls.tapeDrive;
    const double speedWear = tapeSpeedWear (wear, controls.slowSpeed);
    DriveTargets t;
    t.amount = d <= 0.001 ? 0.0 : std::min (0.35 + d, speedWear * d);
    t.gain = std::pow (10.0, (20.0 * std::log10 ((1.0 + 1.5 * (wear * wear)) * speedWear) + 24.0 * d - 12.0) / 20.0);
    return t;
}

// Playback bandwidth of the tape in Hz for the tape speed (slowSpeed 0 the fast speed, 1 the slow
// one) and tape type.
inline double tapeBandwidth (double slowSpeed, double tapeType) noexcept
{
    const double T = tapeType;
    const double vFast = 11000.0 * (1.0 - T) + 13000.0 * T;
    const double vSlow = 8000.0 * (1.0 - T) + 11000.0 * T;
    return vFast - (vFast - vSlow) * slowSpeed;
}

// Coefficients from the rate, the oversampling factor and the controls, shared by both channels.
struct TapeRecordCoefficients
{
    // Corners in rad/s of the crosstalk low-pass (6 kHz) and the bias tilt low-pass (3 kHz).
    static constexpr double kCrosstalkCornerRad = 37699.11184308, kBiasTiltCornerRad = 18849.55592154;
    // The floor of the bandwidth that sets the sub-sample low-pass, in Hz.
    static constexpr double kMinBandwidthHz = 3500.0;
    // Wear loss: a head-to-tape spacing of kHeadGapPerWear metres at wear 1 and a tape running at
    // kFastSpeedMps metres per second at slowSpeed 0 and kSlowSpeedMps at slowSpeed 1. The spacing
    // loss exp(−2π·gap·f/v) at tape speed v is 3 dB down at f = v·ln √2/(2π·gap).
    static constexpr double kHeadGapPerWear = 5e-7;
    static constexpr double kFastSpeedMps = 0.09525, kSlowSpeedMps = 0.047625;
    // The drop from the fast speed to the slow one: the slow speed itself, the fast being twice it.
    static constexpr double kFastToSlowMps = kFastSpeedMps - kSlowSpeedMps;
    static_assert (kFastToSlowMps == kSlowSpeedMps);
    static constexpr double kHalfLn2 = 0.34657359; // ln √2

    double cPre = 0.0;         // 6 kHz low-pass of the crosstalk
    double cOs = 0.0;          // tape bandwidth at the sub-sample rate
    BiquadCoefficients playLp; // playback low-pass
    double c3k = 0.0;          // bias tilt low-pass
    double cWear = 0.0;        // wear loss (0: off)
    BiquadCoefficients bump;   // head bump

    void update (double fs, int factor, const TapeControls& controls) noexcept
    {
        const double d = controls.tapeDrive, s = controls.slowSpeed, T = controls.tapeType, wear = controls.wear;
        cPre = 1.0 - std::exp (-kCrosstalkCornerRad / fs);

        const double V = tapeBandwidth (s, T);
        const double Wd = fs / (kTwoPi * std::max (kMinBandwidthHz, (1.0 - 0.22 * d) * (1.0 - 0.18 * wear) * V)) + 1.0;
        cOs = 1.0 - std::pow (1.0 - 1.0 / Wd, 2.0 / static_cast<double> (factor));

        playLp = BiquadCoefficients::lowPass (std::min (0.45 * fs, std::max (4000.0, V)), fs);
        c3k = 1.0 - std::exp (-kBiasTiltCornerRad / fs);

        cWear = 0.0;
        const double g = kHeadGapPerWear * wear;
        if (g >= 1e-10)
        {
            // Spacing loss of a head-to-tape gap g at the tape speed, as a one-pole corner.
            const double fw = (kFastSpeedMps - kFastToSlowMps * s) * kHalfLn2 / (kTwoPi * g);
            if (0.45 * fs > fw)
                cWear = 1.0 - std::exp (-kTwoPi * fw / fs);
        }

        const double f0 = std::min (0.45 * fs, 45.0 * s + 65.0);
        const double w0 = kTwoPi * f0 / fs;
        const double alpha = std::sin (w0) / (2.0 * (0.4 * s + 1.6));
        const double gainDb = (1.0 + 0.6 * std::max (0.0, controls.bias - 0.5)) * (8.0 * d) * (1.06 * (1.0 - T) + T);
        bump = BiquadCoefficients::peaking (f0, fs, alpha, std::pow (10.0, gainDb / 40.0));
    }
};

// Values derived once per block from the smoothed wear W and bias β.
struct TapeRecordBlock
{
    double bias = 0.5; // β
    double M = 0.45, invM = 1.0 / 0.45;
    double fc = 2.2;
    double offset = 0.004;
    double dcComp = 0.0;
    double levelComp = 1.0;
    double crosstalk = 0.0;
    double slopeGain = 0.0;
    double re = 0.0, ro = 0.0;

    // Updates the values and rebuilds the curve when the shape changed; returns the drive targets.
    DriveTargets update (double wearSm, double biasSm, const TapeControls& controls, TapeCurveV2& curve) noexcept
    {
        const double W = wearSm, beta = biasSm, T = controls.tapeType;
        const double under = std::max (0.0, 2.0 * (0.5 - beta));
        const double over = std::max (0.0, 2.0 * (beta - 0.5));

        bias = beta;
        M = (1.0 + 0.12 * over - 0.22 * (over * over)) * (1.0 - 0.26 * under) * (0.4 + (0.45 - 0.4) * T);
        invM = 1.0 / M;
        fc = 2.2 - 0.55 * under + 0.3 * over;
        if (curve.needsBuild (fc))
            curve.fcBuild (fc);
        offset = 0.004 + 0.028 * (under * under);
        dcComp = curve.evaluate (offset, M, invM);
        levelComp = std::pow (10.0, (-1.5 * std::pow (over, 1.5) - 0.7 * std::pow (under, 1.5)) / 20.0);
        crosstalk = 0.003 + 0.008 * W;
        slopeGain = -0.02 * W;
        re = 2.0 * std::abs (beta - 0.5);
        ro = (2.0 - re) * re * 0.5;
        return tapeDriveTargets (W, controls);
    }
};

// What the sub-sample loop reads, per host sample: for one channel (T = double) or for both
// channels as the lanes of one value (T = Lane2), each value spread across the lanes so that the
// loop uses it as it is.
template <typename T>
struct RecordSubInputs
{
    T driveGain, dry, wet;                // dry and wet: 1 − 0.45·driveAmount and 0.45·driveAmount
    T offset, slopeGain, M, invM, dcComp; // from the block values
    T cOs;                                // from the coefficients
    const TapeCurveV2* curve;
};

// The sub-sample state of one channel (T = double) or of both as lanes (T = Lane2).
template <typename T>
struct RecordSubState
{
    T xPrev, yPrev, osLp;
};

// One sub-sample split where the stage's recursion is. The curve's input takes the curve's last
// output (the output feedback), and the tape bandwidth's low-pass its own last value; the drive
// and its slope term before them (the slope of the drive's input, not of any output) and the soft
// ceiling after them wait on no result of the stage. recordSubSample() runs the three parts for one
// sub-sample; TapeRecord::AcrossTime runs the two outer ones across all sub-samples of a host
// sample at once. Either way, per lane the same operations in the same order.

// The slope term's argument: 100 times the drive's step.
template <typename T>
KELVANE_INLINE T recordSlopeArgument (T xd, T xdPrev) noexcept
{
    return 100.0 * (xd - xdPrev);
}

// The recursive part: the curve's input from the driven input xd and its slope term's pade()
// value, the curve and the tape bandwidth; returns the soft ceiling's input.
template <typename T, bool Fused = false>
KELVANE_INLINE T recordCurveStep (RecordSubState<T>& st, T xd, T slope, const RecordSubInputs<T>& in) noexcept
{
    if constexpr (Fused)
    {
        // The wider builds: multiply-adds fused, the curve's polynomials too.
        const T u = mulAdd<true> (in.slopeGain, slope, mulAdd<true> (st.yPrev, spread<T> (0.08), xd) + in.offset);
        const T y = in.curve->template evaluate<true> (u, in.M, in.invM) - in.dcComp;
        st.osLp = mulAdd<true> (in.cOs, y - st.osLp, st.osLp) + 1e-20;
        st.xPrev = xd;
        st.yPrev = y;
        return mulAdd<true> (in.wet, st.osLp, y * in.dry);
    }
    const T u = xd + 0.08 * st.yPrev + in.offset + in.slopeGain * slope;
    const T y = in.curve->evaluate (u, in.M, in.invM) - in.dcComp;
    st.osLp = st.osLp + in.cOs * (y - st.osLp) + 1e-20;
    st.xPrev = xd;
    st.yPrev = y;
    return y * in.dry + in.wet * st.osLp;
}

// The tape's soft ceiling.
inline constexpr double kRecordCeilingKnee = 0.8;

// One sub-sample through the drive, the curve and the tape bandwidth: the same arithmetic in the
// same order whether T holds one channel or both. The slope term's pade() is the plain one in
// every build, as in TapeRecord::AcrossTime (whose four-at-once form has no fused operation).
template <typename T, bool Fused = false>
KELVANE_INLINE T recordSubSample (RecordSubState<T>& st, T x, const RecordSubInputs<T>& in) noexcept
{
    const T xd = in.driveGain * x;
    const T slope = pade (recordSlopeArgument (xd, st.xPrev));
    return SoftCeiling::curve (recordCurveStep<T, Fused> (st, xd, slope, in), kRecordCeilingKnee);
}

// The record stage of both channels with its oversampling pair.
struct TapeRecord
{
    using SubInputs = RecordSubInputs<Lane2>;
    using SubState = RecordSubState<Lane2>;

    EllipticOSChain2<double> up, down;
    int factor = 8;

    void prepare (int osFactor) noexcept
    {
        factor = osFactor;
        up.configure (osFactor);
        down.configure (osFactor);
    }

    void clear() noexcept
    {
        preLp = biasLp = wearLp = Lane2();
        sub = SubState {};
        playLp.clear();
        bump.clear();
        up.clear();
        down.clear();
    }

    SubState loadSubState() const noexcept { return sub; }
    void storeSubState (const SubState& st) noexcept { sub = st; }

    // With Fused (the engine's wider builds only), multiply-adds fused.
    template <bool Fused = false>
    KELVANE_INLINE static Lane2 step (SubState& st, Lane2 x, const SubInputs& in) noexcept
    {
        return recordSubSample<Lane2, Fused> (st, x, in);
    }

    // The record stage's sub-samples of one host sample with its feed-forward parts across time:
    // drive() gives every sub-sample's driven input and slope term at once, curveStep() runs the
    // recursion for sub-sample j (in order; the caller may interleave other work), ceiling() checks
    // all sub-samples against the soft ceiling's knee at once. Per lane the operations of
    // recordSubSample(). At eight or four sub-samples, drive() takes two sub-samples of both
    // channels at a time as four values of the compiler's generic vectors (one 256-bit register
    // where the caller is compiled for AVX2, two two-lane registers on SSE2 or NEON).
    struct AcrossTime
    {
        static constexpr int kMaxValues = 2 * 8;
        alignas (32) double xd[kMaxValues], slope[kMaxValues];
        int count = 0;

        KELVANE_INLINE void drive (const Lane2* x, int subSamples, const SubState& st, const SubInputs& in) noexcept
        {
            count = subSamples;
#if defined(__GNUC__) || defined(__clang__)
            if (count == 8)
                return driveFour<8> (x, st, in);
            if (count == 4)
                return driveFour<4> (x, st, in);
#endif
            Lane2 previous = st.xPrev;
            for (int j = 0; j < count; ++j)
            {
                const Lane2 d = in.driveGain * x[j];
                d.store (xd + 2 * j);
                pade (recordSlopeArgument (d, previous)).store (slope + 2 * j);
                previous = d;
            }
        }

        // Sub-sample j's recursion; y gets the soft ceiling's input, which ceiling() turns into the output.
        template <bool Fused = false>
        KELVANE_INLINE void curveStep (SubState& st, int j, const SubInputs& in, Lane2& y) const noexcept
        {
            y = recordCurveStep<Lane2, Fused> (st, Lane2::load (xd + 2 * j), Lane2::load (slope + 2 * j), in);
        }

        KELVANE_INLINE void ceiling (Lane2* y) const noexcept
        {
            if (count == 8)
                return ceilingOf<8> (y);
            if (count == 4)
                return ceilingOf<4> (y);
            for (int j = 0; j < count; ++j)
                y[j] = SoftCeiling::curve (y[j], kRecordCeilingKnee);
        }

    private:
#if defined(__GNUC__) || defined(__clang__)
        template <int Count>
        KELVANE_INLINE void driveFour (const Lane2* x, const SubState& st, const SubInputs& in) noexcept
        {
            static_assert (sizeof (Lane2) == 2 * sizeof (double) && Count % 2 == 0);
            using Four = double __attribute__ ((vector_size (32)));
            const double g = in.driveGain.left();
            const Four gain { g, g, g, g };
            // The driven input one sub-sample before each value: the state's for the first.
            Four previous {};
            __builtin_memcpy (reinterpret_cast<char*> (&previous) + sizeof (Lane2), &st.xPrev, sizeof (Lane2));
            alignas (32) double argument[2 * Count];
            for (int c = 0; c < Count / 2; ++c)
            {
                Four v;
                __builtin_memcpy (&v, x + 2 * c, sizeof v);
                const Four d = gain * v;
                const Four before = __builtin_shufflevector (previous, d, 2, 3, 4, 5);
                const Four a = 100.0 * (d - before);
                __builtin_memcpy (xd + 4 * c, &d, sizeof d);
                __builtin_memcpy (argument + 4 * c, &a, sizeof a);
                previous = d;
            }
            padeMany<2 * Count> (argument, slope);
        }
#endif

        template <int Count>
        KELVANE_INLINE void ceilingOf (Lane2* y) const noexcept
        {
            const Lane2 knee = Lane2::broadcast (kRecordCeilingKnee);
            LaneMask within = lessEqualLanes (abs (y[0]), knee);
            for (int j = 1; j < Count; ++j)
                within = within & lessEqualLanes (abs (y[j]), knee);
            if (within.bits() != 3)
                for (int j = 0; j < Count; ++j)
                    y[j] = SoftCeiling::curve (y[j], kRecordCeilingKnee);
        }
    };

    // The sub-sample inputs of a host sample, for one channel (T = double) or both (T = Lane2).
    template <typename T = Lane2>
    static RecordSubInputs<T> subInputs (double driveGain, double driveAmount, const TapeRecordCoefficients& c,
                                         const TapeRecordBlock& b, const TapeCurveV2& curve) noexcept
    {
        const auto spread = [] (double x) { return kelvane::dsp::spread<T> (x); };
        return { spread (driveGain), spread (1.0 - 0.45 * driveAmount), spread (0.45 * driveAmount),
                 spread (b.offset), spread (b.slopeGain), spread (b.M), spread (b.invM), spread (b.dcComp),
                 spread (c.cOs), &curve };
    }

    // Turns the mixer outputs m into the tape inputs Ah of both channels; returns the played-back h.
    Lane2 process (const double m[2], double Ah[2], double driveGain, double driveAmount,
                   const TapeRecordCoefficients& c, const TapeRecordBlock& b, const TapeCurveV2& curve) noexcept
    {
        Lane2 x[8], y[8];
        up.upsample (upsamplerInput (m, Ah, c, b), x, factor);
        const auto in = subInputs (driveGain, driveAmount, c, b, curve);
        auto st = loadSubState();
        for (int j = 0; j < factor; ++j)
            y[j] = step (st, x[j], in);
        storeSubState (st);
        return playback (down.downsample (y, factor), driveGain, driveAmount, c, b);
    }

    // The host-rate start of process(): the crosstalk gives the tape inputs Ah; returns the
    // up-sampler's input (Ah scaled by the factor; zeros follow it).
    Lane2 upsamplerInput (const double m[2], double Ah[2], const TapeRecordCoefficients& c,
                          const TapeRecordBlock& b) noexcept
    {
        const Lane2 in (m[0], m[1]);
        preLp = preLp + c.cPre * (in - preLp) + 1e-20;
        // Each track takes the other's pre-filtered signal.
        const Lane2 tapeIn = in + b.crosstalk * preLp.swapped();
        tapeIn.store (Ah);
        return static_cast<double> (factor) * tapeIn;
    }

    // The host-rate end of process(): the playback response of the down-sampler's last output z.
    Lane2 playback (Lane2 z, double driveGain, double driveAmount, const TapeRecordCoefficients& c,
                    const TapeRecordBlock& b) noexcept
    {
        const Lane2 r = z * (0.92 / driveGain) * b.levelComp;
        Lane2 h = playLp.process (c.playLp, r, 1e-20);

        biasLp = biasLp + c.c3k * (h - biasLp) + 1e-20;
        if (b.bias >= 0.5)
            h = h * (1.0 - b.re) + biasLp * b.re;
        else
            h = h + (h - biasLp) * b.ro;

        if (c.cWear > 0.0)
        {
            wearLp = wearLp + c.cWear * (h - wearLp) + 1e-20;
            h = wearLp;
        }

        if (driveAmount > 0.01)
            h = bump.process (c.bump, h, 1e-20);
        return h;
    }

private:
    // Both channels' state, left and right as lanes.
    Lane2 preLp;               // crosstalk pre-filter
    SubState sub;              // the sub-sample recursion between host samples
    BiquadLanes<Lane2> playLp; // playback low-pass
    Lane2 biasLp, wearLp;
    BiquadLanes<Lane2> bump; // head bump
};
} // namespace kelvane::dsp
