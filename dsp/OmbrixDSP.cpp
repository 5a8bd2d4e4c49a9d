#include "dsp/OmbrixDSP.h"
#include "dsp/Filters.h"
#include <cmath>

using namespace kelvane::dsp;

namespace
{
inline bool isFinite (double x) noexcept { return std::isfinite (x); }

inline double blockCoefficient (double c, int numSamples) noexcept
{
    return 1.0 - std::pow (1.0 - c, static_cast<double> (numSamples));
}

inline bool differs (double a, double b) noexcept
{
    return std::isnan (a) || std::isnan (b) || std::abs (a - b) > 0.0001;
}
} // namespace

OmbrixDSP::OmbrixDSP()
{
    reseed();
    updateCoefficients();
}

double OmbrixDSP::faderGainFor (float level) noexcept
{
    if (level < 0.05f)
        return 0.0;
    const double a = (static_cast<double> (level) - 0.05) / 0.95;
    const double db = a >= 0.7 ? (a - 0.7) / (1.0 - 0.7) * 6.0 : -60.0 * (1.0 - a / 0.7) * (1.0 - a / 0.7);
    return std::pow (10.0, db / 20.0);
}

double OmbrixDSP::inputLinearTarget() const noexcept
{
    const double g = inputGain;
    return 8.0 * (g * g * g);
}

double OmbrixDSP::mixerPotTarget() const noexcept
{
    return std::min (1.0, std::max (0.0, 2.0 * (static_cast<double> (inputGain) - 0.5)));
}

TapeControls OmbrixDSP::tapeControls() const noexcept
{
    return { tapeDrive, wowFlutter, wear, bias, speed, tapeType };
}

void OmbrixDSP::reseed() noexcept
{
    const uint32_t s = seed == 0 ? kDefaultSeed : seed;
    for (int ch = 0; ch < 2; ++ch)
    {
        seedUniforms (generators[ch], s, ch);
        seedGaussian (generators[ch], s, ch);
    }
}

void OmbrixDSP::clearSignalState() noexcept
{
    mixer.clear();
    tape.clear();
    outputAmp.clear();
    const uint32_t s = seed == 0 ? kDefaultSeed : seed;
    for (int ch = 0; ch < 2; ++ch)
        seedGaussian (generators[ch], s, ch);
}

void OmbrixDSP::reset() noexcept
{
    clearSignalState();
    reseed();
    snapPending = true;
}

void OmbrixDSP::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    clearSignalState();
    osFactor = oversamplingFactorFor (sampleRate);
    mixer.prepare (sampleRate, osFactor);
    tape.prepare (osFactor);
    reseed();

    const int rampLength = static_cast<int> (std::floor (0.05 * sampleRate));
    autoGainRamp.reset (rampLength);
    autoGainAmount.reset (rampLength);
    autoGainRamp.setCurrentAndTargetValue (autoGainRamp.getTargetValue());
    autoGainAmount.setCurrentAndTargetValue (autoGainAmount.getTargetValue());

    snapSmoothersToTargets();
    storeCoefficientKey();
    updateCoefficients();
    outputAmp.prepare (sampleRate);
    mixer.designTone (eqLowPot, eqHighPot);
    snapPending = true;
}

void OmbrixDSP::snapSmoothersToTargets() noexcept
{
    const auto controls = tapeControls();
    const auto drive = TapeMachine::driveTargets (controls.wear, controls);
    driveAmount = drive.amount;
    driveGain = drive.gain;
    inputLinear = inputLinearTarget();
    gainModeSm = gainMode ? 1.0 : 0.0;
    wowDepthSm = wowFlutter;
    wearSm = wear;
    biasSm = bias;
    eqLowPot = lowGain;
    eqHighPot = highGain;
    bypassMix = bypass ? 0.0 : 1.0;
    tapeMix = tapeIn ? 1.0 : 0.0;
    mixerPot = mixerPotTarget();
    faderGain = faderGainFor (outputLevel);
    tape.snapFades (sampleRate, controls);
    autoGainRamp.setCurrentAndTargetValue (autoGainRamp.getTargetValue());
    autoGainAmount.setCurrentAndTargetValue (autoGainAmount.getTargetValue());
    mixer.snap (mixerPot, gainModeSm);
}

void OmbrixDSP::updateCoefficients() noexcept
{
    c5ms = smootherCoefficient (0.005, sampleRate);
    c10ms = smootherCoefficient (0.010, sampleRate);
    c15ms = smootherCoefficient (0.015, sampleRate);
    c20ms = smootherCoefficient (0.020, sampleRate);
    tape.updateCoefficients (sampleRate, osFactor, tapeControls());
}

