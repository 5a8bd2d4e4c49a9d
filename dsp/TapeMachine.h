#pragma once
#include "dsp/Random.h"
#include "dsp/TapeCurveV2.h"
#include "dsp/TapeNoise.h"
#include "dsp/TapeRecord.h"
#include "dsp/TapeTransport.h"

// The cassette machine: the record stage with crosstalk and the magnetisation curve, the
// transport with modulation noise and wow/flutter, then dropouts, hiss, the soft ceiling and the
// tape-in crossfade. The engine calls it per host sample while the tape mix is above 0.0001.
namespace kelvane::dsp
{
struct TapeMachine
{
    void prepare (int osFactor) noexcept { record.prepare (osFactor); }

    // Zeroes every signal state; the dropout detector starts over (first event after 44 100 samples).
    void clear() noexcept
    {
        record.clear();
        transport.clear();
        noise.clear();
    }

    void updateCoefficients (double sampleRate, int osFactor, const TapeControls& controls) noexcept
    {
        recordCoefficients.update (sampleRate, osFactor, controls);
        transportCoefficients.update (sampleRate);
        noiseCoefficients.update (sampleRate, controls.tapeType, recordCoefficients.playLp);
    }

    // Block values from the block-smoothed wear and bias; returns the drive smoothers' targets.
    DriveTargets blockValues (double wearSm, double biasSm, const TapeControls& controls) noexcept
    {
        transportBlock.update (wearSm, biasSm, controls.slowSpeed);
        noiseBlock.update (wearSm, biasSm, controls.slowSpeed, controls.tapeType);
        return recordBlock.update (wearSm, biasSm, controls, curve);
    }

    // The drive targets from the controls themselves (used when snapping the smoothers).
    static DriveTargets driveTargets (double wear, const TapeControls& controls) noexcept
    {
        return tapeDriveTargets (wear, controls);
    }

    // Puts the wow fades at their end positions for the controls.
    void snapFades (double sampleRate, const TapeControls& controls) noexcept
    {
        fadeStep = 1.0 / (0.005 * sampleRate);
        const double D = TransportBlock::depthFor (controls.wowFlutter,
                                                   TransportBlock::scaleFor (controls.wear, controls.slowSpeed));
        transport.fade = D > 0.001 ? 1.0 : 0.0;
    }

    void process (const double m[2], double t[2], double tapeMix, double driveGain, double driveAmount,
                  double wowDepth, ChannelGenerators gens[2]) noexcept
    {
        double Ah[2];
        Lane2 x[8], y[8];
        record.up.upsample (upsamplerInput (m, Ah), x, record.factor);
        const auto in = subInputs (driveGain, driveAmount);
        auto st = record.loadSubState();
        for (int j = 0; j < record.factor; ++j)
            y[j] = TapeRecord::step (st, x[j], in);
        record.storeSubState (st);
        finish (record.down.downsample (y, record.factor), Ah, t, tapeMix, driveGain, driveAmount, wowDepth, gens);
    }

    // process() in parts, so that the engine can run the oversampled part together with other
    // work: upsamplerInput() gives the record stage's up-sampler input (and the tape inputs Ah);
    // the caller runs the record stage's up-sampler, TapeRecord::step with subInputs() and the
    // down-sampler; finish() takes the down-sampler's last output z to the tape output t.
    Lane2 upsamplerInput (const double m[2], double Ah[2]) noexcept
    {
        return record.upsamplerInput (m, Ah, recordCoefficients, recordBlock);
    }

    TapeRecord::SubInputs subInputs (double driveGain, double driveAmount) const noexcept
    {
        return TapeRecord::subInputs (driveGain, driveAmount, recordCoefficients, recordBlock, curve);
    }

    TapeRecord& recordStage() noexcept { return record; }

    KELVANE_INLINE void finish (Lane2 z, const double Ah[2], double t[2], double tapeMix, double driveGain, double driveAmount,
                                double wowDepth, ChannelGenerators gens[2]) noexcept
    {
        const Lane2 h = record.playback (z, driveGain, driveAmount, recordCoefficients, recordBlock);
        const Lane2 d = transport.process (h, wowDepth, fadeStep, transportCoefficients, transportBlock, gens);
        noise.process (d, Lane2::load (Ah), tapeMix, noiseCoefficients, noiseBlock, gens).store (t);
        noise.advanceDropouts (noiseCoefficients, noiseBlock, gens);
    }

    // Read access for tests and tools.
    const TapeCurveV2& getCurve() const noexcept { return curve; }
    const TapeRecordBlock& getRecordBlock() const noexcept { return recordBlock; }
    const TapeRecordCoefficients& getRecordCoefficients() const noexcept { return recordCoefficients; }
    const TransportBlock& getTransportBlock() const noexcept { return transportBlock; }
    const TapeTransportLanes<Lane2>& getTransport() const noexcept { return transport; }
    const TapeNoiseLanes<Lane2>& getNoise() const noexcept { return noise; }
    const TapeNoiseBlock& getNoiseBlock() const noexcept { return noiseBlock; }

private:
    TapeCurveV2 curve;
    TapeRecord record;
    TapeTransportLanes<Lane2> transport; // both channels
    TapeNoiseLanes<Lane2> noise;         // both channels

    TapeRecordCoefficients recordCoefficients;
    TransportCoefficients transportCoefficients;
    TapeNoiseCoefficients noiseCoefficients;
    TapeRecordBlock recordBlock;
    TransportBlock transportBlock;
    TapeNoiseBlock noiseBlock;
    double fadeStep = 1.0 / (0.005 * 44100.0);
};
} // namespace kelvane::dsp
