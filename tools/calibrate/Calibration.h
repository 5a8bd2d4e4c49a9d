#pragma once
#include <array>
#include <string>
#include <vector>

// Measurement of the automatic-gain compensation tables.
//
// Method. A test signal is played through a freshly prepared engine and the level change is the
// ratio of the output's mean power to the input's, in dB. The compensation is the negative of that
// change (the gain that brings the output back to the input level), limited to ±18 dB.
//
//  - Test signal: periodic pink noise. One period of 2^15 samples (0.743 s at 44.1 kHz) is built in
//    the frequency domain: every bin from 20 Hz to 20 kHz with an amplitude falling 3 dB per
//    octave and a pseudo-random phase from a fixed xorshift64 sequence, the others empty, then an
//    inverse FFT. It is scaled to an RMS level of kTestLevelDb dBFS and fed identically to both
//    channels. Noise rather than a sine because the tables stand for programme material: its
//    level distribution sets how gradually the saturating stages compress.
//  - Engine: 44.1 kHz, settings at their reference: EQ pots centred, output fader at 0 dB
//    (outputLevel 0.715), automatic gain off, bias 0.5, the fast tape speed (slowSpeed 0), wear 0, tape type 1,
//    wow and flutter 0.05 (the bias, speed and wear tables carry the changes from this reference).
//  - Input-level axis: the input-gain knob position whose level (the same law as the lookup)
//    equals the breakpoint, found by bisection. Drive axis: row r measures tapeDrive = r/15.
//  - Timing: one period settles the engine, the next period is measured, so the measurement
//    covers exactly one period of the signal and needs no window.
namespace kelvane::calibrate
{
constexpr double kSampleRate = 44100.0;
constexpr int kPeriodOrder = 15;
constexpr double kLowHz = 20.0, kHighHz = 20000.0;
constexpr double kTestLevelDb = -19.2;
constexpr double kLimitDb = 18.0;
constexpr int kNumInput = 16, kNumDrive = 16;

using Row = std::array<double, kNumInput>;

struct Point
{
    bool hot = false;    // gain mode HOT
    bool tapeIn = false; // tape machine in the path
    int driveRow = 0;    // tape drive row 0…15 (tapeDrive = row/15); ignored with the tape out
    int inputIndex = 5;  // input-level breakpoint 0…15
};

// One period of the test signal at the test level.
std::vector<float> makeTestSignal();

// Input-gain knob position whose level equals the given level in dB (within float resolution).
float knobForLevel (float levelDb);

// Output level relative to input level in dB for one point of the tables.
double levelChangeDb (const Point&, const std::vector<float>& signal);

// Compensation in dB: −levelChange limited to ±kLimitDb.
double compensationDb (const Point&, const std::vector<float>& signal);

// A whole row of a table (16 input breakpoints), measured on up to `jobs` threads.
Row measureRow (bool hot, bool tapeIn, int driveRow, const std::vector<float>& signal, int jobs);

// The number as the tables print it: at most four decimals, no trailing zeros, a float suffix.
std::string formatValue (double db);
} // namespace kelvane::calibrate
