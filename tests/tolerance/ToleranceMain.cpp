// The wider builds of the engine's processing code against the baseline build, sample by sample.
//
//   kelvane_tolerance     exit 0 when every output sample of every wider build this processor
//                         runs lies within 1e-7 (absolute, full scale 1.0) of the baseline's
//
// The baseline build is held to the stored reference bit for bit (tests/bitexact); the wider
// builds may fuse multiply-adds, reorder within a sample and use other exponentials, and this
// check keeps them within the tolerance on the hard setups: every rate and both oversampling
// factors, the defaults, every factory preset, HOT into every rail, worn tape with wow and
// dropouts, tape out, the bypass crossfade, moving controls, single-sample and odd blocks, and a
// mono input. Each case is rendered with the baseline build and every wider build in the same
// run, in double precision (the engine's double-precision entry), so that rounding to float does
// not hide or invent a difference. The first sample out of tolerance stops the check with its
// case, build, channel, index and both values; a build this processor cannot run is reported as
// not run.
#include "dsp/OmbrixDSP.h"
#include "presets/FactoryPresets.h"
#include "../support/PresetRowEngine.h"
#include "state/ModelFixed.h"
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using kelvane::test::applyPresetRow;

namespace
{
constexpr double kTolerance = 1e-7;

struct Case
{
    std::string name;
    double rate;
    double seconds;
    double amplitude;
    int blockSize;
    std::function<void (OmbrixDSP&)> setup;
    // Called before each block with the block's start in seconds (moving controls).
    std::function<void (OmbrixDSP&, double)> automate;
    bool mono = false; // one input channel, as the processor passes it: the same samples in both
};

struct Stereo
{
    std::vector<double> left, right;
};

// Two sines per channel with a slow level sweep and a little noise: the same programme in every build.
Stereo programme (const Case& c)
{
    const size_t n = static_cast<size_t> (c.seconds * c.rate);
    Stereo s { std::vector<double> (n), std::vector<double> (n) };
    uint32_t state = 12345u;
    for (size_t i = 0; i < n; ++i)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const double t = static_cast<double> (i) / c.rate;
        const double sweep = 0.5 + 0.5 * std::sin (6.283185307179586 * 0.7 * t);
        const double noise = (static_cast<double> (state) / 4294967296.0 - 0.5) * 0.02;
        s.left[i] = c.amplitude * sweep * (std::sin (6.283185307179586 * 220.0 * t) + 0.3 * std::sin (6.283185307179586 * 3150.0 * t)) + noise;
        s.right[i] = c.mono ? s.left[i]
                            : c.amplitude * (1.0 - 0.5 * sweep) * std::sin (6.283185307179586 * 97.0 * t + 1.0)
                                  + 0.2 * c.amplitude * std::sin (6.283185307179586 * 11025.0 * t) - noise;
    }
    return s;
}

Stereo render (const Case& c, OmbrixDSP::InstructionSet set)
{
    OmbrixDSP engine;
    engine.instructionSet = set;
    engine.seed = 0xC0FFEE11u;
    engine.reseed();
    if (c.setup)
        c.setup (engine);
    engine.prepare (c.rate);

    auto s = programme (c);
    const size_t n = s.left.size();
    for (size_t start = 0; start < n; start += static_cast<size_t> (c.blockSize))
    {
        const int len = static_cast<int> (std::min (n - start, static_cast<size_t> (c.blockSize)));
        if (c.automate)
            c.automate (engine, static_cast<double> (start) / c.rate);
        engine.processBlock (s.left.data() + start, s.right.data() + start, len);
    }
    return s;
}

