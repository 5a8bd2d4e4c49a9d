/*
 * Checks the calibration tool against the auto gain tables: the test signal's length and level,
 * that measuring a setting reproduces stored and generated table cells within set tolerances, the
 * knob position that gives each input breakpoint level, and how table values are printed.
 */
#include "dsp/AutoGainLUT.h"
#include "tools/calibrate/Calibration.h"
#include <gtest/gtest.h>
#include <cmath>

using Bramwyn::AutoGainLUT::Mixer;
using namespace kelvane::calibrate;

namespace
{
// Built once on first use and shared by every test here, since each measurement reads the same
// signal.
const std::vector<float>& testSignal()
{
    static const auto signal = makeTestSignal();
    return signal;
}

// Hot selects mode index 1; the tape-in table also takes a drive row, while the tape-out table has
// none and ignores it.
double tableValue (const Point& p)
{
    const int gm = p.hot ? 1 : 0;
    return p.tapeIn ? Mixer::kCompDb_tapeOn[gm][p.driveRow][p.inputIndex] : Mixer::kCompDb_tapeOff[gm][p.inputIndex];
}
} // namespace

TEST (AutoGainCalibration, TestSignalIsOnePeriodAtTheTestLevel)
{
    const auto& s = testSignal();
    // One period is 2^kPeriodOrder samples.
    ASSERT_EQ (s.size(), size_t { 1 } << kPeriodOrder);
    double power = 0.0;
    for (float x : s)
        power += (double) x * x;
    // Mean power in dB must equal the test level within a thousandth of a dB.
    EXPECT_NEAR (10.0 * std::log10 (power / (double) s.size()), kTestLevelDb, 1e-3);
}

// The measurement against cells of the tables: the stored original measurements (tape out, and
// tape in at drive rows 4 and 5) within what the method achieves, and the generated rows within
// their rounding, so a table that no longer matches the engine is noticed.
TEST (AutoGainCalibration, MeasurementReproducesTheTables)
{
    struct Case
    {
        Point point;
        double toleranceDb;
        const char* what;
    };
    // Each point reads { hot, tapeIn, driveRow, inputIndex }; the tolerance widens where the
    // signal is compressed.
    const Case cases[] = {
        { { false, false, 0, 0 }, 1e-9, "the +18 dB limit" },
        { { false, false, 0, 3 }, 0.15, "tape out CLEAN, below the knee" },
        { { true, false, 0, 5 }, 0.15, "tape out HOT, centre knob" },
        { { false, false, 0, 11 }, 1.2, "tape out CLEAN, compressed" },
        { { true, false, 0, 15 }, 1.2, "tape out HOT, full gain" },
        { { false, true, 4, 2 }, 0.15, "tape in CLEAN row 4, below the knee" },
        { { true, true, 5, 4 }, 0.15, "tape in HOT row 5, tape curvature" },
        { { false, true, 4, 9 }, 1.2, "tape in CLEAN row 4, compressed" },
        { { true, true, 5, 12 }, 1.2, "tape in HOT row 5, compressed" },
        { { false, true, 10, 8 }, 1e-3, "generated: tape in CLEAN row 10" },
        { { true, true, 1, 12 }, 1e-3, "generated: tape in HOT row 1" },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (compensationDb (c.point, testSignal()), tableValue (c.point), c.toleranceDb) << c.what;
}

TEST (AutoGainCalibration, KnobPositionsOfTheBreakpointsAndTableFormatting)
{
    // The centre of the knob is 0 dB; the two breakpoint ends fall at 0.232 and 0.999.
    EXPECT_NEAR (knobForLevel (0.0f), 0.5f, 1e-6f);
    EXPECT_NEAR (knobForLevel (Mixer::kInputDb[0]), 0.232f, 1e-5f);
    EXPECT_NEAR (knobForLevel (Mixer::kInputDb[15]), 0.999f, 1e-5f);
    // knobForLevel must invert inputLevelDb at every breakpoint.
    for (float level : Mixer::kInputDb)
        EXPECT_NEAR (Mixer::inputLevelDb (knobForLevel (level)), level, 1e-3f);

    // Output keeps at most four decimals and at least one, and a value that rounds to zero prints
    // without a minus sign.
    EXPECT_EQ (formatValue (18.0), "18.0f");
    EXPECT_EQ (formatValue (-2.75171), "-2.7517f");
    EXPECT_EQ (formatValue (5.88), "5.88f");
    EXPECT_EQ (formatValue (-0.00001), "0.0f");
}
