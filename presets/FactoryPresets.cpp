/*
 * Turns a full set of preset values into the XML text of a parameter tree, and builds the factory
 * preset list from the factory table. Each value becomes a PARAM child holding an id and a value,
 * written in a fixed order, and "bypass" is always written as 0. The positional overload only
 * forwards to the struct form. makeFactoryPresets pairs each row's name with the text of
 * presetValues(row), so every value the row lacks comes from the model's fixed table.
 */
#include "presets/FactoryPresets.h"
#include "state/ModelFixed.h"
#include "state/StateVersion.h"
#include "state/StateXml.h"

juce::String makePresetXML (const kelvane::PresetValues& v)
{
    juce::ValueTree tree (kelvane::kTreeType);
    // The version and model are written as tree properties, so a loaded preset carries them just
    // as a saved state does.
    tree.setProperty ("stateVersion", kelvane::kStateVersion, nullptr);
    tree.setProperty ("model", kelvane::kModelName, nullptr);

    auto addParam = [&tree] (const char* id, double value) {
        juce::ValueTree param ("PARAM");
        param.setProperty ("id", juce::String (id), nullptr);
        // Each value is stored as a double, and the integer switches and choices are stored as
        // whole numbers.
        param.setProperty ("value", value, nullptr);
        tree.appendChild (param, nullptr);
    };

    addParam ("inputGain", v.inputGain);
    addParam ("lowGain", v.lowGain);
    addParam ("highGain", v.highGain);
    addParam ("tapeDrive", v.tapeDrive);
    addParam ("wowFlutter", v.wowFlutter);
    addParam ("wear", v.wear);
    addParam ("bias", v.bias);
    addParam ("blend", v.blend);
    addParam ("outputLevel", v.outputLevel);
    addParam ("gainMode", v.gainMode);
    addParam ("tapeIn", v.tapeIn);
    addParam ("speed", v.speed);
    addParam ("tapeType", v.tapeType);
    addParam ("dbxOn", v.dbxOn);
    // "bypass" is always written off, so loading a preset never leaves the plugin bypassed.
    addParam ("bypass", 0);
    addParam ("autoGain", v.autoGain);

    return tree.toXmlString();
}

juce::String makePresetXML (float inputGain, float lowGain, float highGain,
                            float tapeDrive, float wowFlutter, float wear, float bias, float blend,
                            float outputLevel,
                            int gainMode, int tapeIn, int speed, int tapeType, int dbxOn, int autoGain)
{
    // Designated initialisers tie each argument to its field by name rather than by position.
    return makePresetXML ({ .inputGain = inputGain,
                            .lowGain = lowGain,
                            .highGain = highGain,
                            .tapeDrive = tapeDrive,
                            .wowFlutter = wowFlutter,
                            .wear = wear,
                            .bias = bias,
                            .blend = blend,
                            .outputLevel = outputLevel,
                            .gainMode = gainMode,
                            .tapeIn = tapeIn,
                            .speed = speed,
                            .tapeType = tapeType,
                            .dbxOn = dbxOn,
                            .autoGain = autoGain });
}

namespace kelvane
{
std::vector<QNPreset> makeFactoryPresets()
{
    std::vector<QNPreset> presets;
    // Space for every table row is reserved up front.
    presets.reserve (std::size (kFactoryPresets));

    for (const auto& row : kFactoryPresets)
        presets.push_back ({ row.name, makePresetXML (presetValues (row)), true, {} });

    return presets;
}
} // namespace kelvane
