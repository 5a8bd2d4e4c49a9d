// The built bundle through the calls hosts make between and around blocks (reset, repeated
// preparation, release, host bypass), through hostile input signals, and through state chunks of
// every layout the product has written.
#include "ConformanceSupport.h"
#include "plugin/PluginProcessor.h"
#include "presets/QNPresetManager.h"
#include <limits>

using namespace kelvane::conformance;

namespace
{
// Runs the signal through the plugin in blocks of one fixed size, starting at sample index start
// so a tone keeps its phase across calls, and returns the RMS of the whole run; callers add the
// sample count to their position afterwards.
double rmsOf (juce::AudioPluginInstance& plugin, const Signal& signal, int64_t samples, int64_t start, int block)
{
    return run (plugin, signal, samples, { block }, start).rms();
}

// Ignores the sample index and channel, so every sample on both channels is the same value, for
// example NaN or an infinity.
Signal constant (float value)
{
    return [value] (int64_t, int) { return value; };
}
} // namespace

// After each host operation the tone comes back at the level it had before, finite and bounded.
TEST (ConformanceLifecycle, ResetPrepareReleaseAndHostBypassLeaveTheAudioRunning)
{
    constexpr double rate = 48000.0;
    // At 48 kHz, 480 samples is 10 ms, so the 24000, 48000 and 9600 sample runs below are 50, 100
    // and 20 blocks.
    constexpr int block = 480;
    const auto tone = sine (440.0, rate, 0.4f);

    struct Operation
    {
        const char* what;
        std::function<void (juce::AudioPluginInstance&)> apply;
    };
    // The operations run in order on one instance, so each starts from whatever state the one
    // before left. An ASSERT inside a lambda returns only from that lambda, and the checks after
    // it in the loop still run.
    const Operation operations[] = {
        { "reset", [] (auto& p) { p.reset(); } },
        { "prepareToPlay again", [] (auto& p) { p.prepareToPlay (rate, block); } },
        { "prepareToPlay three times over",
          [] (auto& p) { for (int i = 0; i < 3; ++i) ASSERT_TRUE (prepare (p, rate, block)); } },
        { "releaseResources, then prepareToPlay",
          [] (auto& p) { p.releaseResources(); ASSERT_TRUE (prepare (p, rate, block)); } },
        { "releaseResources twice, then prepareToPlay",
          [] (auto& p) { p.releaseResources(); p.releaseResources(); ASSERT_TRUE (prepare (p, rate, block)); } },
        { "prepared at another rate and block size, then back",
          [&tone] (auto& p) {
              // Runs 9600 samples, 150 blocks of 64 at 96 kHz, then prepares back at 48 kHz with
              // 480 samples so the loop's measurement uses the original settings.
              ASSERT_TRUE (prepare (p, 96000.0, 64));
              EXPECT_EQ (run (p, tone, 9600, { 64 }).nonFinite, 0);
              ASSERT_TRUE (prepare (p, rate, block));
          } },
        { "host bypass in and out",
          [&tone] (auto& p) {
              // Block 0 is not checked. From block 1 on, sample 100 of each channel must equal the
              // tone bit for bit; the buffer is refilled every block, so this compares against
              // that block's own input.
              hostBypass (p)->setValueNotifyingHost (1.0f);
              // The host bypass hands the input back untouched.
              juce::AudioBuffer<float> buffer (2, block);
              juce::MidiBuffer midi;
              for (int b = 0; b < 10; ++b)
              {
                  for (int ch = 0; ch < 2; ++ch)
                      for (int i = 0; i < block; ++i)
                          buffer.setSample (ch, i, tone (b * block + i, ch));
                  p.processBlock (buffer, midi);
                  if (b > 0)
                  {
                      for (int ch = 0; ch < 2; ++ch)
                          ASSERT_EQ (buffer.getSample (ch, 100), tone (b * block + 100, ch)) << "block " << b;
                  }
              }
              hostBypass (p)->setValueNotifyingHost (0.0f);
          } },
        { "plug-in bypass in and out",
          [&tone] (auto& p) {
              // Half a second of tone passes while bypassed and the output is discarded. Only the
              // audio after the switch back is judged.
              pluginBypass (p)->setValueNotifyingHost (1.0f);
              run (p, tone, 24000, { block });
              pluginBypass (p)->setValueNotifyingHost (0.0f);
          } },
    };

    auto plugin = loadBundle (rate, block);
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (prepare (*plugin, rate, block));
    // Tracks the running sample index across calls, so the tone continues its phase instead of
    // restarting at zero after each operation.
    int64_t position = 0;
    // Reference level from the first half second after preparation. Each operation's resumed level
    // must stay between half and twice this.
    const double settled = rmsOf (*plugin, tone, 24000, position, block);
    position += 24000;
    ASSERT_GT (settled, 0.01);

    for (const auto& op : operations)
    {
        SCOPED_TRACE (op.what);
        op.apply (*plugin);
        // One second after the operation must be finite and bounded. The 0.2 s that follows is
        // compared by level only.
        const auto after = run (*plugin, tone, 48000, { block }, position);
        position += 48000;
        EXPECT_EQ (after.nonFinite, 0);
        EXPECT_LT (after.peak, kOutputBound);
        const double resumed = rmsOf (*plugin, tone, 9600, position, block);
        position += 9600;
        EXPECT_GT (resumed, settled * 0.5);
        EXPECT_LT (resumed, settled * 2.0);
    }
    plugin->releaseResources();
}

