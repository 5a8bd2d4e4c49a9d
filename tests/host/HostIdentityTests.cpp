#include "tools/render/HostedPlugin.h"
#include <gtest/gtest.h>

namespace
{
const juce::File bundle { juce::String (KELVANE_TEST_VST3_BUNDLE) };
}

TEST (HostedBundle, FactoryReportsTheProductIdentity)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());
    ASSERT_EQ (types.size(), 1);
    const auto& d = *types[0];
    EXPECT_EQ (d.name, "QN Kelvane");
    EXPECT_EQ (d.manufacturerName, "Quendry Audio");
    EXPECT_EQ (d.category, "Fx|Distortion");
    EXPECT_EQ (d.version, "1.0.0");
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.pluginFormatName, "VST3");
}

TEST (HostedBundle, ShowsEightParametersAndTheHostBypassAndProcesses)
{
    auto loaded = kelvane::hosting::loadVst3 (bundle, 44100.0, 512);
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;
    auto& plugin = *loaded.instance;

    juce::StringArray names;
    for (auto* p : plugin.getParameters())
        names.add (p->getName (100));
    EXPECT_EQ (names, juce::StringArray ({ "Input Gain", "EQ Low", "EQ High", "Gain Mode", "Tape In", "Output Level",
                                           "Bypass", "Auto Gain", "Bypass" }));
    ASSERT_NE (plugin.getBypassParameter(), nullptr) << "the client adds its own host-bypass parameter";
    for (auto* fixed : { "Tape Drive", "Wow", "Wear", "Bias", "Speed", "Tape Type", "dbx", "Blend" })
        for (const auto& name : names)
            EXPECT_FALSE (name.containsIgnoreCase (fixed)) << name;

    EXPECT_EQ (plugin.getTailLengthSeconds(), 0.3);

    plugin.prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    double energy = 0.0;
    for (int block = 0; block < 10; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, 0.3f * std::sin (0.03f * (float) (i + 512 * block)));
        plugin.processBlock (buffer, midi);
        energy += buffer.getRMSLevel (0, 0, 512);
        for (int i = 0; i < 512; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)));
    }
    EXPECT_GT (energy, 0.1);
    plugin.releaseResources();
}
