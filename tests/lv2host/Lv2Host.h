#pragma once
#include <memory>
#include <string>

// A minimal LV2 host on the system's lilv, for tests that run the LV2 binary inside a process: it
// loads one bundle, instantiates its plug-in with the features a JUCE-built LV2 plug-in requires
// (URID map, bounded block length, options), connects every port and runs stereo audio. It sees no
// JUCE header, so the plug-in's framework and the host's stay apart.
namespace kelvane::lv2host
{
class Lv2Plugin
{
public:
    // Nullptr with `error` set when the bundle, the plug-in or its instance cannot be had.
    static std::unique_ptr<Lv2Plugin> load (const std::string& bundleFolder, const std::string& uri, double sampleRate,
                                            int maxBlockSize, std::string& error);
    ~Lv2Plugin();

    Lv2Plugin (const Lv2Plugin&) = delete;
    Lv2Plugin& operator= (const Lv2Plugin&) = delete;

    // A new instance of the loaded plug-in, replacing the current one: processing starts afresh.
    bool reinstantiate (std::string& error);
    // Runs `numSamples` (at most the maximum block size) from two input channels into two outputs.
    void process (const float* inL, const float* inR, float* outL, float* outR, int numSamples);

    // Sends a parameter change (patch:Set of the property `parameterUri` to a float) with the next
    // run, as a host automating the plug-in does.
    void setParameter (const std::string& parameterUri, float value);

    // The plug-in's state through its state interface: the text value it stores (the framework
    // stores one string), empty when it stores none; and that text handed back to it.
    std::string saveState();
    bool restoreState (const std::string& text);

    struct State;

private:
    explicit Lv2Plugin (std::unique_ptr<State>);
    std::unique_ptr<State> state;
};
} // namespace kelvane::lv2host
