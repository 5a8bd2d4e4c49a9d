#include "dsp/TapeRecord.h"
#include <gtest/gtest.h>
#include <bit>
#include <cstdint>
#include <cmath>
#include <complex>
#include <memory>

using namespace kelvane::dsp;

namespace
{
// The product's fixed tape controls, as the engine reads them (floats widened to doubles).
TapeControls fixedControls()
{
    return { 0.3f, 0.05f, 0.15f, 0.5f, 1.0f, 1.0f };
}

std::complex<double> response (const BiquadCoefficients& c, double f, double fs)
{
    const auto z1 = std::polar (1.0, -2.0 * M_PI * f / fs);
    return (c.b0 + c.b1 * z1 + c.b2 * z1 * z1) / (1.0 + c.a1 * z1 + c.a2 * z1 * z1);
}

double gainDb (const BiquadCoefficients& c, double f, double fs)
{
    return 20.0 * std::log10 (std::abs (response (c, f, fs)));
}

// The record stage of both channels at a rate, with its block values for wear and bias.
struct RecordRig
{
    TapeControls controls = fixedControls();
    TapeCurveV2 curve;
    TapeRecordCoefficients coefficients;
    TapeRecordBlock block;
    TapeRecord record;
    DriveTargets drive;
    double fs;

    explicit RecordRig (double rate, TapeControls c = fixedControls()) : controls (c), fs (rate)
    {
        const int factor = rate <= 60000.0 ? 8 : 4;
        record.prepare (factor);
        coefficients.update (rate, factor, controls);
        drive = block.update (controls.wear, controls.bias, controls, curve);
    }

    void step (double left, double right, double h[2], double Ah[2])
    {
        const double m[2] = { left, right };
        record.process (m, Ah, drive.gain, drive.amount, coefficients, block, curve).store (h);
    }
};
} // namespace

// The block values and coefficients the fixed controls give.
TEST (TapeRecord, FixedControlsGiveTheNominalMachine)
{
    RecordRig rig (44100.0);
    const auto& b = rig.block;
    EXPECT_EQ (b.fc, 2.2);
    EXPECT_NEAR (b.M, 0.45, 1e-15);
    EXPECT_EQ (b.offset, 0.004);
    EXPECT_EQ (b.levelComp, 1.0);
    EXPECT_NEAR (b.dcComp, 0.004 / std::pow (1.0 + std::pow (0.004 / 0.45, 2.2), 1.0 / 2.2), 1e-15);
    EXPECT_NEAR (b.crosstalk, 0.0042, 1e-9);
    EXPECT_EQ (rig.curve.fc, 2.2);
    EXPECT_EQ (tapeBandwidth (1.0, 1.0), 11000.0);

    // Head bump: +2.4 dB at 110 Hz, and Q 2 — the band between the two half-gain points is
    // 1/Q wide on the prewarped frequency axis of the bilinear transform.
    const auto& bump = rig.coefficients.bump;
    const double fs = 44100.0, f0 = 110.0;
    EXPECT_NEAR (gainDb (bump, f0, fs), 2.4, 1e-6);
    auto halfGain = [&] (double lo, double hi) {
        for (int i = 0; i < 200; ++i)
        {
            const double mid = 0.5 * (lo + hi);
            const bool above = gainDb (bump, mid, fs) > 1.2;
            (above == (lo < f0) ? hi : lo) = mid;
        }
        return 0.5 * (lo + hi);
    };
    const double warp0 = std::tan (M_PI * f0 / fs);
    const double lower = std::tan (M_PI * halfGain (1.0, f0) / fs) / warp0;
    const double upper = std::tan (M_PI * halfGain (f0, 2000.0) / fs) / warp0;
    EXPECT_NEAR (upper - lower, 0.5, 1e-6);

    // Wear loss: its corner (about 35 kHz) lies above 0.45·fs at 44.1 kHz, so it is off.
    EXPECT_EQ (rig.coefficients.cWear, 0.0);
    // At 96 kHz it is a one-pole at that corner.
    RecordRig fast (96000.0);
    ASSERT_GT (fast.coefficients.cWear, 0.0);
    const double corner = -std::log (1.0 - fast.coefficients.cWear) * 96000.0 / (2.0 * M_PI);
    EXPECT_NEAR (corner, 35026.0, 5.0);
    // The playback low-pass sits at the tape bandwidth.
    EXPECT_NEAR (gainDb (rig.coefficients.playLp, 11000.0, 44100.0), gainDb (BiquadCoefficients::lowPass (11000.0, 44100.0), 11000.0, 44100.0), 1e-12);
}

