#include "dsp/OmbrixDSP.h"
#include "dsp/AutoGainLUT.h"
#include "dsp/Filters.h"
#include "dsp/MixerTapeEightLanes.h"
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
    return { tapeDrive, wowFlutter, wear, bias, slowSpeed, tapeType };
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
    idleCascade.clear();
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
    idleCascade.configure (osFactor);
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
    key = { static_cast<float> (eqLowPot), static_cast<float> (eqHighPot), wear, slowSpeed, tapeDrive, bias, tapeType, sampleRate };
}

bool OmbrixDSP::coefficientKeyChanged() const noexcept
{
    return differs (static_cast<float> (eqLowPot), key.eqLowPot) || differs (static_cast<float> (eqHighPot), key.eqHighPot)
           || differs (wear, key.wear) || differs (slowSpeed, key.slowSpeed) || differs (tapeDrive, key.tapeDrive)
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

// The wider builds of this compile: avx2 and avx512 on x86 with GCC or Clang (functions compiled
// for those instruction sets, taken only where the processor runs them), neonfma on 64-bit ARM
// (its plain instruction set). No build reaches the other architecture's intrinsics.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
 #define KELVANE_X86_WIDER_BUILDS 1
 #define KELVANE_TARGET_AVX2 __attribute__ ((target ("avx2,fma")))
 #define KELVANE_TARGET_AVX512 __attribute__ ((target ("avx512f,avx512dq,avx512bw,avx512vl,avx2,fma")))
#else
 #define KELVANE_X86_WIDER_BUILDS 0
#endif
#if defined(__aarch64__) && KELVANE_LANE2_NEON
 #define KELVANE_ARM_WIDER_BUILD 1
#else
 #define KELVANE_ARM_WIDER_BUILD 0
#endif

bool OmbrixDSP::hasWiderBuilds() noexcept
{
    return KELVANE_X86_WIDER_BUILDS != 0 || KELVANE_ARM_WIDER_BUILD != 0;
}

bool OmbrixDSP::canRun (InstructionSet set) noexcept
{
    return runsOn (set, supportedInstructionSet());
}

void OmbrixDSP::processBlock (float* left, float* right, int numSamples) noexcept
{
    dispatch (left, right, numSamples);
}

void OmbrixDSP::processBlock (double* left, double* right, int numSamples) noexcept
{
    dispatch (left, right, numSamples);
}

template <typename Sample>
void OmbrixDSP::dispatch (Sample* left, Sample* right, int numSamples) noexcept
{
    // A build this processor cannot run (a test's or a caller's choice) falls back to the baseline.
    if (! hasWiderBuilds() || ! canRun (instructionSet))
        processBlockBaseline (left, right, numSamples);
#if KELVANE_X86_WIDER_BUILDS
    else if (instructionSet == InstructionSet::avx512)
        processBlockAvx512 (left, right, numSamples);
    else if (instructionSet == InstructionSet::avx2)
        processBlockAvx2 (left, right, numSamples);
#endif
#if KELVANE_ARM_WIDER_BUILD
    else if (instructionSet == InstructionSet::neonfma)
        processBlockNeonFma (left, right, numSamples);
#endif
    else
        processBlockBaseline (left, right, numSamples);
}

template <typename Sample>
void OmbrixDSP::processBlockBaseline (Sample* left, Sample* right, int numSamples) noexcept
{
    processBlockBody<Sample, false, false> (left, right, numSamples);
}

#if KELVANE_X86_WIDER_BUILDS
template <typename Sample>
KELVANE_TARGET_AVX2 void OmbrixDSP::processBlockAvx2 (Sample* left, Sample* right, int numSamples) noexcept
{
    processBlockBody<Sample, true, true> (left, right, numSamples);
}

template <typename Sample>
KELVANE_TARGET_AVX512 void OmbrixDSP::processBlockAvx512 (Sample* left, Sample* right, int numSamples) noexcept
{
    processBlockBody<Sample, true, true, true> (left, right, numSamples);
}
#endif

#if KELVANE_ARM_WIDER_BUILD
template <typename Sample>
void OmbrixDSP::processBlockNeonFma (Sample* left, Sample* right, int numSamples) noexcept
{
    processBlockBody<Sample, true, false> (left, right, numSamples);
}
#endif

template <typename Sample, bool Fused, bool Wide, bool Avx512>
KELVANE_INLINE void OmbrixDSP::processBlockBody (Sample* left, Sample* right, int numSamples) noexcept
{
    if (snapPending)
    {
        // Resuming from a full bypass (the engine was not called while bypassed, so a snap from
        // preparation or reset() waited until now): the crossfade rises from where it stopped.
        const double stoppedMix = bypassMix;
        snapSmoothersToTargets();
        if (! bypass && stoppedMix < 0.0001)
            bypassMix = stoppedMix;
    }
    snapPending = false;

    if (clearOnResume && ! bypass)
    {
        clearSignalState();
        clearOnResume = false;
    }

    advanceBlockSmoothers (numSamples);
    mixer.designTone (eqLowPot, eqHighPot);
    mixer.useVectorExp (Wide, instructionSet == InstructionSet::avx512);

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
    HeldSample held;
    Lane2 mixerOut[MixerChannel::kMaxFactor];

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
            if (! readsAsSignal (v))
                v = 0.0;

        if (bypassMix < 0.0001)
        {
            if (held.index >= 0)
            {
                runHeldTapeSubSamples (held);
                finishHeldSample (held, left, right, clearedThisBlock);
                held.index = -1;
            }
            if (left != nullptr)
                left[i] = static_cast<Sample> (x[0]);
            if (right != nullptr)
                right[i] = static_cast<Sample> (x[1]);
            clearOnResume = true;
            continue;
        }

        // Mixer channel circuit of this sample; its oversampled part runs in one loop with the
        // tape record stage of the held previous sample (and may run the mixer's down-sampler).
        Lane2 mixerZ;
        bool mixerDownsampled = runMixerSubSamplesInline<Fused, Wide, Avx512> (
            mixer.upsamplerInput (x, mixerPot, gainModeSm, inputLinear), mixerOut, held.index >= 0 ? &held : nullptr, &mixerZ);

        // The previous sample's second half; when its guard cleared all signal state, this
        // sample's mixer runs again from the cleared state.
        if (held.index >= 0 && finishHeldSampleInline (held, left, right, clearedThisBlock))
        {
            runMixerSubSamples (mixer.upsamplerInput (x, mixerPot, gainModeSm, inputLinear), mixerOut, nullptr);
            mixerDownsampled = false;
        }
        if (! mixerDownsampled)
            mixerZ = mixer.downSampler.downsample<Fused> (mixerOut, osFactor);

        held.index = i;
        held.x[0] = x[0];
        held.x[1] = x[1];
        mixer.output (mixerZ, held.m, generators);
        held.outComp = mixer.outComp();

        tapeMix += c5ms * (tapeTgt - tapeMix);
        held.tapeRuns = tapeMix > 0.0001;
        held.tapeMix = tapeMix;
        held.driveGain = driveGain;
        held.driveAmount = driveAmount;
        held.wowDepth = wowDepthSm;
        held.faderGain = faderGain;
        held.bypassMix = bypassMix;
        held.ramp = autoGainRamp.getNextValue();
        held.amount = autoGainAmount.getNextValue();
    }

    if (held.index >= 0)
    {
        runHeldTapeSubSamples (held);
        finishHeldSample (held, left, right, clearedThisBlock);
    }
}

