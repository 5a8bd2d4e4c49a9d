#pragma once
#include <juce_audio_basics/juce_audio_basics.h>
#include "dsp/MixerChannel.h"
#include "dsp/InstructionSet.h"
#include "dsp/OutputAmp.h"
#include "dsp/Random.h"
#include "dsp/TapeMachine.h"
#include <algorithm>
#include <cmath>
#include <cstdint>

// The channel engine: turns each stereo block into output in place. It owns every piece of signal
// state, the smoothers that carry control changes into the audio, the random generators, the
// bypass crossfade and the guard against non-finite numbers. The processor writes the control
// copies before each block; only the audio thread touches the engine.
class OmbrixDSP
{
public:
    OmbrixDSP();

    // Configuration and control copies, written by the processor.
    uint32_t seed = kelvane::dsp::kDefaultSeed;
    double sampleRate = 44100.0;
    int osFactor = 8;
    float inputGain = 0.5f, lowGain = 0.5f, highGain = 0.5f, outputLevel = 0.735f;
    // slowSpeed: 1 runs the tape at the slow speed, 0 at the fast one (the stored "speed").
    float tapeDrive = 0.3f, wowFlutter = 0.05f, wear = 0.15f, bias = 0.5f, slowSpeed = 1.0f, tapeType = 1.0f;
    bool gainMode = false, tapeIn = true, bypass = false;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> autoGainRamp { 1.0f }, autoGainAmount { 0.0f };
    bool autoGain = false; // read only by updateAutoGainTargets
    bool snapPending = true;
    bool clearOnResume = false;

    // The processing code is compiled several times (dsp/InstructionSet.h): the baseline build,
    // bit for bit the stored reference; on x86 with GCC or Clang the avx2 build (AVX2 and FMA: the
    // oversampling cascades step in pairs as four lanes, multiply-adds fused where placed by hand,
    // the clipping curves' exponentials four at once) and the avx512 build of the same arithmetic;
    // on 64-bit ARM the neonfma build (the same multiply-adds fused, on the two-lane type alone).
    // The wider builds stay within a tolerance of the baseline (tests/tolerance). The engine takes
    // the widest build the processor and the system support, or a narrower one named by the
    // environment variable KELVANE_ISA (baseline, avx2, avx512 or neonfma), chosen once per
    // process; tests and benchmarks may choose.
    using InstructionSet = kelvane::dsp::InstructionSet;
    static bool hasWiderBuilds() noexcept;
    static InstructionSet bestInstructionSet() noexcept { return kelvane::dsp::dispatchedInstructionSet(); }
    // True when this processor can run the build (the baseline always), whatever KELVANE_ISA says.
    static bool canRun (InstructionSet) noexcept;
    InstructionSet instructionSet = bestInstructionSet();

    // Brings the engine to its prepared state for a host rate (clears, configures, snaps).
    void prepare (double newSampleRate);
    void processBlock (float* left, float* right, int numSamples) noexcept;
    // The same for hosts that mix in double precision: the samples enter and leave the engine's
    // double arithmetic without being rounded to float on the way.
    void processBlock (double* left, double* right, int numSamples) noexcept;
    void reset() noexcept;
    void snapSmoothersToTargets() noexcept;
    void updateCoefficients() noexcept;
    // Sets the two automatic-gain ramps' targets from the control copies: the compensation factor
    // of the current settings, and an amount of 1 with autoGain on, else 0. The processor calls it
    // before each block; callers that drive the ramps themselves leave it out.
    void updateAutoGainTargets() noexcept;
    // Re-derives every generator state from `seed` and drops the Gaussian spares.
    void reseed() noexcept;
    // The host bypassed the plug-in for a block (the engine was not called): the next processed
    // block starts from cleared signal state and fades in from the dry input.
    void skippedByHost() noexcept
    {
        clearOnResume = true;
        bypassMix = 0.0;
    }

    // The input samples the engine reads: finite and within ±kLargestInput (2^32, past the integer
    // scale of any sample format a float file may wrongly carry). Anything else, not a number,
    // infinite or too large for any source of audio, is read as silence on every path, the dry ones
    // included: the dry part of the bypass crossfade would otherwise leak a rounding error's share
    // of it (about 1e-14 of the sample) even with the plug-in fully in.
    static constexpr double kLargestInput = 4294967296.0;
    static bool readsAsSignal (double x) noexcept { return std::abs (x) <= kLargestInput; }

    static int oversamplingFactorFor (double rate) noexcept { return rate <= 60000.0 ? 8 : 4; }
    static double faderGainFor (float outputLevel) noexcept;

    double bypassMixValue() const noexcept { return bypassMix; }
    double tapeMixValue() const noexcept { return tapeMix; }
    const kelvane::dsp::TapeMachine& tapeMachine() const noexcept { return tape; }
    double eqLowPotValue() const noexcept { return eqLowPot; }

private:
    struct CoefficientKey
    {
        float eqLowPot = -1.0f, eqHighPot = -1.0f;
        float wear = -1.0f, slowSpeed = -1.0f, tapeDrive = -1.0f, bias = -1.0f, tapeType = -1.0f;
        double sampleRate = -1.0;
    };

