/*
 * Checks the processor from the host's side: its parameter list against the released parameters,
 * what a new instance holds, its answers to the host, the bus layouts it takes, and how audio
 * passes through it. Each test builds its own OmbrixProcessor and calls prepareToPlay before any
 * processBlock. stereoBlock supplies a sine test signal on two channels, and blockRms measures the
 * louder side. The bypass tests compare output with a copy of the input taken before processing.
 * The fixed model values are checked both at compile time and in the state a new instance carries.
 */
#include "state/ModelFixed.h"
#include "plugin/ParameterTable.h"
#include "plugin/PluginProcessor.h"
#include "support/EngineFixture.h"
#include "support/ReleasedParameters.h"
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

using kelvane::test::kReleasedParameters;

namespace
{
// Each channel is a sine of amplitude value, with the second channel shifted by one radian so the
// two sides differ: at i = 0, channel 0 is 0 and channel 1 is value·sin(1), about 0.84·value.
juce::AudioBuffer<float> stereoBlock (int n, float value)
{
    juce::AudioBuffer<float> b (2, n);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            b.setSample (ch, i, value * std::sin (0.05f * (float) i + (float) ch));
    return b;
}

double blockRms (const juce::AudioBuffer<float>& b)
{
    // Takes the larger of the two channel levels, so a block counts as loud when either side is.
    return std::max (b.getRMSLevel (0, 0, b.getNumSamples()), b.getRMSLevel (1, 0, b.getNumSamples()));
}
} // namespace

// The released parameters keep their places, IDs, names, defaults and kinds; every parameter
// (the count is the table's) is automatable, unlabelled, of version 1, and a knob spans 0…1 in
// steps of 0.001.
TEST (Parameters, TheReleasedOnesInOrderWithTheirNamesDefaultsAndKinds)
{
    OmbrixProcessor p;
    const auto& params = p.getParameters();
    ASSERT_EQ (params.size(), kelvane::params::kCount);
    // The released parameters must all still exist; new ones may only follow them, since index i
    // below is compared with the released entry i.
    ASSERT_GE (params.size(), kelvane::test::kNumReleasedParameters);

    for (int i = 0; i < params.size(); ++i)
    {
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (param, nullptr);
        const bool isBool = dynamic_cast<juce::AudioParameterBool*> (param) != nullptr;
        // Only the first kNumReleasedParameters places have a fixed ID, name, default and kind;
        // the later ones get only the checks that apply to every parameter.
        if (i < kelvane::test::kNumReleasedParameters)
        {
            const auto& e = kReleasedParameters[i];
            EXPECT_EQ (param->getParameterID(), e.id);
            EXPECT_EQ (param->getName (100), e.name);
            EXPECT_FLOAT_EQ (p.apvts.getRawParameterValue (e.id)->load(), e.defaultValue) << e.id;
            EXPECT_EQ (isBool, e.isSwitch) << e.id;
        }
        EXPECT_EQ (param->getLabel(), "");
        EXPECT_TRUE (param->isAutomatable());
        EXPECT_EQ (param->getVersionHint(), 1);

        // Toggles are skipped here because AudioParameterBool carries its own range; only knobs
        // must span exactly 0 to 1, in steps of 0.001, with no skew.
        if (! isBool)
        {
            const auto& range = param->getNormalisableRange();
            EXPECT_EQ (range.start, 0.0f);
            EXPECT_EQ (range.end, 1.0f);
            EXPECT_EQ (range.interval, 0.001f);
            EXPECT_EQ (range.skew, 1.0f);
        }
    }

    for (const auto& fixed : kelvane::kFixed)
        EXPECT_EQ (p.apvts.getParameter (fixed.id), nullptr) << fixed.id << " is a fixed value, not a parameter";
    // The processor offers the host no bypass parameter of its own, so a host bypass arrives
    // through processBlockBypassed instead.
    EXPECT_EQ (p.getBypassParameter(), nullptr);
}

TEST (Construction, ANewInstanceCarriesTheModelAndARandomSeed)
{
    // Two instances are built so that their noise seeds can be compared.
    OmbrixProcessor a, b;
    EXPECT_FLOAT_EQ (a.editorScale.load(), 0.45f);
    EXPECT_EQ ((int) a.apvts.state.getProperty ("stateVersion"), 2);
    EXPECT_EQ (a.apvts.state.getProperty ("model").toString(), "MIXER");
    // The seed must be non-zero and must differ between the two instances.
    EXPECT_NE (a.noiseSeed.load(), 0u);
    EXPECT_NE (a.noiseSeed.load(), b.noiseSeed.load());

    for (const auto& fixed : kelvane::kFixed)
    {
        auto child = a.apvts.state.getChildWithProperty ("id", fixed.id);
        ASSERT_TRUE (child.isValid()) << fixed.id;
        EXPECT_EQ ((double) child.getProperty ("value"), (double) fixed.value);
    }
    // The state holds one child for each table parameter plus one for each fixed value, and
    // nothing more.
    EXPECT_EQ (a.apvts.state.getNumChildren(), kelvane::params::kCount + kelvane::kNumFixed);
}

