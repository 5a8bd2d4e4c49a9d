/*
 * Prepares what the benchmark mains need around the processor: a private temporary home folder for
 * its preset files, a fixed stereo test signal, and the driven settings that load a factory
 * preset's parameters into a processor. The folder's state lives in two file-scope variables. The
 * mains call useTemporaryHome before any processor exists and removeTemporaryHome after all are
 * gone.
 */
#include "BenchSupport.h"
#include "plugin/ParameterTable.h"
#include "plugin/PluginProcessor.h"
#include "presets/FactoryPresets.h"
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace kelvane::bench
{
namespace
{
// mkdtemp replaces the six X's in place, so this buffer must be writable, and afterwards it holds
// the created path.
char temporaryHome[] = "/tmp/kelvane-bench-XXXXXX";
bool haveTemporaryHome = false;
} // namespace

const char* useTemporaryHome()
{
    // Only the first successful call creates the folder and changes the environment; a failed
    // mkdtemp leaves both untouched.
    if (! haveTemporaryHome && ::mkdtemp (temporaryHome) != nullptr)
    {
        haveTemporaryHome = true;
        const auto config = std::filesystem::path (temporaryHome) / "config";
        // This overload takes no error_code, so it throws std::filesystem::filesystem_error if the
        // folder cannot be made.
        std::filesystem::create_directories (config);
        ::setenv ("XDG_CONFIG_HOME", config.c_str(), 1);
        ::setenv ("HOME", temporaryHome, 1);
    }
    return temporaryHome;
}

void removeTemporaryHome()
{
    if (haveTemporaryHome)
    {
        std::error_code ignored;
        // The error_code overload reports failure instead of throwing, so cleanup cannot abort the
        // exit path.
        std::filesystem::remove_all (temporaryHome, ignored);
        haveTemporaryHome = false;
    }
}

Programme::Programme (double sampleRate, int numSamples, double level)
    : left (static_cast<size_t> (numSamples)), right (static_cast<size_t> (numSamples))
{
    // A fixed seed gives identical samples on every run; the three shifts form a 32-bit xorshift
    // step.
    uint32_t s = 2463534242u;
    for (int i = 0; i < numSamples; ++i)
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        const double t = i / sampleRate;
        // s / 2^32 lies in [0, 1), so noise stays within ±0.005, and the right channel subtracts
        // it. At level 1 a channel peaks at most at 0.12 + 0.04 + 0.005 = 0.165.
        const double noise = (s / 4294967296.0 - 0.5) * 0.01;
        left[(size_t) i] = (float) (level * (0.12 * std::sin (6.283185307179586 * 110.0 * t)
                                             + 0.04 * std::sin (6.283185307179586 * 2500.0 * t) + noise));
        right[(size_t) i] = (float) (level * (0.12 * std::sin (6.283185307179586 * 165.0 * t + 0.5)
                                              + 0.04 * std::sin (6.283185307179586 * 3700.0 * t) - noise));
    }
}

int numDrivenSettings()
{
    return kelvane::kNumFactoryPresets + 1;
}

const char* drivenSettingName (int setting)
{
    // Expects 0 <= setting < numDrivenSettings(); the single index past the factory presets is the
    // extra HOT setting.
    return setting < kelvane::kNumFactoryPresets ? kelvane::kFactoryPresets[setting].name : "HOT 0.9";
}

void applyDrivenSetting (OmbrixProcessor& processor, int setting)
{
    const bool hot09 = setting >= kelvane::kNumFactoryPresets;
    // The HOT setting starts from the first factory preset's text; a fresh preset list is built on
    // every call.
    const auto presetText = kelvane::makeFactoryPresets()[(size_t) (hot09 ? 0 : setting)].stateXml;
    // If parsing fails, preset is null and the loop below sets no parameter.
    const auto preset = juce::parseXML (presetText);
    const auto set = [&processor] (const char* id, float value) {
        if (auto* parameter = processor.apvts.getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    };
    // Every parameter as the preset's text holds it.
    for (const auto& parameter : kelvane::params::table())
        if (const auto* child = preset != nullptr ? preset->getChildByAttribute ("id", parameter.id) : nullptr)
            set (parameter.id, static_cast<float> (child->getDoubleAttribute ("value")));
    // This runs after the preset loop, so these two values override whatever the preset held.
    if (hot09)
    {
        set ("inputGain", 0.9f);
        set ("gainMode", 1.0f);
    }
}
} // namespace kelvane::bench