// Hostile input never leaves the plug-in as anything but finite, bounded audio, and the tone that
// follows it comes through again.
TEST (ConformanceInputs, BadSignalsGiveFiniteBoundedOutputAndTheAudioRecovers)
{
    constexpr double rate = 44100.0;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();

    struct Input
    {
        const char* what;
        Signal signal;
    };
    // The 50 Hz square flips every 441 samples, a period of 882 samples at 44.1 kHz. The impulses
    // come every 4410 samples, ten a second. In "NaN in a tone", n % 7 == ch puts the NaN at
    // multiples of 7 on channel 0 and one sample later on channel 1.
    const Input inputs[] = {
        { "silence", silence() },
        { "full-scale square, 50 Hz", [] (int64_t n, int) { return (n / 441) % 2 == 0 ? 1.0f : -1.0f; } },
        { "full-scale square at Nyquist", [] (int64_t n, int) { return n % 2 == 0 ? 1.0f : -1.0f; } },
        { "DC +1", constant (1.0f) },
        { "DC -1", constant (-1.0f) },
        { "single-sample impulses", [] (int64_t n, int) { return n % 4410 == 0 ? 1.0f : 0.0f; } },
        { "denormals", [] (int64_t n, int) { return n % 2 == 0 ? 1e-40f : -1e-42f; } },
        { "NaN", constant (nan) },
        { "NaN in a tone", [] (int64_t n, int ch) { return n % 7 == ch ? std::numeric_limits<float>::quiet_NaN() : 0.3f; } },
        { "+Inf", constant (inf) },
        { "-Inf", constant (-inf) },
        { "1e30", constant (1e30f) },
        { "+-1e30 alternating", [] (int64_t n, int) { return n % 2 == 0 ? 1e30f : -1e30f; } },
        { "largest float impulses", [] (int64_t n, int) { return n % 1000 == 0 ? std::numeric_limits<float>::max() : 0.0f; } },
    };

    struct Setting
    {
        const char* what;
        std::vector<std::pair<const char*, float>> values;
    };
    // Each setting gets a fresh instance, and its parameter values are set before prepare.
    const Setting settings[] = {
        { "defaults", {} },
        { "HOT, full input gain, auto gain, tape out", { { "Gain Mode", 1.0f }, { "Input Gain", 1.0f }, { "Auto Gain", 1.0f }, { "Tape In", 0.0f } } },
    };

    const auto tone = sine (523.25, rate, 0.35f);
    for (const auto& setting : settings)
    {
        auto plugin = loadBundle (rate, 512);
        ASSERT_NE (plugin, nullptr);
        for (const auto& [name, value] : setting.values)
            parameterNamed (*plugin, name)->setValueNotifyingHost (value);
        ASSERT_TRUE (prepare (*plugin, rate, 512));
        // The same block-size list is reused for every run of this setting, so each bad input
        // meets the same block boundaries.
        const auto blocks = randomBlockSizes (32, 512, 3);
        int64_t position = 0;
        const double settled = run (*plugin, tone, 22050, blocks, position).rms();
        position += 22050;

        for (const auto& input : inputs)
        {
            SCOPED_TRACE (juce::String (setting.what) + ": " + input.what);
            // Half a second of bad input, then one second of tone, which must both be finite and
            // bounded. Then a quarter second, 11025 samples, whose RMS must be within a factor of
            // two of the settled level.
            const auto during = run (*plugin, input.signal, 22050, blocks, position);
            position += 22050;
            const auto after = run (*plugin, tone, 44100, blocks, position);
            position += 44100;
            const double resumed = run (*plugin, tone, 11025, blocks, position).rms();
            position += 11025;

            for (const auto& s : { during, after })
            {
                EXPECT_EQ (s.nonFinite, 0);
                EXPECT_LT (s.peak, kOutputBound);
            }
            EXPECT_GT (resumed, settled * 0.5) << "stuck silent after the bad input";
            EXPECT_LT (resumed, settled * 2.0);
        }
    }
}

