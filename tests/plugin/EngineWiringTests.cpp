// What reaches the engine: the compile-time check of the wires against the parameter table and
// the fixed values, every row moved alone through the processor (one case per row, taken from the
// tables), and the engine-level tests' preset setup against the processor's own.
#include "plugin/EngineWiring.h"
#include "plugin/PluginProcessor.h"
#include "presets/FactoryPresets.h"
#include "presets/QNPresetManager.h"
#include "support/EngineFixture.h"
#include "support/PresetRowEngine.h"
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

namespace params = kelvane::params;
namespace wiring = kelvane::wiring;
using kelvane::Reach;

namespace
{
void ignore (OmbrixDSP&, float) noexcept {}

constexpr params::Parameter knobRow (const char* id, Reach reach)
{
    return { id, id, params::Kind::knob, 0.5f, {}, false, true, reach };
}

// Small tables for the check: two parameters and two fixed values, one of each state-only.
constexpr params::Parameter kRows[] = { knobRow ("knob", Reach::engine), knobRow ("shown", Reach::stateOnly) };
constexpr kelvane::FixedValue kFixedRows[] = { { "drive", 0.3f, Reach::engine }, { "label", 0.0f, Reach::stateOnly } };

constexpr wiring::Wire kComplete[] = { { "knob", ignore }, { "drive", ignore } };
constexpr wiring::Wire kKnobUnwired[] = { { "drive", ignore } };
constexpr wiring::Wire kFixedUnwired[] = { { "knob", ignore } };
constexpr wiring::Wire kStateOnlyWired[] = { { "knob", ignore }, { "drive", ignore }, { "shown", ignore } };
constexpr wiring::Wire kWireWithoutRow[] = { { "knob", ignore }, { "drive", ignore }, { "nothing", ignore } };
constexpr wiring::Wire kTwoWires[] = { { "knob", ignore }, { "drive", ignore }, { "knob", ignore } };
constexpr wiring::Wire kNoFunction[] = { { "knob", nullptr }, { "drive", ignore } };

// An ID that is a parameter and a fixed value at once has no single row to follow.
constexpr kelvane::FixedValue kFixedShadowingKnob[] = { { "drive", 0.3f, Reach::engine }, { "knob", 0.5f, Reach::engine } };

static_assert (wiring::wiresMatchRows (kRows, kFixedRows, kComplete));
static_assert (! wiring::wiresMatchRows (kRows, kFixedRows, kKnobUnwired));
} // namespace