TEST (Construction, HostAnswers)
{
    OmbrixProcessor p;
    EXPECT_EQ (p.getName(), "QN Kelvane");
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Default");
    // With only one program, any index passed to setCurrentProgram leaves the current program at
    // 0.
    p.setCurrentProgram (3);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getTailLengthSeconds(), 0.3);
    EXPECT_EQ (p.getLatencySamples(), 0);
}

// The lookup by name runs while compiling and finds every row by its ID; a name that no row has
// ("Speed", "inputGain") does not build (Compile.UnknownFixedValueNameDoesNotBuild), so it can
// never read as 0.
static_assert ([]() consteval {
    for (const auto& row : kelvane::kFixed)
        if (kelvane::fixedValue (row.id) != row.value)
            return false;
    return true;
}());

TEST (ModelFixed, CellsByName)
{
    OmbrixProcessor p;
    ASSERT_NE (p.kelvaneFixedPtr ("blend"), nullptr);
    EXPECT_EQ (p.kelvaneFixedPtr ("blend")->load(), 0.0f);
    EXPECT_EQ (p.kelvaneFixedPtr ("tapeDrive")->load(), 0.3f);
    // "bypass" is a parameter and not a fixed value, so the lookup finds no fixed cell for it.
    EXPECT_EQ (p.kelvaneFixedPtr ("bypass"), nullptr);
}

TEST (ModelFixed, WriteFixedParamsAppendsOnceAndOverwritesValues)
{
    juce::ValueTree tree ("OmbrixParams");
    // Called on an empty tree, writeFixedParams appends one PARAM child for each fixed value, in
    // the order of kFixed.
    kelvane::writeFixedParams (tree);
    ASSERT_EQ (tree.getNumChildren(), kelvane::kNumFixed);
    for (int i = 0; i < kelvane::kNumFixed; ++i)
    {
        EXPECT_EQ (tree.getChild (i).getType().toString(), "PARAM");
        EXPECT_EQ (tree.getChild (i).getProperty ("id").toString(), kelvane::kFixed[i].id);
    }

    // The value is changed by hand so the second call can show that it overwrites the value
    // instead of appending another child.
    tree.getChildWithProperty ("id", "tapeDrive").setProperty ("value", 0.9, nullptr);
    kelvane::writeFixedParams (tree);
    EXPECT_EQ (tree.getNumChildren(), kelvane::kNumFixed);
    // 0.3f widened to double is 0.30000001192092896, so the 0.9 written above has been replaced by
    // the fixed value.
    EXPECT_EQ ((double) tree.getChildWithProperty ("id", "tapeDrive").getProperty ("value"), 0.30000001192092896);
}

TEST (Lifecycle, BusLayouts)
{
    OmbrixProcessor p;
    using Set = juce::AudioChannelSet;
    auto layout = [] (Set in, Set out) {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    // Only a stereo output is taken, fed from a stereo or a mono input; a mono output, a 5.1 input
    // and a disabled input are all refused.
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (Set::stereo(), Set::mono())));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (Set::create5point1(), Set::stereo())));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (Set::disabled(), Set::stereo())));
}

TEST (Lifecycle, MonoInputFeedsBothOutputs)
{
    OmbrixProcessor p;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (p.setBusesLayout (layout));
    // With the tape out the two sides differ only by their own noise floors (the tape's wow and
    // flutter would also move each side in time by its own random amount).
    p.apvts.getParameter ("tapeIn")->setValueNotifyingHost (0.0f);
    p.prepareToPlay (44100.0, 512);

    juce::MidiBuffer midi;
    for (int block = 0; block < 20; ++block)
    {
        auto buffer = stereoBlock (512, 0.3f);
        // Under the mono layout only channel 0 carries input; the second channel is cleared so
        // that any signal on the right side must come from the left.
        buffer.clear (1, 0, 512);
        p.processBlock (buffer, midi);
        // Only blocks 11 to 19 are checked, after about 0.13 s (11 × 512 samples at 44.1 kHz) of
        // audio has passed.
        if (block > 10)
        {
            // Same processed signal on both sides, apart from each side's own noise floor.
            double diff = 0.0;
            for (int i = 0; i < 512; ++i)
                diff = std::max (diff, (double) std::abs (buffer.getSample (0, i) - buffer.getSample (1, i)));
            EXPECT_LT (diff, 1e-3);
            EXPECT_GT (blockRms (buffer), 1e-2);
        }
    }
}