// The mixer's up-sampler and circuit for one host sample, writing the sub-samples for the
// down-sampler to mixerOut; with a held sample whose tape runs, the tape record stage of that
// sample runs too (held->tapeZ), its sub-samples in the same loop as the mixer's: two independent
// recursions with their states in registers, which the processor overlaps; each computes exactly
// what it computes alone. In the x86 wider builds, the two up-samplers step together, and so do the
// two down-samplers: the mixer's then runs here too, into mixerZ, and the function returns true.
// The AVX-512 build steps all four inside the sub-sample loop (mixerAndTapeSubSamplesEightLanes).
void OmbrixDSP::runMixerSubSamples (Lane2 mixerIn, Lane2* mixerOut, HeldSample* held) noexcept
{
    runMixerSubSamplesInline<false, false> (mixerIn, mixerOut, held, nullptr);
}

template <bool Fused, bool Wide, bool Avx512>
KELVANE_INLINE bool OmbrixDSP::runMixerSubSamplesInline (Lane2 mixerIn, Lane2* mixerOut, HeldSample* held,
                                                         Lane2* mixerZ) noexcept
{
    auto& record = tape.recordStage();
    Lane2 mixerSub[MixerChannel::kMaxFactor];
    if (held == nullptr || ! held->tapeRuns)
    {
        // The avx2 build only: in the avx512 build the two-lane cascades, compiled for its 32
        // registers, were as fast (their time is the sections' chain of dependent steps).
        if constexpr (Wide && ! Avx512)
        {
            if (mixerZ != nullptr)
            {
                Lane2 idleSub[MixerChannel::kMaxFactor], idleZ;
                const Lane2 idleIn[MixerChannel::kMaxFactor] {};
                upsampleTwoAvx (mixer.upSampler, mixerIn, mixerSub, idleCascade, Lane2(), idleSub, osFactor);
                mixer.subSamples<Fused> (mixerSub, mixerOut, osFactor);
                downsampleTwoAvx (mixer.downSampler, mixerOut, *mixerZ, idleCascade, idleIn, idleZ, osFactor);
                return true;
            }
        }
        mixer.upSampler.upsample<Fused> (mixerIn, mixerSub, osFactor);
        mixer.subSamples<Fused> (mixerSub, mixerOut, osFactor);
        return false;
    }

    Lane2 tapeSub[MixerChannel::kMaxFactor], tapeOut[MixerChannel::kMaxFactor];
    const Lane2 tapeUpIn = tape.upsamplerInput (held->m, held->Ah);
    // The AVX-512 build's eight-lane loop holds the cascades' states in registers through the
    // circuit's rounds; where the rail stages take their out-of-line clipping path, every call
    // saves and restores them. So the pairs run while the rails were left recently: a signal that
    // clips on its peaks would otherwise switch loops every few samples.
    if constexpr (Avx512)
    {
        if (mixerZ != nullptr && samplesWithinRails >= kEightLanesAfterSamplesWithinRails
            && mixerAndTapeSubSamplesEightLanes (mixer, record, tape.subInputs (held->driveGain, held->driveAmount),
                                                 mixerIn, tapeUpIn, *mixerZ, held->tapeZ))
        {
            countSamplesWithinRails (mixer.takeClippingPathMarks());
            return true;
        }
    }
    if constexpr (Wide)
    {
        upsampleTwoAvx (mixer.upSampler, mixerIn, mixerSub, record.up, tapeUpIn, tapeSub, osFactor);
    }
    else
    {
        mixer.upSampler.upsample<Fused> (mixerIn, mixerSub, osFactor);
        record.up.upsample<Fused> (tapeUpIn, tapeSub, osFactor);
    }
    // The record stage's recursion runs in the mixer's loop, its feed-forward parts before and
    // after it across all sub-samples.
    const auto in = tape.subInputs (held->driveGain, held->driveAmount);
    auto tapeState = record.loadSubState();
    TapeRecord::AcrossTime tapeAcross;
    tapeAcross.drive (tapeSub, osFactor, tapeState, in);
    mixer.subSamples<Fused> (mixerSub, mixerOut, osFactor,
                             [&] (int j) KELVANE_INLINE_LAMBDA { tapeAcross.curveStep<Fused> (tapeState, j, in, tapeOut[j]); });
    record.storeSubState (tapeState);
    tapeAcross.ceiling (tapeOut);
    if constexpr (Wide)
    {
        if (mixerZ != nullptr)
        {
            downsampleTwoAvx (mixer.downSampler, mixerOut, *mixerZ, record.down, tapeOut, held->tapeZ, osFactor);
            if constexpr (Avx512)
                countSamplesWithinRails (mixer.takeClippingPathMarks());
            return true;
        }
    }
    held->tapeZ = record.down.downsample<Fused> (tapeOut, osFactor);
    return false;
}

