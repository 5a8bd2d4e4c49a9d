// Renders a fixed set of settings through the engine and hashes every output sample's bits.
//
//   kelvane_bitexact            compare with the stored hashes (exit 1 on any difference)
//   kelvane_bitexact --write    store the present hashes as the reference
//   kelvane_bitexact --print    print the present hashes only
//
// The reference is taken from a known-good engine; any later change to the engine's code must
// reproduce it exactly. The cases cover both oversampling factors, tape in and out, the switches,
// moving controls (smoothers and coefficient redesigns), hot overdrive into every rail, worn tape
// with dropouts, odd block sizes, a null channel, non-finite input and bypass round trips, and
// the driven settings people use: every factory preset and HOT with the input gain at 0.9, on a
// music-level programme peaking near -6 dBFS. Every case is rendered with the baseline build of the
// processing code, which must give the stored hashes on every machine.
#include "dsp/OmbrixDSP.h"
#include "state/ModelFixed.h"
#include "presets/FactoryPresets.h"
#include "../support/PresetRowEngine.h"
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

using kelvane::test::applyPresetRow;

namespace
{
struct Case
{
    const char* name;
    double rate;
    double seconds;
    float amplitude;
    int blockSize;
    std::function<void (OmbrixDSP&)> setup;
    // Called before each block with the block's start in seconds (moving controls).
    std::function<void (OmbrixDSP&, double)> automate;
};

uint64_t fnv1a (uint64_t h, const void* data, size_t n)
{
    const auto* p = static_cast<const unsigned char*> (data);
    for (size_t i = 0; i < n; ++i)
    {
        h ^= p[i];
        h *= 0x100000001B3ull;
    }
    return h;
}

// A deterministic programme: two sines per channel with a slow level sweep and a little noise.
void fillInput (std::vector<float>& l, std::vector<float>& r, double rate, float amplitude)
{
    uint32_t s = 12345u;
    for (size_t i = 0; i < l.size(); ++i)
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        const double t = static_cast<double> (i) / rate;
        const double sweep = 0.5 + 0.5 * std::sin (6.283185307179586 * 0.7 * t);
        const double noise = (static_cast<double> (s) / 4294967296.0 - 0.5) * 0.02;
        l[i] = static_cast<float> (amplitude * sweep * (std::sin (6.283185307179586 * 220.0 * t)
                                                         + 0.3 * std::sin (6.283185307179586 * 3150.0 * t))
                                   + noise);
        r[i] = static_cast<float> (amplitude * (1.0 - 0.5 * sweep) * std::sin (6.283185307179586 * 97.0 * t + 1.0)
                                   + 0.2 * amplitude * std::sin (6.283185307179586 * 11025.0 * t) - noise);
    }
}

uint64_t render (const Case& c, OmbrixDSP::InstructionSet set)
{
    OmbrixDSP engine;
    engine.instructionSet = set;
    engine.seed = 0xC0FFEE11u;
    engine.reseed();
    if (c.setup)
        c.setup (engine);
    engine.prepare (c.rate);

    const size_t n = static_cast<size_t> (c.seconds * c.rate);
    std::vector<float> l (n), r (n);
    fillInput (l, r, c.rate, c.amplitude);

    const bool nullRight = std::strstr (c.name, "null-right") != nullptr;
    for (size_t start = 0; start < n; start += static_cast<size_t> (c.blockSize))
    {
        const int len = static_cast<int> (std::min (n - start, static_cast<size_t> (c.blockSize)));
        if (c.automate)
            c.automate (engine, static_cast<double> (start) / c.rate);
        engine.processBlock (l.data() + start, nullRight ? nullptr : r.data() + start, len);
    }

    uint64_t h = 0xCBF29CE484222325ull;
    h = fnv1a (h, l.data(), n * sizeof (float));
    h = fnv1a (h, r.data(), n * sizeof (float));
    return h;
}

// fillInput's amplitude for a programme whose peaks sit near -6 dBFS (0.38 x 1.3 + noise ~ 0.5).
constexpr float kMusicLevel = 0.38f;

