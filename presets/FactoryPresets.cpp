#include "presets/FactoryPresets.h"
#include "state/ModelFixed.h"
#include "state/StateVersion.h"
#include "state/StateXml.h"

juce::String makePresetXML (float inputGain, float lowGain, float highGain,
                            float tapeDrive, float wowFlutter, float wear, float bias, float blend,
                            float outputLevel,
                            int gainMode, int tapeIn, int speed, int tapeType, int dbxOn, int autoGain)
{
    juce::ValueTree tree (kelvane::kTreeType);
    tree.setProperty ("stateVersion", kelvane::kStateVersion, nullptr);
    tree.setProperty ("model", kelvane::kModelName, nullptr);

    auto addParam = [&tree] (const char* id, double value) {
        juce::ValueTree param ("PARAM");
        param.setProperty ("id", juce::String (id), nullptr);
        param.setProperty ("value", value, nullptr);
        tree.appendChild (param, nullptr);
    };

    addParam ("inputGain", inputGain);
    addParam ("lowGain", lowGain);
    addParam ("highGain", highGain);
    addParam ("tapeDrive", tapeDrive);
    addParam ("wowFlutter", wowFlutter);
    addParam ("wear", wear);
    addParam ("bias", bias);
    addParam ("blend", blend);
    addParam ("outputLevel", outputLevel);
    addParam ("gainMode", gainMode);
    addParam ("tapeIn", tapeIn);
    addParam ("speed", speed);
    addParam ("tapeType", tapeType);
    addParam ("dbxOn", dbxOn);
    addParam ("bypass", 0);
    addParam ("autoGain", autoGain);

    return tree.toXmlString();
}

namespace kelvane
{
std::vector<QNPreset> makeFactoryPresets()
{
    std::vector<QNPreset> presets;
    presets.reserve ((size_t) kNumFactoryPresets);

    for (const auto& row : kFactoryPresets)
    {
        const auto text = makePresetXML (row.inputGain, row.lowGain, row.highGain,
                                         fixedValue ("tapeDrive"), fixedValue ("wowFlutter"),
                                         fixedValue ("wear"), fixedValue ("bias"), fixedValue ("blend"),
                                         row.outputLevel, row.gainMode, row.tapeIn,
                                         (int) fixedValue ("speed"), (int) fixedValue ("tapeType"),
                                         (int) fixedValue ("dbxOn"), row.autoGain);
        presets.push_back ({ row.name, text, true, {} });
    }

    return presets;
}
} // namespace kelvane
