#pragma once
#include "dsp/OmbrixDSP.h"
#include "presets/FactoryPresets.h"
#include "state/ModelFixed.h"

namespace kelvane::test
{
// The engine's controls as the processor sets them for a factory preset row: knobs and switches
// from the row, the tape section from the model's fixed values, and the automatic-gain target.
inline void applyPresetRow (OmbrixDSP& e, const kelvane::FactoryPresetRow& row)
{
    e.inputGain = row.inputGain;
    e.lowGain = row.lowGain;
    e.highGain = row.highGain;
    e.outputLevel = row.outputLevel;
    e.gainMode = row.gainMode != 0;
    e.tapeIn = row.tapeIn != 0;
    e.tapeDrive = kelvane::fixedValue ("tapeDrive");
    e.wowFlutter = kelvane::fixedValue ("wowFlutter");
    e.wear = kelvane::fixedValue ("wear");
    e.bias = kelvane::fixedValue ("bias");
    e.slowSpeed = kelvane::fixedValue ("speed");
    e.tapeType = kelvane::fixedValue ("tapeType");
    e.autoGain = row.autoGain != 0;
    e.updateAutoGainTargets();
}
} // namespace kelvane::test