std::vector<Case> cases()
{
    auto tapeOut = [] (OmbrixDSP& e) { e.tapeIn = false; };
    auto hot = [] (OmbrixDSP& e) {
        e.gainMode = true;
        e.inputGain = 0.93f;
        e.lowGain = 0.8f;
        e.highGain = 0.2f;
        e.outputLevel = 0.95f;
    };
    auto worn = [] (OmbrixDSP& e) {
        e.wear = 0.85f;
        e.bias = 0.2f;
        e.wowFlutter = 0.6f;
        e.tapeDrive = 0.7f;
        e.slowSpeed = 0.0f;
        e.tapeType = 0.0f;
    };
    auto moving = [] (OmbrixDSP& e, double t) {
        e.inputGain = static_cast<float> (0.5 + 0.45 * std::sin (3.0 * t));
        e.lowGain = static_cast<float> (0.5 + 0.5 * std::sin (2.0 * t));
        e.highGain = static_cast<float> (0.5 - 0.5 * std::sin (1.3 * t));
        e.outputLevel = static_cast<float> (0.4 + 0.5 * std::abs (std::sin (0.9 * t)));
        e.gainMode = std::fmod (t, 1.0) > 0.5;
        e.tapeIn = std::fmod (t, 0.8) < 0.55;
        e.autoGainAmount.setTargetValue (std::fmod (t, 1.2) < 0.6 ? 1.0f : 0.0f);
        e.autoGainRamp.setTargetValue (static_cast<float> (1.0 + 0.5 * std::sin (t)));
    };
    auto bypassing = [] (OmbrixDSP& e, double t) { e.bypass = std::fmod (t, 1.0) > 0.6; };
    auto blowUp = [] (OmbrixDSP& e, double t) {
        // Now and then a block with huge gains: the output stays finite or is cleared.
        e.inputGain = std::fmod (t, 0.5) < 0.05 ? 1.0f : 0.5f;
        e.gainMode = std::fmod (t, 0.5) < 0.05;
    };

    std::vector<Case> list {
        { "default-44k1", 44100.0, 3.0, 0.25f, 512, nullptr, nullptr },
        { "default-48k-block32", 48000.0, 2.0, 0.25f, 32, nullptr, nullptr },
        { "default-96k", 96000.0, 2.0, 0.25f, 512, nullptr, nullptr },
        { "tape-out-44k1", 44100.0, 2.0, 0.25f, 512, tapeOut, nullptr },
        { "tape-out-96k", 96000.0, 2.0, 0.25f, 512, tapeOut, nullptr },
        { "hot-loud-44k1", 44100.0, 2.0, 0.9f, 512, hot, nullptr },
        { "hot-loud-96k-block37", 96000.0, 2.0, 0.9f, 37, hot, nullptr },
        { "hot-tape-out-48k", 48000.0, 2.0, 0.9f, 256, [=] (OmbrixDSP& e) { hot (e); tapeOut (e); }, nullptr },
        { "worn-44k1", 44100.0, 4.0, 0.4f, 512, worn, nullptr },
        { "worn-96k-block100", 96000.0, 3.0, 0.4f, 100, worn, nullptr },
        { "moving-44k1-block64", 44100.0, 4.0, 0.3f, 64, nullptr, moving },
        { "moving-96k-block480", 96000.0, 3.0, 0.3f, 480, nullptr, moving },
        { "bypass-44k1", 44100.0, 3.0, 0.3f, 128, nullptr, bypassing },
        { "null-right-48k", 48000.0, 1.0, 0.3f, 512, nullptr, nullptr },
        { "extreme-44k1-block1", 44100.0, 0.5, 1.0f, 1, hot, blowUp },
        { "extreme-88k2", 88200.0, 2.0, 4.0f, 333, hot, blowUp },
    };

    // Driven: each factory preset and HOT at 0.9, music level, as a host would run them.
    const auto preset = [] (int index) {
        return [index] (OmbrixDSP& e) { applyPresetRow (e, kelvane::kFactoryPresets[index]); };
    };
    static_assert (kelvane::kNumFactoryPresets == 4, "one driven case per factory preset");
    const auto hot09 = [] (OmbrixDSP& e) {
        applyPresetRow (e, kelvane::kFactoryPresets[0]);
        e.gainMode = true;
        e.inputGain = 0.9f;
    };
    list.insert (list.end(), {
        { "driven-init-48k", 48000.0, 1.5, kMusicLevel, 512, preset (0), nullptr },
        { "driven-trim-crunch-48k", 48000.0, 1.5, kMusicLevel, 512, preset (1), nullptr },
        { "driven-fader-heat-48k", 48000.0, 1.5, kMusicLevel, 512, preset (2), nullptr },
        { "driven-desk-only-48k", 48000.0, 1.5, kMusicLevel, 512, preset (3), nullptr },
        { "driven-hot09-48k", 48000.0, 1.5, kMusicLevel, 512, hot09, nullptr },
        { "driven-hot09-44k1-block32", 44100.0, 1.0, kMusicLevel, 32, hot09, nullptr },
        { "driven-hot09-96k-block1", 96000.0, 0.5, kMusicLevel, 1, hot09, nullptr },
        { "driven-trim-crunch-96k", 96000.0, 1.0, kMusicLevel, 512, preset (1), nullptr },
    });
    return list;
}