// With the host's bypass or the plug-in's own Bypass on, samples that are not numbers, infinite or
// far beyond any audio leave the hosted bundle as silence; the others as they came.
TEST (ConformanceInputs, BypassedSamplesThatAreNoAudioLeaveAsSilence)
{
    constexpr int block = 256;
    const auto tone = sine (440.0, 48000.0, 0.4f);
    for (const bool viaHost : { true, false })
    {
        SCOPED_TRACE (viaHost ? "host bypass" : "plug-in bypass");
        auto plugin = loadBundle (48000.0, block);
        ASSERT_NE (plugin, nullptr);
        ASSERT_TRUE (prepare (*plugin, 48000.0, block));
        (viaHost ? hostBypass (*plugin) : pluginBypass (*plugin))->setValueNotifyingHost (1.0f);
        run (*plugin, tone, 20 * block, { block });

        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 1e30f };
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                buffer.setSample (ch, i, i % 16 == ch ? bad[(i / 16) % 4] : tone (i, ch));
        // Keeps the input, because processBlock overwrites the buffer in place.
        const auto dry = buffer;
        plugin->processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
            {
                const float in = dry.getSample (ch, i), out = buffer.getSample (ch, i);
                // NaN fails abs(in) <= 1, as do both infinities and 1e30, so all of them must come
                // out as 0. The 0.4 tone passes the test and must come out unchanged.
                EXPECT_EQ (out, std::abs (in) <= 1.0f ? in : 0.0f) << "channel " << ch << ", sample " << i << ", input " << in;
            }
    }
}

