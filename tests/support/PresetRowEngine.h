#pragma once
#include "dsp/OmbrixDSP.h"
#include "presets/FactoryPresets.h"

namespace kelvane::test
{
// The engine's controls as the processor sets them for a factory preset row: every value of the
// row's preset (presetValues: the row's own and the model's fixed values) onto its engine control,
// and the automatic-gain target. The one place the engine-level tests map a preset to the engine;
// PresetRowEngine.MatchesTheProcessorOnEveryFactoryPreset holds it to what the processor does.
inline void applyPresetRow (OmbrixDSP& e, const kelvane::FactoryPresetRow& row)
{
    const auto v = kelvane::presetValues (row);
    e.inputGain = v.inputGain;
    e.lowGain = v.lowGain;
    e.highGain = v.highGain;
    e.outputLevel = v.outputLevel;
    e.gainMode = v.gainMode != 0;
    e.tapeIn = v.tapeIn != 0;
    e.tapeDrive = v.tapeDrive;
    e.wowFlutter = v.wowFlutter;
    e.wear = v.wear;
    e.bias = v.bias;
    e.slowSpeed = static_cast<float> (v.speed);
    e.tapeType = static_cast<float> (v.tapeType);
    e.autoGain = v.autoGain != 0;
    e.updateAutoGainTargets();
}
} // namespace kelvane::test
