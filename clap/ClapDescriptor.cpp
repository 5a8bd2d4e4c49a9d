/*
 * Defines the one descriptor that the entry's factory hands out, with its fields given by position
 * in the struct's declared order. The feature list ends with nullptr, which marks where readers
 * stop.
 */
#include "clap/ClapDescriptor.h"
#include <clap/plugin-features.h>

namespace kelvane::clap
{
namespace
{
const char* const kFeatures[] = { CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_STEREO,
                                  CLAP_PLUGIN_FEATURE_MONO, CLAP_PLUGIN_FEATURE_DISTORTION, nullptr };
} // namespace

const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION_INIT,
    KELVANE_BUNDLE_ID,
    "QN Kelvane",
    "Quendry Audio",
    "",
    "",
    "",
    KELVANE_VERSION_STRING,
    "One channel of a cassette multitrack recorder: input amplifier, tone, tape and output stage",
    const_cast<const char**> (kFeatures),
};
} // namespace kelvane::clap