void OmbrixDSP::storeCoefficientKey() noexcept
{
    key = { static_cast<float> (eqLowPot), static_cast<float> (eqHighPot), wear, speed, tapeDrive, bias, tapeType, sampleRate };
}

bool OmbrixDSP::coefficientKeyChanged() const noexcept
{
    return differs (static_cast<float> (eqLowPot), key.eqLowPot) || differs (static_cast<float> (eqHighPot), key.eqHighPot)
           || differs (wear, key.wear) || differs (speed, key.speed) || differs (tapeDrive, key.tapeDrive)
           || differs (bias, key.bias) || differs (tapeType, key.tapeType)
           || std::isnan (sampleRate) || std::isnan (key.sampleRate) || sampleRate != key.sampleRate;
}

void OmbrixDSP::advanceBlockSmoothers (int numSamples) noexcept
{
    if (numSamples <= 0)
        return;
    const double k20 = blockCoefficient (c20ms, numSamples);
    eqLowPot += k20 * (static_cast<double> (lowGain) - eqLowPot);
    eqHighPot += k20 * (static_cast<double> (highGain) - eqHighPot);
}

void OmbrixDSP::processBlock (float* left, float* right, int numSamples) noexcept
{
    if (snapPending)
        snapSmoothersToTargets();
    snapPending = false;

    if (clearOnResume && ! bypass)
    {
        clearSignalState();
        clearOnResume = false;
    }

    advanceBlockSmoothers (numSamples);
    mixer.designTone (eqLowPot, eqHighPot);

    if (coefficientKeyChanged())
    {
        updateCoefficients();
        storeCoefficientKey();
    }

    if (numSamples > 0)
    {
        wearSm += blockCoefficient (c20ms, numSamples) * (static_cast<double> (wear) - wearSm);
        biasSm += blockCoefficient (c15ms, numSamples) * (static_cast<double> (bias) - biasSm);
    }

    const auto controls = tapeControls();
    faderTarget = faderGainFor (outputLevel);
    driveTargets = tape.blockValues (wearSm, biasSm, controls);

    const double inputLinearTgt = inputLinearTarget();
    const double mixerPotTgt = mixerPotTarget();
    const double gainModeTgt = gainMode ? 1.0 : 0.0;
    const double wowTgt = wowFlutter;
    const double bypassTgt = bypass ? 0.0 : 1.0;
    const double tapeTgt = tapeIn ? 1.0 : 0.0;

    bool clearedThisBlock = false;

    for (int i = 0; i < numSamples; ++i)
    {
        driveGain += c5ms * (driveTargets.gain - driveGain);
        driveAmount += c5ms * (driveTargets.amount - driveAmount);
        inputLinear += c5ms * (inputLinearTgt - inputLinear);
        gainModeSm += c10ms * (gainModeTgt - gainModeSm);
        wowDepthSm += c10ms * (wowTgt - wowDepthSm);
        mixerPot += c5ms * (mixerPotTgt - mixerPot);
        faderGain += c10ms * (faderTarget - faderGain);

        double x[2] = { left != nullptr ? static_cast<double> (left[i]) : 0.0,
                        right != nullptr ? static_cast<double> (right[i]) : 0.0 };

        bypassMix += c5ms * (bypassTgt - bypassMix);

        for (auto& v : x)
            if (! isFinite (v))
                v = 0.0;

        if (bypassMix < 0.0001)
        {
            if (left != nullptr)
                left[i] = static_cast<float> (x[0]);
            if (right != nullptr)
                right[i] = static_cast<float> (x[1]);
            clearOnResume = true;
            continue;
        }

        double m[2];
        mixer.process (x, m, mixerPot, gainModeSm, inputLinear, generators);

        tapeMix += c5ms * (tapeTgt - tapeMix);
        double t[2] = { m[0], m[1] };
        if (tapeMix > 0.0001)
            tape.process (m, t, tapeMix, driveGain, driveAmount, wowDepthSm, generators);

        const float ramp = autoGainRamp.getNextValue();
        const float amount = autoGainAmount.getNextValue();
        double o[2];
        outputAmp.process (t, o, ramp, amount, faderGain, mixer.outComp());

        double y[2] = { bypassMix * (o[0] - x[0]) + x[0], bypassMix * (o[1] - x[1]) + x[1] };

        if (! (isFinite (y[0]) && isFinite (y[1])))
        {
            if (! clearedThisBlock)
            {
                clearSignalState();
                clearedThisBlock = true;
                y[0] = y[1] = 0.0;
            }
            else
            {
                for (auto& v : y)
                    if (! isFinite (v))
                        v = 0.0;
            }
        }

        if (left != nullptr)
            left[i] = static_cast<float> (y[0]);
        if (right != nullptr)
            right[i] = static_cast<float> (y[1]);
    }
}