TEST (EngineWiring, TheCheckRefusesEveryGap)
{
    const struct
    {
        const char* what;
        std::span<const kelvane::FixedValue> fixed;
        std::span<const wiring::Wire> wires;
        bool accepted;
    } cases[] = {
        { "one wire per engine row", kFixedRows, kComplete, true },
        { "a parameter without its wire", kFixedRows, kKnobUnwired, false },
        { "a fixed value without its wire", kFixedRows, kFixedUnwired, false },
        { "a state-only row with a wire", kFixedRows, kStateOnlyWired, false },
        { "a wire naming no row", kFixedRows, kWireWithoutRow, false },
        { "two wires for one row", kFixedRows, kTwoWires, false },
        { "a wire without its function", kFixedRows, kNoFunction, false },
        { "an ID in both tables", kFixedShadowingKnob, kComplete, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (wiring::wiresMatchRows (kRows, c.fixed, c.wires), c.accepted) << c.what;

    EXPECT_EQ (wiring::indexOf ("bypass"), wiring::wireOf ("bypass"));
    EXPECT_EQ (wiring::indexOf ("dbxOn"), -1);
}

namespace
{
// One row of either table, as a case: its ID, where it lives and whether the engine reads it.
struct Row
{
    std::string id;
    bool isParameter;
    float value; // the default or fixed value
    Reach reach;
};

// A failing case names its row.
void PrintTo (const Row& row, std::ostream* out) { *out << row.id; }

std::vector<Row> everyRow()
{
    std::vector<Row> rows;
    for (const auto& row : params::table())
        rows.push_back ({ row.id, true, row.defaultValue, row.reach });
    for (const auto& row : kelvane::kFixed)
        rows.push_back ({ row.id, false, row.value, row.reach });
    return rows;
}

// A second the processor renders from a fixed seed, with one value moved (or none).
std::vector<float> render (const Row* moved, float to)
{
    OmbrixProcessor p;
    if (moved != nullptr)
    {
        if (moved->isParameter)
            p.apvts.getParameter (moved->id)->setValueNotifyingHost (to);
        else
            p.kelvaneFixedPtr (moved->id.c_str())->store (to);
    }
    p.noiseSeed = 0x5EED1234u;
    p.reseedRequested = true;
    constexpr double rate = 44100.0;
    constexpr int block = 512;
    p.prepareToPlay (rate, block);

    const auto input = kelvane::test::testSignal ((size_t) rate, rate, 0.3f);
    std::vector<float> output;
    juce::MidiBuffer midi;
    for (size_t start = 0; start + block <= input.size(); start += block)
    {
        juce::AudioBuffer<float> buffer (2, block);
        buffer.copyFrom (0, 0, input.left.data() + start, block);
        buffer.copyFrom (1, 0, input.right.data() + start, block);
        p.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            output.insert (output.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + block);
    }
    return output;
}

struct EveryRow : ::testing::TestWithParam<Row>
{
};
} // namespace

// Each row of the parameter table and of the fixed values, moved alone to the far end of its 0…1
// range: the output changes when the row reaches the engine, and stays the same bit for bit when
// it is state-only.
TEST_P (EveryRow, MovesTheOutputExactlyWhenItReachesTheEngine)
{
    const auto& row = GetParam();
    static const auto unmoved = render (nullptr, 0.0f);
    const float to = row.value >= 0.5f ? 0.0f : 1.0f;
    const auto moved = render (&row, to);
    ASSERT_EQ (moved.size(), unmoved.size());

    double difference = 0.0, level = 0.0;
    for (size_t i = 0; i < moved.size(); ++i)
    {
        difference += ((double) moved[i] - unmoved[i]) * ((double) moved[i] - unmoved[i]);
        level += (double) unmoved[i] * unmoved[i];
    }
    const double relative = std::sqrt (difference / level);

    if (row.reach == Reach::engine)
    {
        EXPECT_GT (relative, 1e-3) << row.id << " moved from " << row.value << " to " << to << " changes nothing";
    }
    else
    {
        EXPECT_EQ (std::memcmp (moved.data(), unmoved.data(), moved.size() * sizeof (float)), 0)
            << row.id << " is marked state-only, but moving it changes the output by " << relative;
    }
}

INSTANTIATE_TEST_SUITE_P (EngineWiring, EveryRow, ::testing::ValuesIn (everyRow()),
                          [] (const ::testing::TestParamInfo<Row>& info) { return info.param.id; });

// The engine-level tests (the bit-exact reference, the wider builds, the long renders) set a
// factory preset up with applyPresetRow. Selected in the processor instead, each preset gives the
// same output. Restoring snaps knob values to their 0.001 steps in single precision, which moves
// some by one ulp from the row's (0.849f restores as 0.849000037), so the outputs agree within
// 1e-5 (they differ by 2e-7 at most); a value applyPresetRow left out would move them by far more.
TEST (PresetRowEngine, MatchesTheProcessorOnEveryFactoryPreset)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    constexpr uint32_t seed = 0x0BADCAFEu;
    const auto input = kelvane::test::testSignal ((size_t) rate / 2 / block * block, rate, 0.38f);

    for (int index = 0; index < kelvane::kNumFactoryPresets; ++index)
    {
        const auto& row = kelvane::kFactoryPresets[index];

        OmbrixDSP engine;
        engine.seed = seed;
        kelvane::test::applyPresetRow (engine, row);
        engine.prepare (rate);
        const auto direct = kelvane::test::run (engine, input, block);

        // The processor: the preset selected, its values handed to the engine by one empty block,
        // then prepared, so that the engine starts from them as the direct one does.
        OmbrixProcessor p;
        p.noiseSeed = seed;
        p.reseedRequested = true;
        p.presetManager->selectPreset (index);
        juce::AudioBuffer<float> empty (2, 0);
        juce::MidiBuffer midi;
        p.processBlock (empty, midi);
        p.prepareToPlay (rate, block);

        kelvane::test::StereoSignal viaProcessor (input.size());
        for (size_t start = 0; start < input.size(); start += block)
        {
            juce::AudioBuffer<float> buffer (2, block);
            buffer.copyFrom (0, 0, input.left.data() + start, block);
            buffer.copyFrom (1, 0, input.right.data() + start, block);
            p.processBlock (buffer, midi);
            std::memcpy (viaProcessor.left.data() + start, buffer.getReadPointer (0), block * sizeof (float));
            std::memcpy (viaProcessor.right.data() + start, buffer.getReadPointer (1), block * sizeof (float));
        }

        EXPECT_LT (kelvane::test::maxAbsDifference (direct, viaProcessor), 1e-5) << row.name;
        EXPECT_GT (kelvane::test::rms (direct.left), 0.01) << row.name;
    }
}