// Chunks of every layout the product has written restore into a hosted instance with their
// values; what that instance then saves restores into a second instance identically, down to the
// noise seed, so both play the same samples.
TEST (ConformanceState, ChunksOfEveryLayoutRoundTripBetweenInstances)
{
    // A processor with edited values, a preset identity and a seed of its own.
    auto makeSource = [] {
        // The source processor gets a selected preset, non-default parameter values, a fixed seed
        // and a non-default editor scale. Each layout below keeps a different subset of these.
        auto p = std::make_unique<OmbrixProcessor>();
        p->presetManager->selectPreset (1);
        p->apvts.getParameter ("lowGain")->setValueNotifyingHost (0.2f);
        p->apvts.getParameter ("outputLevel")->setValueNotifyingHost (0.6f);
        p->apvts.getParameter ("gainMode")->setValueNotifyingHost (1.0f);
        p->presetManager->publishPendingFlags();
        p->noiseSeed = 424242u;
        p->editorScale = 0.6f;
        return p;
    };

    struct Layout
    {
        const char* what;
        std::function<juce::MemoryBlock()> chunk;
        juce::uint32 seed;   // what the chunk restores as the noise seed
        const char* presetName;
    };
    // The seed and presetName columns are what the restored instance must report. A bare parameter
    // tree yields 0x9E3779B1 and "Init". The edited chunk keeps the source's seed, and the third
    // layout also keeps its own preset name.
    const Layout layouts[] = {
        // The first builds wrote the bare parameter tree: no editor scale, seed or preset identity.
        { "parameter tree only",
          [&] {
              auto p = makeSource();
              juce::MemoryBlock m;
              if (auto xml = p->apvts.copyState().createXml())
                  juce::AudioProcessor::copyXmlToBinary (*xml, m);
              return m;
          },
          0x9E3779B1u, "Init" },
        { "with scale, seed and preset identity",
          [&] {
              auto p = makeSource();
              juce::MemoryBlock m;
              p->getStateInformation (m);
              return m;
          },
          424242u, "Trim Crunch" },
        { "another model's fixed values and version",
          [&] {
              auto p = makeSource();
              juce::MemoryBlock m;
              p->getStateInformation (m);
              auto xml = juce::AudioProcessor::getXmlFromBinary (m.getData(), (int) m.getSize());
              // Model, state version and tapeDrive are changed here, but the checks below expect
              // "MIXER", version 2 and tapeDrive 0.3. None of the three changed values survives
              // the restore, while the edited preset name does.
              xml->setAttribute ("model", "LEGACY");
              xml->setAttribute ("stateVersion", 1);
              xml->getChildByAttribute ("id", "tapeDrive")->setAttribute ("value", 0.9);
              xml->setAttribute ("presetName", "Somebody's Sound");
              juce::AudioProcessor::copyXmlToBinary (*xml, m);
              return m;
          },
          424242u, "Somebody's Sound" },
    };

    const auto tone = sine (200.0, 48000.0, 0.5f);
    for (const auto& layout : layouts)
    {
        SCOPED_TRACE (layout.what);
        auto first = loadBundle();
        auto second = loadBundle();
        ASSERT_NE (first, nullptr);
        ASSERT_NE (second, nullptr);

        // The raw chunk is wrapped as component state before it reaches the hosted instance. It is
        // unwrapped again after saving, before its XML is read.
        const auto wrapped = kelvane::hosting::wrapComponentState (layout.chunk());
        first->setStateInformation (wrapped.getData(), (int) wrapped.getSize());
        // Hosted parameters are looked up by display name. "EQ Low" and "Output Level" must hold
        // the normalised values the source set on "lowGain" and "outputLevel".
        EXPECT_FLOAT_EQ (parameterNamed (*first, "EQ Low")->getValue(), 0.2f);
        EXPECT_FLOAT_EQ (parameterNamed (*first, "Output Level")->getValue(), 0.6f);
        EXPECT_EQ (parameterNamed (*first, "Gain Mode")->getValue(), 1.0f);

        juce::MemoryBlock saved;
        first->getStateInformation (saved);
        const auto chunk = kelvane::hosting::unwrapComponentState (saved);
        auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
        ASSERT_NE (xml, nullptr);
        // getIntAttribute returns an int, so the value is cast to juce::uint32 to compare with the
        // seed column's type.
        EXPECT_EQ ((juce::uint32) xml->getIntAttribute ("noiseSeed"), layout.seed);
        EXPECT_EQ (xml->getStringAttribute ("presetName"), layout.presetName);
        EXPECT_EQ (xml->getStringAttribute ("model"), "MIXER");
        EXPECT_EQ (xml->getIntAttribute ("stateVersion"), 2);
        EXPECT_EQ ((float) xml->getChildByAttribute ("id", "tapeDrive")->getDoubleAttribute ("value"), 0.3f);

        second->setStateInformation (saved.getData(), (int) saved.getSize());
        juce::MemoryBlock savedAgain;
        second->getStateInformation (savedAgain);
        // The second instance, restored from the first one's save, must save the identical
        // unwrapped chunk, byte for byte.
        EXPECT_EQ (kelvane::hosting::unwrapComponentState (savedAgain), chunk);

        // Same state, same seed: the two instances play the same samples.
        ASSERT_TRUE (prepare (*first, 48000.0, 256));
        ASSERT_TRUE (prepare (*second, 48000.0, 256));
        juce::AudioBuffer<float> a (2, 256), b (2, 256);
        juce::MidiBuffer midi;
        float largestDifference = 0.0f;
        for (int block = 0; block < 100; ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    a.setSample (ch, i, tone (block * 256 + i, ch));
            // Both instances get the same input in every block, so any difference in output can
            // come only from their state.
            b.makeCopyOf (a);
            first->processBlock (a, midi);
            second->processBlock (b, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    largestDifference = std::max (largestDifference, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
        }
        // Requires exact equality over 100 blocks of 256 samples. The per-instance noise would
        // break this unless the restored seeds match.
        EXPECT_EQ (largestDifference, 0.0f);
    }
}