TEST (Lifecycle, BypassParameterPassesTheInputUntouchedOnceFaded)
{
    OmbrixProcessor p;
    p.prepareToPlay (48000.0, 256);
    // This is the panel's Bypass parameter, not the host's. After ten blocks of 256 samples (about
    // 53 ms at 48 kHz) the output must equal the input exactly.
    p.apvts.getParameter ("bypass")->setValueNotifyingHost (1.0f);
    juce::MidiBuffer midi;
    for (int block = 0; block < 20; ++block)
    {
        auto buffer = stereoBlock (256, 0.5f);
        const auto dry = buffer;
        p.processBlock (buffer, midi);
        if (block < 10)
            continue;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), dry.getSample (ch, i));
    }
}

// Samples that are not numbers, infinite or far beyond any source of audio (past 2^32, which the
// engine reads as silence too) become silence on every way through the processor: the panel's
// Bypass settled (the engine no longer called), fading out and fading back in, the host's bypass,
// with a mono input and in double precision. The samples around them pass as before.
TEST (Lifecycle, SamplesThatAreNoAudioAreSilencedOnEveryBypassPath)
{
    constexpr int kBlockSize = 64;
    struct Path
    {
        const char* name;
        bool monoInput;
        // Before the poisoned block: its parameter changes and the blocks that lead up to it.
        std::function<void (OmbrixProcessor&, const std::function<void()>& playBlock)> leadIn;
        bool hostBypass; // the poisoned block goes through processBlockBypassed
        bool dryOut;     // the poisoned block leaves dry (the engine not called)
    };
    const auto setBypass = [] (OmbrixProcessor& p, bool on) { p.apvts.getParameter ("bypass")->setValueNotifyingHost (on ? 1.0f : 0.0f); };
    // In "fading out", no block plays after Bypass is set, so the poisoned block is the first one
    // of the fade. In "fading back in", Bypass is switched off after 40 blocks, so the poisoned
    // block starts the fade back in. Only the settled and host paths leave the audio dry.
    const Path paths[] = {
        { "panel bypass, settled", false, [&] (auto& p, auto& play) { setBypass (p, true); for (int b = 0; b < 40; ++b) play(); }, false, true },
        { "panel bypass, settled, mono input", true, [&] (auto& p, auto& play) { setBypass (p, true); for (int b = 0; b < 40; ++b) play(); }, false, true },
        { "panel bypass, fading out", false, [&] (auto& p, auto&) { setBypass (p, true); }, false, false },
        { "panel bypass, fading back in", false,
          [&] (auto& p, auto& play) { setBypass (p, true); for (int b = 0; b < 40; ++b) play(); setBypass (p, false); }, false, false },
        { "host bypass", false, [] (auto&, auto&) {}, true, true },
        { "host bypass, mono input", true, [] (auto&, auto&) {}, true, true },
    };
    // The phase runs on across blocks through block × kBlockSize + i, so consecutive blocks join
    // without a jump; with a mono input the second channel stays 0.
    const auto fill = [] (auto& buffer, int block, bool mono) {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, mono && ch == 1 ? 0.0f : 0.3f * std::sin (0.05f * (float) (block * kBlockSize + i) + (float) ch));
    };

    // That makes 2 precisions × 6 paths × 4 bad values, so 48 runs, each with a new processor.
    for (const bool inDouble : { false, true })
        for (const auto& path : paths)
            for (const double bad : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(), -1e30 })
            {
                SCOPED_TRACE (std::string (path.name) + (inDouble ? ", double" : ", float") + ", input " + std::to_string (bad));
                OmbrixProcessor p;
                juce::AudioProcessor::BusesLayout layout;
                layout.inputBuses.add (path.monoInput ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
                layout.outputBuses.add (juce::AudioChannelSet::stereo());
                ASSERT_TRUE (p.setBusesLayout (layout));
                p.setProcessingPrecision (inDouble ? juce::AudioProcessor::doublePrecision : juce::AudioProcessor::singlePrecision);
                p.prepareToPlay (48000.0, kBlockSize);
                juce::MidiBuffer midi;
                int block = 0;

                // sampleType is a null pointer that only carries the buffer's sample type, so a
                // single lambda serves both float and double buffers.
                const auto check = [&] (auto& buffer, auto* sampleType) {
                    using Sample = std::remove_pointer_t<decltype (sampleType)>;
                    fill (buffer, block, path.monoInput);
                    // Bad samples in every part of the block, on the first channel and (with a
                    // stereo input) the second.
                    const int poisoned[] = { 0, 1, 17, kBlockSize - 1 };
                    for (const int i : poisoned)
                        for (int ch = 0; ch < (path.monoInput ? 1 : 2); ++ch)
                            buffer.setSample (ch, (i + ch) % kBlockSize, static_cast<Sample> (bad));
                    auto dry = buffer;
                    // A mono input feeds both outputs, so the expected right side is a copy of the
                    // left input.
                    if (path.monoInput)
                        dry.copyFrom (1, 0, dry, 0, 0, kBlockSize);
                    if (path.hostBypass)
                        p.processBlockBypassed (buffer, midi);
                    else
                        p.processBlock (buffer, midi);
                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < kBlockSize; ++i)
                        {
                            const auto in = dry.getSample (ch, i), out = buffer.getSample (ch, i);
                            ASSERT_TRUE (std::isfinite (out)) << "channel " << ch << ", sample " << i;
                            // Every output sample must be finite and below 8 in size, whatever the
                            // path.
                            EXPECT_LT (std::abs (out), Sample (8)) << "channel " << ch << ", sample " << i;
                            // Dry: a bad sample leaves as silence, the others as they came. While
                            // the engine runs, a bad sample is its silent input (Frame tests).
                            if (path.dryOut)
                            {
                                // The limit is 2^32. The value -1e30 lies beyond it and must come
                                // out as 0, while the clean sine samples, at most 0.3 in size,
                                // must pass unchanged.
                                const bool audio = std::abs (in) <= Sample (4294967296.0);
                                EXPECT_EQ (out, audio ? in : Sample (0)) << "channel " << ch << ", sample " << i;
                            }
                        }
                    ++block;
                };
                // playClean moves the shared block counter forward, so the sine keeps its phase
                // through the lead-in and into the checked block.
                const auto playClean = [&] {
                    if (inDouble)
                    {
                        juce::AudioBuffer<double> buffer (2, kBlockSize);
                        fill (buffer, block++, path.monoInput);
                        p.processBlock (buffer, midi);
                    }
                    else
                    {
                        juce::AudioBuffer<float> buffer (2, kBlockSize);
                        fill (buffer, block++, path.monoInput);
                        p.processBlock (buffer, midi);
                    }
                };
                // Ten clean blocks run before any path's lead-in, so the processor is already
                // running when its parameters change.
                for (int b = 0; b < 10; ++b)
                    playClean();
                path.leadIn (p, playClean);
                if (inDouble)
                {
                    juce::AudioBuffer<double> buffer (2, kBlockSize);
                    check (buffer, static_cast<double*> (nullptr));
                }
                else
                {
                    juce::AudioBuffer<float> buffer (2, kBlockSize);
                    check (buffer, static_cast<float*> (nullptr));
                }
            }
}

