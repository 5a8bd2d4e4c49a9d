#pragma once
#include "dsp/MixerChannel.h"
#include "dsp/TapeRecord.h"

namespace kelvane::dsp
{
// One host sample of the mixer's oversampled circuit together with the tape record stage of the
// held sample, for the AVX-512 build: the eight oversampling cascades (mixer and tape, up and
// down, left and right) step inside the sub-sample loop as the eight lanes of 512-bit registers.
// The up-samplers run two sub-samples ahead of the circuit, the down-samplers two behind it (where
// the mixer's skewed loop has its output ready); the rounds where only one side is busy step four
// lanes. Every cascade's own sequence of fused section steps is the one upsampleTwoAvx and
// downsampleTwoAvx take, so each lane's values are theirs. Writes the mixer's and the tape's
// down-sampled outputs and returns true; returns false and changes nothing where the four cascades
// do not share one full table or the factor is not 8 (the caller then takes the paired path).
// Call only where the processor runs AVX-512 F/DQ/BW/VL.
bool mixerAndTapeSubSamplesEightLanes (MixerChannel& mixer, TapeRecord& record, const TapeRecord::SubInputs& in,
                                       Lane2 mixerIn, Lane2 tapeUpIn, Lane2& mixerZ, Lane2& tapeZ) noexcept;
} // namespace kelvane::dsp