std::vector<Case> cases()
{
    const auto tapeOut = [] (OmbrixDSP& e) { e.tapeIn = false; };
    // HOT with the input pot fully up: both amplifier stages and the tone stage clip on both rails.
    const auto hot = [] (OmbrixDSP& e) {
        e.gainMode = true;
        e.inputGain = 1.0f;
        e.lowGain = 0.9f;
        e.highGain = 0.9f;
        e.outputLevel = 0.95f;
    };
    const auto worn = [] (OmbrixDSP& e) {
        e.wear = 0.95f;
        e.bias = 0.15f;
        e.wowFlutter = 1.0f;
        e.tapeDrive = 0.9f;
        e.slowSpeed = 0.0f;
        e.tapeType = 0.0f;
    };
    const auto moving = [] (OmbrixDSP& e, double t) {
        e.inputGain = static_cast<float> (0.5 + 0.45 * std::sin (3.0 * t));
        e.lowGain = static_cast<float> (0.5 + 0.5 * std::sin (2.0 * t));
        e.highGain = static_cast<float> (0.5 - 0.5 * std::sin (1.3 * t));
        e.outputLevel = static_cast<float> (0.4 + 0.5 * std::abs (std::sin (0.9 * t)));
        e.gainMode = std::fmod (t, 1.0) > 0.5;
        e.tapeIn = std::fmod (t, 0.8) < 0.55;
        e.autoGainAmount.setTargetValue (std::fmod (t, 1.2) < 0.6 ? 1.0f : 0.0f);
        e.autoGainRamp.setTargetValue (static_cast<float> (1.0 + 0.5 * std::sin (t)));
    };
    const auto bypassing = [] (OmbrixDSP& e, double t) { e.bypass = std::fmod (t, 0.5) > 0.3; };

    std::vector<Case> list;
    for (double rate : { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
    {
        const std::string r = std::to_string (static_cast<int> (rate));
        list.push_back ({ "default-" + r, rate, 1.0, 0.25, 512, nullptr, nullptr });
        list.push_back ({ "hot-rails-" + r, rate, 1.0, 1.2, 512, hot, nullptr });
    }
    for (int i = 0; i < kelvane::kNumFactoryPresets; ++i)
        list.push_back ({ std::string ("preset-") + kelvane::kFactoryPresets[i].name + "-48000", 48000.0, 1.0, 0.38, 512,
                          [i] (OmbrixDSP& e) { applyPresetRow (e, kelvane::kFactoryPresets[i]); }, nullptr });
    list.push_back ({ "hot09-music-48000", 48000.0, 1.0, 0.38, 512, [=] (OmbrixDSP& e) {
                         applyPresetRow (e, kelvane::kFactoryPresets[0]);
                         e.gainMode = true;
                         e.inputGain = 0.9f;
                     },
                      nullptr });
    list.push_back ({ "hot-rails-very-loud-44100", 44100.0, 1.0, 4.0, 333, hot, nullptr });
    list.push_back ({ "worn-wow-dropouts-44100", 44100.0, 3.0, 0.4, 512, worn, nullptr });
    list.push_back ({ "worn-wow-dropouts-96000-block100", 96000.0, 2.0, 0.4, 100, worn, nullptr });
    list.push_back ({ "tape-out-48000", 48000.0, 1.0, 0.5, 512, tapeOut, nullptr });
    list.push_back ({ "tape-out-hot-192000", 192000.0, 0.5, 1.0, 512, [=] (OmbrixDSP& e) { hot (e); tapeOut (e); }, nullptr });
    list.push_back ({ "bypass-crossfade-44100-block128", 44100.0, 2.0, 0.3, 128, nullptr, bypassing });
    list.push_back ({ "moving-controls-44100-block64", 44100.0, 3.0, 0.3, 64, nullptr, moving });
    list.push_back ({ "moving-controls-96000-block480", 96000.0, 2.0, 0.3, 480, nullptr, moving });
    list.push_back ({ "single-samples-hot-48000", 48000.0, 0.3, 0.9, 1, hot, nullptr });
    list.push_back ({ "odd-blocks-37-88200", 88200.0, 1.0, 0.5, 37, hot, nullptr });
    list.push_back ({ "odd-blocks-3-22050", 22050.0, 1.0, 0.3, 3, worn, nullptr });
    Case mono { "mono-input-48000", 48000.0, 1.0, 0.5, 256, nullptr, nullptr };
    mono.mono = true;
    list.push_back (mono);
    return list;
}
} // namespace

int main()
{
    using Set = OmbrixDSP::InstructionSet;
    const Set wider[] = { Set::avx2, Set::avx512, Set::neonfma };
    constexpr int kBuilds = 4; // every InstructionSet, indexed by its value
    double largest[kBuilds] {};
    std::string largestWhere[kBuilds];
    bool ran[kBuilds] = { true };

    for (auto set : wider)
    {
        const auto index = static_cast<int> (set);
        ran[index] = OmbrixDSP::hasWiderBuilds() && OmbrixDSP::canRun (set);
        if (! ran[index])
            std::printf ("%-8s not run: this processor or build cannot run it\n", kelvane::dsp::instructionSetName (set));
    }

    for (const auto& c : cases())
    {
        const auto baseline = render (c, Set::baseline);
        for (auto set : wider)
        {
            const auto index = static_cast<int> (set);
            if (! ran[index])
                continue;
            const auto other = render (c, set);
            for (int ch = 0; ch < 2; ++ch)
            {
                const auto& a = ch == 0 ? baseline.left : baseline.right;
                const auto& b = ch == 0 ? other.left : other.right;
                for (size_t i = 0; i < a.size(); ++i)
                {
                    const double deviation = std::abs (a[i] - b[i]);
                    // Written so that a NaN in either output fails too.
                    if (! (deviation <= kTolerance))
                    {
                        std::printf ("OUT OF TOLERANCE: case %s, build %s, %s channel, sample %zu: baseline %.17g, %s %.17g "
                                     "(deviation %.3g, tolerance %.0e)\n",
                                     c.name.c_str(), kelvane::dsp::instructionSetName (set), ch == 0 ? "left" : "right", i,
                                     a[i], kelvane::dsp::instructionSetName (set), b[i], deviation, kTolerance);
                        return 1;
                    }
                    if (deviation > largest[index])
                    {
                        largest[index] = deviation;
                        largestWhere[index] = c.name;
                    }
                }
            }
        }
    }

    for (auto set : wider)
    {
        const auto index = static_cast<int> (set);
        if (ran[index])
            std::printf ("%-8s within %.0e of the baseline in every case; largest deviation %.3g (%s)\n",
                         kelvane::dsp::instructionSetName (set), kTolerance, largest[index],
                         largestWhere[index].empty() ? "-" : largestWhere[index].c_str());
    }
    return 0;
}
