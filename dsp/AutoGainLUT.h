#pragma once

// Automatic-gain compensation: measured level changes of the channel settings, looked up once per
// block and turned into the linear factor that brings the channel back to its reference level.
// The arithmetic is single precision except the input level itself.
namespace Bramwyn::AutoGainLUT
{
struct Settings
{
    float inputGain = 0.5f, tapeDrive = 0.3f, bias = 0.5f, slowSpeed = 1.0f, wear = 0.15f; // slowSpeed: 1 the slow tape speed
    bool hot = false, tapeIn = true;
};

struct Mixer
{
    static constexpr int kNumInput = 16, kNumDrive = 16, kNumBias = 8, kNumSpeed = 3, kNumWear = 8;

    // Input level breakpoints in dB, shared by both gain modes.
    static const float kInputDb[kNumInput];
    // Compensation in dB per gain mode (0 CLEAN, 1 HOT) and input breakpoint.
    static const float kCompDb_tapeOff[2][kNumInput];
    // Compensation in dB per gain mode, drive row and input breakpoint.
    static const float kCompDb_tapeOn[2][kNumDrive][kNumInput];
    // Offsets in dB per gain mode.
    static const float kBiasOffsetDb[2][kNumBias];
    static const float kSpeedOffsetDb[2][kNumSpeed];
    static const float kWearOffsetDb[2][kNumWear];

    // Input level of the input-gain knob in dB (line trim below the centre, pot gain above).
    static float inputLevelDb (float inputGain) noexcept;
    // Position of a level on the breakpoints, 0…15.
    static float inputCoordinate (float levelDb) noexcept;
    // Linear interpolation in a row of n values at coordinate r (0…n−1).
    static float interpolate (const float* row, int n, float r) noexcept;
    // Compensation and offsets of the settings, summed, in dB.
    static float totalDb (const Settings&) noexcept;
    // The compensation factor for the settings (linear gain; 0 below −80 dB).
    static float factor (const Settings&) noexcept;
};
} // namespace Bramwyn::AutoGainLUT