    // The second half of a non-bypassed host sample (tape machine, output amplifier, bypass
    // crossfade, guard): processBlock holds it back while the next sample's mixer runs, so that
    // the two oversampled stages' sub-samples share one loop (two independent chains of
    // dependent arithmetic that the processor can overlap). Holds the sample's own values of
    // every smoother the second half reads.
    struct HeldSample
    {
        int index = -1; // -1: nothing held
        double x[2] {}, m[2] {}, Ah[2] {};
        double bypassMix = 1.0, tapeMix = 0.0, driveGain = 1.0, driveAmount = 0.0, wowDepth = 0.0,
               faderGain = 1.0, outComp = 1.0;
        float ramp = 1.0f, amount = 0.0f;
        bool tapeRuns = false;
        kelvane::dsp::Lane2 tapeZ; // the record stage's down-sampled output
    };

    // processBlock's builds share one body, which inlines the hot per-sample work; the
    // functions without "Inline" are out-of-line (baseline) copies for the rare paths. The sample
    // type (float or double) only changes how samples are read and written. With Fused (every
    // wider build), the multiply-adds placed by hand are fused; with Wide (the x86 wider builds)
    // the mixer's and the tape's oversampling cascades also step in pairs as four lanes and the
    // clipping curves take their exponentials four at once.
    template <typename Sample, bool Fused, bool Wide, bool Avx512 = false>
    KELVANE_INLINE void processBlockBody (Sample* left, Sample* right, int numSamples) noexcept;
    template <typename Sample>
    void processBlockBaseline (Sample* left, Sample* right, int numSamples) noexcept;
    template <typename Sample>
    void processBlockAvx2 (Sample* left, Sample* right, int numSamples) noexcept;
    template <typename Sample>
    void processBlockAvx512 (Sample* left, Sample* right, int numSamples) noexcept;
    template <typename Sample>
    void processBlockNeonFma (Sample* left, Sample* right, int numSamples) noexcept;
    template <typename Sample>
    void dispatch (Sample* left, Sample* right, int numSamples) noexcept;
    template <bool Fused, bool Wide, bool Avx512 = false>
    KELVANE_INLINE bool runMixerSubSamplesInline (kelvane::dsp::Lane2 mixerIn, kelvane::dsp::Lane2* mixerOut,
                                                  HeldSample* held, kelvane::dsp::Lane2* mixerZ) noexcept;
    void runMixerSubSamples (kelvane::dsp::Lane2 mixerIn, kelvane::dsp::Lane2* mixerOut, HeldSample* held) noexcept;
    void runHeldTapeSubSamples (HeldSample&) noexcept;
    template <typename Sample>
    KELVANE_INLINE bool finishHeldSampleInline (HeldSample&, Sample* left, Sample* right, bool& clearedThisBlock) noexcept;
    template <typename Sample>
    bool finishHeldSample (HeldSample&, Sample* left, Sample* right, bool& clearedThisBlock) noexcept;
    void clearSignalState() noexcept;
    void storeCoefficientKey() noexcept;
    bool coefficientKeyChanged() const noexcept;
    void advanceBlockSmoothers (int numSamples) noexcept;
    kelvane::dsp::TapeControls tapeControls() const noexcept;
    double inputLinearTarget() const noexcept;
    double mixerPotTarget() const noexcept;

    // Per-sample smoothers.
    double driveGain = 1.0, driveAmount = 0.0, inputLinear = 1.0, mixerPot = 0.0, faderGain = 1.0,
           gainModeSm = 0.0, wowDepthSm = 0.0, bypassMix = 1.0, tapeMix = 1.0;
    // Block smoothers.
    double eqLowPot = 0.5, eqHighPot = 0.5, wearSm = 0.15, biasSm = 0.5;
    // Smoother coefficients for 5, 10, 15 and 20 ms.
    double c5ms = 0.0, c10ms = 0.0, c15ms = 0.0, c20ms = 0.0;

    // Values held for the block.
    double faderTarget = 1.0;
    kelvane::dsp::DriveTargets driveTargets;

    CoefficientKey key;
    kelvane::dsp::ChannelGenerators generators[2];
    kelvane::dsp::MixerChannel mixer;
    kelvane::dsp::TapeMachine tape;
    // With the tape out, the mixer's cascades have no tape cascade to step beside in the avx2
    // build's four-lane form: they step beside this one, whose input is always zero and whose
    // states therefore stay zero.
    EllipticOSChain2<double> idleCascade;
    kelvane::dsp::OutputAmp outputAmp;
    // The AVX-512 build's choice of sub-sample loop (see runMixerSubSamplesInline): host samples
    // since the rail stages last took their clipping path, counted up to the number after which
    // the eight-lane loop runs again.
    static constexpr int kEightLanesAfterSamplesWithinRails = 1024;
    int samplesWithinRails = kEightLanesAfterSamplesWithinRails;
    void countSamplesWithinRails (bool railsLeft) noexcept
    {
        samplesWithinRails = railsLeft ? 0 : std::min (samplesWithinRails + 1, kEightLanesAfterSamplesWithinRails);
    }
};
