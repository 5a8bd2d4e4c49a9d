#include "plugin/ParameterTable.h"
#include "support/ReleasedParameters.h"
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

TEST (HostedBundle, ShowsTheTablesParametersAndTheHostBypassAndProcesses)
{
    auto loaded = kelvane::hosting::loadVst3 (bundle, 44100.0, 512);
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;
    auto& plugin = *loaded.instance;

    // The table's names in its order (the released ones first, pinned), then the client's own
    // host-bypass parameter.
    juce::StringArray names, expected;
    for (auto* p : plugin.getParameters())
        names.add (p->getName (100));
    for (const auto& row : kelvane::params::table())
        expected.add (row.name);
    expected.add ("Bypass");
    EXPECT_EQ (names, expected);
    for (int i = 0; i < kelvane::test::kNumReleasedParameters; ++i)
        EXPECT_EQ (names[i], kelvane::test::kReleasedParameters[i].name);
    ASSERT_NE (plugin.getBypassParameter(), nullptr) << "the client adds its own host-bypass parameter";

    // Pinned on purpose: the tape machine's controls that this product keeps fixed, by the words
    // a host would show. None is a host control; making one a parameter changes this promise.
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