// The held sample's tape record stage alone (when no next sample's mixer runs with it).
void OmbrixDSP::runHeldTapeSubSamples (HeldSample& h) noexcept
{
    if (! h.tapeRuns)
        return;
    auto& record = tape.recordStage();
    Lane2 x[MixerChannel::kMaxFactor], y[MixerChannel::kMaxFactor];
    record.up.upsample (tape.upsamplerInput (h.m, h.Ah), x, osFactor);
    const auto in = tape.subInputs (h.driveGain, h.driveAmount);
    auto state = record.loadSubState();
    TapeRecord::AcrossTime across;
    across.drive (x, osFactor, state, in);
    for (int j = 0; j < osFactor; ++j)
        across.curveStep (state, j, in, y[j]);
    record.storeSubState (state);
    across.ceiling (y);
    h.tapeZ = record.down.downsample (y, osFactor);
}

// Tape machine (its sub-samples have run), output amplifier, bypass crossfade and the guard
// against non-finite output; writes the held sample. Returns true when it cleared all signal state.
template <typename Sample>
bool OmbrixDSP::finishHeldSample (HeldSample& h, Sample* left, Sample* right, bool& clearedThisBlock) noexcept
{
    return finishHeldSampleInline (h, left, right, clearedThisBlock);
}

template <typename Sample>
KELVANE_INLINE bool OmbrixDSP::finishHeldSampleInline (HeldSample& h, Sample* left, Sample* right,
                                                       bool& clearedThisBlock) noexcept
{
    double t[2] = { h.m[0], h.m[1] };
    if (h.tapeRuns)
        tape.finish (h.tapeZ, h.Ah, t, h.tapeMix, h.driveGain, h.driveAmount, h.wowDepth, generators);

    double o[2];
    outputAmp.process (t, o, h.ramp, h.amount, h.faderGain, h.outComp);

    double y[2] = { h.bypassMix * (o[0] - h.x[0]) + h.x[0], h.bypassMix * (o[1] - h.x[1]) + h.x[1] };

    bool cleared = false;
    if (! (isFinite (y[0]) && isFinite (y[1])))
    {
        if (! clearedThisBlock)
        {
            clearSignalState();
            clearedThisBlock = true;
            cleared = true;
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
        left[h.index] = static_cast<Sample> (y[0]);
    if (right != nullptr)
        right[h.index] = static_cast<Sample> (y[1]);
    return cleared;
}

void OmbrixDSP::updateAutoGainTargets() noexcept
{
    Bramwyn::AutoGainLUT::Settings settings;
    settings.inputGain = inputGain;
    settings.hot = gainMode;
    settings.tapeIn = tapeIn;
    settings.tapeDrive = tapeDrive;
    settings.bias = bias;
    settings.slowSpeed = slowSpeed;
    settings.wear = wear;
    autoGainRamp.setTargetValue (Bramwyn::AutoGainLUT::Mixer::factor (settings));
    autoGainAmount.setTargetValue (autoGain ? 1.0f : 0.0f);
}
