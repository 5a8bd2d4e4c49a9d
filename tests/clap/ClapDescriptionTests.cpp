// What the bundle tells a host before any audio: its entry, descriptor, ports, parameters and
// their texts.
#include "ClapTestSupport.h"
#include "clap/ClapParamIds.h"
#include "plugin/ParameterTable.h"
#include "support/ReleasedParameters.h"
#include <dlfcn.h>
#include <set>
#include <string>

using namespace kelvane::claptest;

// Checks what the bundle reports before any instance exists: a compatible version, exactly one
// descriptor with fixed identity strings and feature list, and no exported entry names besides the
// CLAP one.
TEST (ClapBundle, DescribesOnePluginWithTheProductsIdentity)
{
    auto& bundle = Bundle::get();
    ASSERT_NE (bundle.factory, nullptr) << bundle.error;
    EXPECT_TRUE (clap_version_is_compatible (bundle.entry->clap_version));
    // An unknown factory id must give null rather than some fallback factory.
    EXPECT_EQ (bundle.entry->get_factory ("no.such.factory"), nullptr);
    ASSERT_EQ (bundle.factory->get_plugin_count (bundle.factory), 1u);
    const auto* d = bundle.factory->get_plugin_descriptor (bundle.factory, 0);
    ASSERT_NE (d, nullptr);
    EXPECT_STREQ (d->id, "com.quendryaudio.kelvane");
    EXPECT_STREQ (d->name, "QN Kelvane");
    EXPECT_STREQ (d->vendor, "Quendry Audio");
    EXPECT_STREQ (d->version, "1.0.0");
    std::vector<std::string> features;
    // The feature array ends at a null entry; the loop also stops on a null array, which then
    // fails the comparison with the expected four features.
    for (auto** f = d->features; f != nullptr && *f != nullptr; ++f)
        features.emplace_back (*f);
    EXPECT_EQ (features, (std::vector<std::string> { "audio-effect", "stereo", "mono", "distortion" }));

    // Only the entry is reachable by name; the framework inside stays private.
    EXPECT_EQ (::dlsym (bundle.handle, "createPluginFilter"), nullptr);
    EXPECT_EQ (::dlsym (bundle.handle, "GetPluginFactory"), nullptr);
    // The right id with a null host must still create nothing, so the factory has to check its
    // host argument.
    EXPECT_EQ (bundle.factory->create_plugin (bundle.factory, nullptr, "com.quendryaudio.kelvane"), nullptr);
}

TEST (ClapBundle, UnknownPluginIdCreatesNothing)
{
    // Creating a working instance first shows the factory can create plugins, so the null result
    // below comes from the unknown id alone.
    Instance probe;
    ASSERT_NE (probe.plugin, nullptr);
    auto& bundle = Bundle::get();
    clap_host_t host {};
    host.clap_version = CLAP_VERSION;
    EXPECT_EQ (bundle.factory->create_plugin (bundle.factory, &host, "com.quendryaudio.other"), nullptr);
}

TEST (ClapBundle, AudioPortsMatchTheOtherFormats)
{
    Instance i;
    ASSERT_NE (i.ports, nullptr);
    ASSERT_NE (i.portsConfig, nullptr);
    ASSERT_NE (i.latency, nullptr);
    // Zero latency is expected.
    EXPECT_EQ (i.latency->get (i.plugin), 0u);

    // Input and output get the same checks: one main stereo port with 64-bit support, and no port
    // at index 1.
    for (const bool input : { true, false })
    {
        ASSERT_EQ (i.ports->count (i.plugin, input), 1u);
        clap_audio_port_info_t info {};
        ASSERT_TRUE (i.ports->get (i.plugin, 0, input, &info));
        EXPECT_EQ (info.channel_count, 2u);
        EXPECT_STREQ (info.port_type, CLAP_PORT_STEREO);
        EXPECT_NE (info.flags & CLAP_AUDIO_PORT_IS_MAIN, 0u);
        EXPECT_NE (info.flags & CLAP_AUDIO_PORT_SUPPORTS_64BITS, 0u);
        EXPECT_FALSE (i.ports->get (i.plugin, 1, input, &info));
    }

    // Two layouts are offered; the one at index 1 is the mono-in, stereo-out layout, checked
    // through its channel counts.
    ASSERT_EQ (i.portsConfig->count (i.plugin), 2u);
    clap_audio_ports_config_t config {};
    ASSERT_TRUE (i.portsConfig->get (i.plugin, 1, &config));
    EXPECT_EQ (config.main_input_channel_count, 1u);
    EXPECT_EQ (config.main_output_channel_count, 2u);
    // After that layout is selected, the input port must report one channel and the mono port
    // type.
    ASSERT_TRUE (i.selectConfig (config.id));
    clap_audio_port_info_t in {};
    ASSERT_TRUE (i.ports->get (i.plugin, 0, true, &in));
    EXPECT_EQ (in.channel_count, 1u);
    EXPECT_STREQ (in.port_type, CLAP_PORT_MONO);

    // A layout is chosen only while the plug-in is inactive.
    ASSERT_TRUE (i.activate (48000.0, 512));
    // While active, select fails even for a valid index.
    EXPECT_FALSE (i.portsConfig->select (i.plugin, 0));
    i.deactivate();
    // After deactivation, selecting layout 0 works again, while index 7 lies past the two layouts
    // and fails.
    EXPECT_TRUE (i.selectConfig (0));
    EXPECT_FALSE (i.portsConfig->select (i.plugin, 7));
}