TEST (Lifecycle, HostBypassAndResetStartTheNextBlockFromClearedState)
{
    // The same check runs once after a host bypass and once after reset().
    for (const bool viaReset : { false, true })
    {
        OmbrixProcessor p;
        p.prepareToPlay (44100.0, 512);
        juce::MidiBuffer midi;
        for (int block = 0; block < 40; ++block)
        {
            // Forty loud blocks fill whatever state the processor keeps from block to block.
            auto loud = stereoBlock (512, 0.9f);
            p.processBlock (loud, midi);
        }

        if (viaReset)
        {
            p.reset();
        }
        else
        {
            auto skipped = stereoBlock (512, 0.9f);
            const auto dry = skipped;
            p.processBlockBypassed (skipped, midi);
            EXPECT_EQ (skipped.getSample (0, 100), dry.getSample (0, 100)) << "host bypass leaves the audio alone";
        }

        juce::AudioBuffer<float> silence (2, 512);
        silence.clear();
        p.processBlock (silence, midi);
        // A silent input must give near-silence at once, meaning nothing from the loud blocks
        // carries over into this block.
        EXPECT_LT (blockRms (silence), 1e-3) << (viaReset ? "reset" : "host bypass");
    }
}

TEST (Lifecycle, ZeroLengthAndChannelLessBuffersAreSafe)
{
    OmbrixProcessor p;
    p.prepareToPlay (44100.0, 512);
    juce::MidiBuffer midi;
    // empty has two channels but no samples, and none has 64 samples but no channels.
    juce::AudioBuffer<float> empty (2, 0), none (0, 64);
    p.processBlock (empty, midi);
    p.processBlock (none, midi);
    // After the two degenerate blocks, an ordinary block must still produce finite output.
    auto buffer = stereoBlock (64, 0.2f);
    p.processBlock (buffer, midi);
    EXPECT_TRUE (std::isfinite (buffer.getSample (0, 63)));
}
