// Preset files: any bytes in a ".qnpreset" file are either skipped when the folder is listed, or
// listed as a preset that loads into a valid state or, when it turns out not to be one, changes
// nothing.
#include "FuzzSupport.h"
#include "presets/UserPresetFiles.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    kelvane::fuzz::initialiseOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static auto* processor = kelvane::fuzz::makeProcessor();
    static const juce::File folder = [] {
        auto f = kelvane::fuzz::scratchFolder().getChildFile ("presets");
        f.createDirectory();
        return f;
    }();
    const auto file = folder.getChildFile ("Fuzzed.qnpreset");
    if (! file.replaceWithData (data, size))
        kelvane::fuzz::fail ("cannot write the scratch preset file");

    const auto presets = kelvane::listUserPresets (folder);
    if (presets.size() > 1)
        kelvane::fuzz::fail ("one file listed as several presets");

    for (const auto& preset : presets)
    {
        if (preset.name != "Fuzzed")
            kelvane::fuzz::fail ("preset listed under another name");
        const juce::ValueTree before = processor->apvts.state;
        if (! processor->presetManager->loadPreset (preset) && ! (processor->apvts.state == before))
            kelvane::fuzz::fail ("a preset that did not load changed the state");
        kelvane::fuzz::checkParameters (*processor);
    }
    return 0;
}