// Every parameter of the table, in its order, with the table's name, default and kind; the
// released ones (pinned, support/ReleasedParameters.h) with the numeric ids hosts have stored.
TEST (ClapParameters, TheTablesWithStableIdsNamesDefaultsAndFlags)
{
    Instance i;
    ASSERT_NE (i.params, nullptr);
    const auto count = (uint32_t) kelvane::params::kCount;
    ASSERT_EQ (i.params->count (i.plugin), count);

    std::set<clap_id> ids;
    for (uint32_t n = 0; n < count; ++n)
    {
        clap_param_info_t info {};
        ASSERT_TRUE (i.params->get_info (i.plugin, n, &info));
        const auto& row = kelvane::params::table()[n];
        const bool stepped = row.kind == kelvane::params::Kind::toggle;
        // Only the first kNumReleasedParameters rows are held to the pinned list, so parameters
        // can be appended after them but released ones cannot move, be renamed or change their
        // default or kind.
        if (n < (uint32_t) kelvane::test::kNumReleasedParameters)
        {
            const auto& released = kelvane::test::kReleasedParameters[n];
            EXPECT_EQ (info.id, kelvane::clap::paramIdFor (released.id)) << released.id;
            EXPECT_STREQ (info.name, released.name);
            EXPECT_NEAR (info.default_value, released.defaultValue, 1e-7) << released.id;
            EXPECT_EQ (stepped, released.isSwitch) << released.id;
        }
        EXPECT_EQ (info.id, kelvane::clap::paramIdFor (row.id)) << row.id;
        EXPECT_STREQ (info.name, row.name);
        EXPECT_EQ (info.min_value, 0.0);
        EXPECT_EQ (info.max_value, 1.0);
        EXPECT_NEAR (info.default_value, row.defaultValue, 1e-7) << row.id;
        EXPECT_NE (info.flags & CLAP_PARAM_IS_AUTOMATABLE, 0u) << row.id;
        // The stepped flag must be set exactly for toggle rows, and the bypass flag only on the
        // row whose id is "bypass".
        EXPECT_EQ ((info.flags & CLAP_PARAM_IS_STEPPED) != 0, stepped) << row.id;
        EXPECT_EQ ((info.flags & CLAP_PARAM_IS_BYPASS) != 0, std::string (row.id) == "bypass") << row.id;
        double v = -1;
        // A fresh instance must hold each parameter at its default.
        ASSERT_TRUE (i.params->get_value (i.plugin, info.id, &v));
        EXPECT_NEAR (v, row.defaultValue, 1e-6) << row.id;
        ids.insert (info.id);
    }
    // The set holding count entries shows that no two parameters share a numeric id.
    EXPECT_EQ (ids.size(), count);
    clap_param_info_t none {};
    // Index count is one past the last parameter.
    EXPECT_FALSE (i.params->get_info (i.plugin, count, &none));
    double v = 0;
    // 12345 is taken as an id that no parameter hashes to, so the lookup must fail.
    EXPECT_FALSE (i.params->get_value (i.plugin, 12345, &v));
}

TEST (ClapParameters, NumericIdsAreTheDocumentedHashAndNeverCollide)
{
    // The 32-bit FNV-1a of the string ID: fixed values, since hosts store them in projects.
    EXPECT_EQ (kelvane::clap::paramIdFor (""), 2166136261u);
    EXPECT_EQ (kelvane::clap::paramIdFor ("a"), 0xe40c292cu);
    std::set<clap_id> ids;
    for (const auto& row : kelvane::params::table())
    {
        const auto numeric = kelvane::clap::paramIdFor (row.id);
        // CLAP_INVALID_ID is reserved by the format, so no row may hash to it.
        EXPECT_NE (numeric, CLAP_INVALID_ID) << row.id;
        ids.insert (numeric);
    }
    EXPECT_EQ (ids.size(), kelvane::params::table().size());
}

// Each parameter's text is compared with the processor's own getText at 41 evenly spaced
// positions, 0, 0.025 and so on up to 1.
TEST (ClapParameters, TextIsTheProcessorsOwnAndParsesBack)
{
    Instance i;
    Reference reference;
    for (uint32_t n = 0; n < i.params->count (i.plugin); ++n)
    {
        clap_param_info_t info {};
        ASSERT_TRUE (i.params->get_info (i.plugin, n, &info));
        auto* own = reference.processor.getParameters()[(int) n];
        for (int step = 0; step <= 40; ++step)
        {
            const double v = step / 40.0;
            char text[256] = {};
            ASSERT_TRUE (i.params->value_to_text (i.plugin, info.id, v, text, sizeof (text)));
            EXPECT_EQ (juce::String (text), own->getText ((float) v, 128)) << info.name << " at " << v;

            // What it prints, it reads back to a position showing the same text.
            double parsed = -1;
            // Texts are compared rather than positions, so a parse that lands on any position
            // showing the same text passes.
            ASSERT_TRUE (i.params->text_to_value (i.plugin, info.id, text, &parsed)) << text;
            char again[256] = {};
            ASSERT_TRUE (i.params->value_to_text (i.plugin, info.id, parsed, again, sizeof (again)));
            EXPECT_STREQ (again, text) << info.name << " at " << v;
        }
        // A short buffer gets a terminated prefix, never an overrun.
        char tiny[4] = { 'x', 'x', 'x', 'x' };
        // With a size of 3, two characters and the terminator fit: tiny[2] must be 0, and tiny[3],
        // outside the given size, must keep its 'x'.
        EXPECT_TRUE (i.params->value_to_text (i.plugin, info.id, 1.0, tiny, 3));
        EXPECT_EQ (tiny[2], 0);
        EXPECT_EQ (tiny[3], 'x');
    }
    char text[16];
    // 999 names no parameter, so formatting must fail.
    EXPECT_FALSE (i.params->value_to_text (i.plugin, 999, 0.5, text, sizeof (text)));
}