// The build held to the reference: the baseline (the wider builds stay within a tolerance of it
// instead, tests/tolerance).
std::vector<std::pair<OmbrixDSP::InstructionSet, const char*>> runnableBuilds()
{
    return { { OmbrixDSP::InstructionSet::baseline, "baseline" } };
}
} // namespace

int main (int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    const std::string path = KELVANE_BITEXACT_REFERENCE;
    if (argc > 2 || ! (mode.empty() || mode == "--write" || mode == "--print"))
    {
        std::fprintf (stderr, "usage: kelvane_bitexact [--write | --print]\n");
        return 2;
    }

    std::map<std::string, std::string> reference;
    if (mode.empty())
    {
        std::ifstream in (path);
        std::string name, hash;
        while (in >> name >> hash)
            reference[name] = hash;
        if (reference.empty())
        {
            std::fprintf (stderr, "kelvane_bitexact: no reference hashes in %s\n", path.c_str());
            return 2;
        }
    }

    std::string written;
    int failures = 0, disagreements = 0;
    const auto builds = runnableBuilds();
    for (const auto& c : cases())
    {
        std::string first;
        for (const auto& [set, buildName] : builds)
        {
            char hash[32];
            std::snprintf (hash, sizeof (hash), "%016llx", static_cast<unsigned long long> (render (c, set)));
            if (first.empty())
            {
                first = hash;
                written += std::string (c.name) + " " + hash + "\n";
            }
            else if (first != hash)
            {
                ++disagreements;
            }

            if (mode.empty())
            {
                const auto found = reference.find (c.name);
                const bool same = found != reference.end() && found->second == hash;
                failures += same ? 0 : 1;
                std::printf ("%-26s %-8s %s %s\n", c.name, buildName, hash,
                             found == reference.end() ? "NOT IN REFERENCE" : same ? "same" : "DIFFERENT");
            }
            else
            {
                std::printf ("%-26s %-8s %s\n", c.name, buildName, hash);
            }
        }
    }

    if (mode == "--write" && disagreements > 0)
    {
        std::fprintf (stderr, "kelvane_bitexact: the builds disagree on %d case(s); nothing written\n", disagreements);
        return 1;
    }
    if (mode == "--write")
    {
        // Written beside the reference and renamed over it: the old one stays whole on failure.
        const std::string temporary = path + ".new";
        {
            std::ofstream out (temporary, std::ios::trunc);
            out << written;
            out.flush();
            if (! out)
            {
                std::fprintf (stderr, "kelvane_bitexact: cannot write %s\n", temporary.c_str());
                std::remove (temporary.c_str());
                return 2;
            }
        }
        if (std::rename (temporary.c_str(), path.c_str()) != 0)
        {
            std::fprintf (stderr, "kelvane_bitexact: cannot replace %s\n", path.c_str());
            std::remove (temporary.c_str());
            return 2;
        }
        std::printf ("written to %s\n", path.c_str());
    }
    if (mode.empty())
        std::printf (failures == 0 ? "bit-exact: all cases identical in every build\n"
                                   : "bit-exact: %d case render(s) differ\n", failures);
    return failures == 0 ? 0 : 1;
}
