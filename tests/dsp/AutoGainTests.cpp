/*
 * Checks the auto gain compensation: the input level and fractional breakpoint coordinate of the
 * input gain knob, the total compensation in dB and its linear factor for given settings against
 * sums of table values, interpolation along a row, and that nonsense settings still give a finite,
 * positive factor.
 */
#include "dsp/AutoGainLUT.h"
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using Bramwyn::AutoGainLUT::Mixer;
using Bramwyn::AutoGainLUT::Settings;

TEST (AutoGain, InputLevelAndCoordinateOfTheInputGainKnob)
{
    struct Case
    {
        float inputGain;
        double levelDb, levelTolerance;
        float coordinate, coordinateTolerance;
    };
    const Case cases[] = {
        { 0.0f, -180.0, 1e-4, 0.0f, 0.0f },     // 8·x³ floored at 1e-9
        { 0.25f, -18.0618, 1e-4, 0.32486f, 1e-4f },
        { 0.5f, 0.0, 0.0, 5.0f, 0.0f },          // exactly on a breakpoint
        { 1.0f, 40.14, 0.01, 15.0f, 0.0f },      // the pot's full gain, above the last breakpoint
    };
    for (const auto& c : cases)
    {
        // The coordinate is a fractional breakpoint index; 0.25 gives about -18.06 dB, which lies
        // 0.32486 of the way from breakpoint 0 to 1.
        const float level = Mixer::inputLevelDb (c.inputGain);
        EXPECT_NEAR (level, c.levelDb, c.levelTolerance) << c.inputGain;
        EXPECT_NEAR (Mixer::inputCoordinate (level), c.coordinate, c.coordinateTolerance) << c.inputGain;
    }
}

TEST (AutoGain, FactorOfTheSettingsFromTheTables)
{
    // Fixed model controls: drive 0.3 (rows 4 and 5), bias 0.5 (columns 3 and 4), slowSpeed 1
    // (column 2), wear 0.15 (5 % of the way from column 1 to column 2).
    struct Case
    {
        float inputGain;
        bool hot, tapeIn;
        double totalDb;
    };
    const double biasClean = -0.3578 + 0.5 * (0.5321 + 0.3578), wearClean = 0.0886 + 0.05 * (0.1925 - 0.0886);
    const double biasHot = -0.2392 + 0.5 * (0.4862 + 0.2392), wearHot = 0.3322 + 0.05 * (0.708 - 0.3322);
    // Both offset sums add the bias term, the slowSpeed column 2 value and the wear term; each
    // case adds them to its input gain term.
    const double offsetsClean = biasClean + 0.1283 + wearClean, offsetsHot = biasHot + 0.5178 + wearHot;
    // Tape in at input 0.5 sits on coordinate 5, halfway between drive rows 4 and 5; tape out at
    // input 0 hits the +18 dB limit; the last case interpolates from 18.0 towards 14.1469.
    const Case cases[] = {
        { 0.5f, false, true, 0.5 * (0.0251 + 0.1141) + offsetsClean },
        { 0.5f, true, true, 0.5 * (1.3333 + 1.7783) + offsetsHot },
        { 0.0f, false, false, 18.0 + offsetsClean },
        { 1.0f, true, false, -8.484 + offsetsHot },
        { 1.0f, false, true, 0.5 * (-12.8692 - 12.0183) + offsetsClean },
        { 0.25f, false, false, 18.0 + 0.32486 * (14.1469 - 18.0) + offsetsClean },
    };
    for (const auto& c : cases)
    {
        Settings s;
        s.inputGain = c.inputGain;
        s.hot = c.hot;
        s.tapeIn = c.tapeIn;
        EXPECT_NEAR (Mixer::totalDb (s), c.totalDb, 2e-4) << c.inputGain << (c.hot ? " HOT" : " CLEAN");
        // The factor is 10^(totalDb/20), checked to a relative 5e-5.
        EXPECT_NEAR (Mixer::factor (s), std::pow (10.0, 0.05 * c.totalDb), 5e-5 * std::pow (10.0, 0.05 * c.totalDb));
    }
    // 0.5·(0.0251 + 0.1141) is 0.0696, so this pins the first case's total at 0.378845 dB.
    EXPECT_NEAR (offsetsClean + 0.0696, 0.378845, 1e-6);
}

TEST (AutoGain, InterpolationHoldsTheEndsAndMisfitSettingsStaySafe)
{
    const float row[4] = { 1.0f, 2.0f, 4.0f, 8.0f };
    EXPECT_EQ (Mixer::interpolate (row, 4, 0.0f), 1.0f);
    // Coordinate 2.5 is halfway from 4 to 8, giving 6; the first and last indices return the end
    // values exactly.
    EXPECT_EQ (Mixer::interpolate (row, 4, 2.5f), 6.0f);
    EXPECT_EQ (Mixer::interpolate (row, 4, 3.0f), 8.0f);

    Settings s;
    s.inputGain = std::numeric_limits<float>::quiet_NaN();
    s.bias = std::numeric_limits<float>::quiet_NaN();
    s.slowSpeed = std::numeric_limits<float>::infinity();
    s.wear = -3.0f;
    s.tapeDrive = 7.0f;
    const float f = Mixer::factor (s);
    EXPECT_TRUE (std::isfinite (f));
    EXPECT_GT (f, 0.0f);
}