// Drive targets: the fixed drive and drive 0 (amount 0, −12 dB scaled by the wear and speed factors).
TEST (TapeRecord, DriveTargets)
{
    const auto c = fixedControls();
    const double speedWear = 1.0 + 0.25 * std::sqrt (c.wear) + 0.2;
    const auto fixed = tapeDriveTargets (c.wear, c);
    EXPECT_NEAR (fixed.amount, std::min (0.65, speedWear * 0.3), 1e-7);
    EXPECT_NEAR (20.0 * std::log10 (fixed.gain), 20.0 * std::log10 ((1.0 + 1.5 * 0.0225) * speedWear) + 7.2 - 12.0, 1e-5);

    auto noDrive = c;
    noDrive.tapeDrive = 0.0;
    const auto zero = tapeDriveTargets (c.wear, noDrive);
    EXPECT_EQ (zero.amount, 0.0);
    EXPECT_NEAR (20.0 * std::log10 (zero.gain), 20.0 * std::log10 ((1.0 + 1.5 * 0.0225) * speedWear) - 12.0, 1e-5);
}

// Silence stays silent: the curve's bias offset is removed by dcComp, and the slope term is 0. A
// constant input settles to a constant output.
TEST (TapeRecord, ConstantInputGivesConstantOutput)
{
    for (double level : { 0.0, 0.1, -0.3 })
    {
        auto rig = std::make_unique<RecordRig> (44100.0);
        double h[2], Ah[2];
        double first = 0.0, last = 0.0;
        for (int i = 0; i < 44100; ++i)
        {
            rig->step (level, level, h, Ah);
            if (level == 0.0)
            {
                ASSERT_LT (std::abs (h[0]), 1e-15) << i;
            }
            if (i == 40000)
                first = h[0];
            last = h[0];
        }
        EXPECT_NEAR (last, first, 1e-12) << level;
        EXPECT_EQ (h[0], h[1]);
    }
}

// Small signals pass at unity: the gain 0.92/driveGain undoes the drive and the curve's feedback,
// with or without drive (without drive the head bump is off too).
TEST (TapeRecord, SmallSignalLevelIsRestored)
{
    for (double drive : { 0.0, 0.3 })
    {
        auto controls = fixedControls();
        controls.tapeDrive = drive;
        auto rig = std::make_unique<RecordRig> (44100.0, controls);
        double h[2], Ah[2], sumIn = 0.0, sumOut = 0.0;
        for (int i = 0; i < 44100; ++i)
        {
            const double x = 0.001 * std::sin (2.0 * M_PI * 1000.0 * i / 44100.0);
            rig->step (x, 0.0, h, Ah);
            if (i >= 22050)
            {
                sumIn += x * x;
                sumOut += h[0] * h[0];
            }
        }
        // The playback low-pass at 11 kHz takes about 0.03 dB at 1 kHz.
        EXPECT_NEAR (10.0 * std::log10 (sumOut / sumIn), 0.0, 0.1) << "drive " << drive;
    }
}

// Crosstalk: each channel receives the other's 6 kHz low-passed signal, scaled by 0.003 + 0.008·W.
TEST (TapeRecord, CrosstalkFeedsTheOtherTrack)
{
    auto rig = std::make_unique<RecordRig> (44100.0);
    double h[2], Ah[2];
    for (int i = 0; i < 4410; ++i)
        rig->step (0.5, 0.0, h, Ah);
    EXPECT_EQ (Ah[0], 0.5);
    EXPECT_NEAR (Ah[1], rig->block.crosstalk * 0.5, 1e-12);
}

// A large input saturates: about ±0.45 after the curve, within ±1 after the 0.8 ceiling.
TEST (TapeRecord, LargeInputSaturates)
{
    auto rig = std::make_unique<RecordRig> (44100.0);
    RecordSubState<double> st {};
    const auto in = TapeRecord::subInputs<double> (rig->drive.gain, rig->drive.amount, rig->coefficients, rig->block,
                                                   rig->curve);
    for (double x : { 5.0, -5.0, 1e3, -1e6 })
    {
        double v = 0.0;
        for (int i = 0; i < 64; ++i)
        {
            v = recordSubSample (st, x, in);
            ASSERT_LE (std::abs (v), 1.0);
        }
        const double tolerance = std::abs (x) >= 1e3 ? 1e-6 : 0.01;
        EXPECT_NEAR (std::abs (st.yPrev), 0.45 - (x > 0 ? rig->block.dcComp : -rig->block.dcComp), tolerance) << x;
    }
}

// The record stage with its feed-forward parts across time (the drive and slope term of every
// sub-sample at once, the recursion, then the soft ceiling's check for all) gives what one
// sub-sample after the other gives, bit for bit: at each sub-sample count, on quiet input, on
// steps whose slope term lies beyond pade()'s ±3 in one lane only, and on levels past the ceiling's
// knee, with left and right different.
TEST (TapeRecord, AcrossTimeGivesEachSubSampleItsOwnResult)
{
    auto rig = std::make_unique<RecordRig> (48000.0);
    const auto in = TapeRecord::subInputs (rig->drive.gain * 3.0, 0.6, rig->coefficients, rig->block, rig->curve);
    const auto bits = [] (double v) { return std::bit_cast<uint64_t> (v); };
    for (int count : { 8, 4, 2, 1 })
    {
        for (double level : { 1e-3, 0.2, 3.0 })
        {
            TapeRecord::SubState oneByOne {}, acrossTime {};
            uint32_t noise = 12345u;
            for (int sample = 0; sample < 200; ++sample)
            {
                Lane2 x[8];
                for (int j = 0; j < count; ++j)
                {
                    noise = noise * 1664525u + 1013904223u;
                    const double left = level * std::sin (0.37 * (sample * count + j));
                    // The right lane jumps now and then: its slope term alone beyond ±3.
                    const double right = (noise >> 28) == 0 ? -left + 0.5 * level : 0.3 * left;
                    x[j] = Lane2 (left, right);
                }
                Lane2 expected[8], y[8];
                for (int j = 0; j < count; ++j)
                    expected[j] = recordSubSample (oneByOne, x[j], in);
                TapeRecord::AcrossTime across;
                across.drive (x, count, acrossTime, in);
                for (int j = 0; j < count; ++j)
                    across.curveStep (acrossTime, j, in, y[j]);
                across.ceiling (y);
                for (int j = 0; j < count; ++j)
                {
                    ASSERT_EQ (bits (y[j].left()), bits (expected[j].left())) << count << " sub-samples, level " << level << ", sample " << sample << ", j " << j;
                    ASSERT_EQ (bits (y[j].right()), bits (expected[j].right())) << count << " sub-samples, level " << level << ", sample " << sample << ", j " << j;
                }
                ASSERT_EQ (bits (acrossTime.xPrev.right()), bits (oneByOne.xPrev.right()));
                ASSERT_EQ (bits (acrossTime.yPrev.left()), bits (oneByOne.yPrev.left()));
            }
        }
    }
}

// The soft ceiling's check across all sub-samples: values past the knee in one lane of one
// sub-sample take the curve there and leave the others as they are.
TEST (TapeRecord, AcrossTimeCeilingBendsOnlyWhatPassesTheKnee)
{
    auto rig = std::make_unique<RecordRig> (48000.0);
    const auto in = TapeRecord::subInputs (rig->drive.gain, rig->drive.amount, rig->coefficients, rig->block, rig->curve);
    for (int count : { 8, 4, 2 })
        for (int past = 0; past < count; ++past)
            for (double level : { 0.95, -2.0, 1e9 })
            {
                TapeRecord::SubState st {};
                TapeRecord::AcrossTime across;
                const Lane2 x[8] {};
                across.drive (x, count, st, in);
                Lane2 y[8], expected[8];
                for (int j = 0; j < count; ++j)
                {
                    y[j] = Lane2 (0.1 * j, j == past ? level : -0.7);
                    expected[j] = SoftCeiling::curve (y[j], kRecordCeilingKnee);
                }
                across.ceiling (y);
                for (int j = 0; j < count; ++j)
                {
                    EXPECT_EQ (y[j].left(), expected[j].left()) << count << " " << past << " " << level << " " << j;
                    EXPECT_EQ (y[j].right(), expected[j].right()) << count << " " << past << " " << level << " " << j;
                }
                EXPECT_LE (std::abs (y[past].right()), 1.0);
                EXPECT_NE (y[past].right(), level);
            }
}
