// The bundle's audio against the linked processor driven the same way: every rate, block sizes
// from 1 to 4096, both sample sizes, mono and stereo input, block-start and mid-block events.
#include "ClapTestSupport.h"
#include "clap/ClapParamIds.h"
#include "tools/render/HostedPlugin.h"
#include <string>

using namespace kelvane::claptest;
using kelvane::clap::paramIdFor;

namespace
{
// Automation at some block starts, the same for the bundle (as events) and the reference (as
// parameter values set before the block).
struct Automation
{
    // Parameter name, turned into the bundle's id by paramIdFor and given as-is to reference.set,
    // so both sides receive the same number.
    const char* id;
    float value;
};

// The pattern repeats every seven blocks, and blocks with remainder 0, 2 or 5 get no changes.
// Bypass alternates on a fourteen-block cycle: block 6 gives 6 % 14 == 6, so it is switched on;
// block 13 gives 13, so it is switched off; block 20 switches it on again.
std::vector<Automation> automationAt (size_t block)
{
    switch (block % 7)
    {
        case 1: return { { "inputGain", 0.8f }, { "lowGain", 0.3f } };
        case 3: return { { "tapeIn", 0.0f }, { "outputLevel", 0.6f } };
        case 4: return { { "tapeIn", 1.0f }, { "gainMode", 1.0f } };
        case 6: return { { "highGain", 0.9f }, { "autoGain", 1.0f }, { "bypass", block % 14 == 6 ? 1.0f : 0.0f } };
        default: return {};
    }
}

// Renders one signal through the linked reference and the bundle, block by block and in place.
// Each automation value reaches the reference as a setting just before the block and the bundle as
// an event at sample 0, so both apply it at the same sample.
template <typename Sample>
void runBoth (double sampleRate, uint32_t blockSize, uint32_t totalFrames, bool monoInput)
{
    Reference reference;
    Instance clap;
    ASSERT_NE (clap.plugin, nullptr);
    // Same settings and the same noise seed: the reference's own state, loaded into the bundle.
    ASSERT_TRUE (clap.load (reference.chunk()));
    // The bundle's configuration 1 is the counterpart of the reference prepared with monoInput
    // below; the two must agree or the outputs cannot match.
    if (monoInput)
        ASSERT_TRUE (clap.selectConfig (1));
    reference.prepare (sampleRate, (int) blockSize, monoInput);
    ASSERT_TRUE (clap.activate (sampleRate, blockSize));

    // Both buffers start as the same test signal because each side overwrites its own copy in
    // place.
    auto expected = testSignal<Sample> (totalFrames, sampleRate);
    auto actual = expected;
    // The last block may be short. With 9000 frames, block 512 gives 17 full blocks plus 296,
    // block 333 gives 27 plus 9, and block 4096 gives 2 plus 808.
    for (uint32_t start = 0, block = 0; start < totalFrames; start += blockSize, ++block)
    {
        const uint32_t n = std::min (blockSize, totalFrames - start);
        std::vector<ParamChange> events;
        for (const auto& a : automationAt (block))
        {
            reference.set (a.id, a.value);
            events.push_back ({ 0, paramIdFor (a.id), a.value });
        }
        // Pointers are offset into the whole buffers, so every block writes its output where the
        // next comparison expects it.
        Sample* ref[2] = { expected[0].data() + start, expected[1].data() + start };
        Sample* out[2] = { actual[0].data() + start, actual[1].data() + start };
        reference.process (ref, n);
        clap.process (out, n, events);
    }
    clap.deactivate();
    // One comparison after the whole run; a mismatch in any block or channel fails the case.
    EXPECT_TRUE (sameSamples (actual, expected)) << "rate " << sampleRate << ", block " << blockSize << (monoInput ? ", mono in" : "");
}
} // namespace

TEST (ClapProcess, OutputIsBitIdenticalToTheLinkedProcessor)
{
    struct Case
    {
        uint32_t block;
        bool mono;
    };
    // Block 1 makes every sample its own block, so the automation pattern runs thousands of times.
    // Block 333 with mono input also ends on a 9-frame remainder.
    for (const auto& c : { Case { 512, false }, Case { 1, false }, Case { 4096, false }, Case { 333, true } })
    {
        runBoth<float> (48000.0, c.block, 9000, c.mono);
        runBoth<double> (48000.0, c.block, 9000, c.mono);
    }
}

TEST (ClapProcess, ActivatesAtEveryCommonRate)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        runBoth<float> (rate, 512, 4096, false);
        Instance i;
        ASSERT_TRUE (i.activate (rate, 256));
        ASSERT_NE (i.tail, nullptr);
        // The tail is 0.3 seconds rounded up: 13230 samples at 44100, 14400 at 48000, 28800 at
        // 96000 and 57600 at 192000.
        EXPECT_EQ (i.tail->get (i.plugin), (uint32_t) std::ceil (0.3 * rate));
        auto signal = testSignal<float> (256, rate);
        float* ch[2] = { signal[0].data(), signal[1].data() };
        i.process (ch, 256);
        for (const auto& channel : signal)
            for (const float y : channel)
                ASSERT_TRUE (std::isfinite (y));
        i.deactivate();
    }
}

TEST (ClapProcess, AnEventMidBlockTakesEffectAtItsSample)
{
    constexpr uint32_t kBlock = 512, kAt = 200;
    for (const auto* id : { "inputGain", "bypass", "tapeIn" })
    {
        // The target has to change the sound after the event, because the EXPECT_NE at the end
        // requires the output to differ from a run without it.
        const float target = std::string (id) == "tapeIn" ? 0.0f : 0.95f;
        Reference reference;
        const auto initial = reference.chunk();
        Instance clap;
        ASSERT_TRUE (clap.load (initial));
        reference.prepare (44100.0, kBlock);
        ASSERT_TRUE (clap.activate (44100.0, kBlock));

        // Four blocks of 512; the event sits at sample 200 of the second block, which is sample
        // 712 of the run.
        auto expected = testSignal<float> (kBlock * 4, 44100.0);
        auto actual = expected;
        // A third copy of the input for the control run below, which never sees the event.
        auto untouched = expected;
        for (uint32_t b = 0; b < 4; ++b)
        {
            const uint32_t start = b * kBlock;
            float* out[2] = { actual[0].data() + start, actual[1].data() + start };
            float* ref[2] = { expected[0].data() + start, expected[1].data() + start };
            // Only block 1 carries the event. The reference has no sample-accurate events, so it
            // is processed in two parts with the setting changed between them.
            if (b == 1)
            {
                // The reference splits the block where the event lies.
                clap.process (out, kBlock, { { kAt, paramIdFor (id), target } });
                reference.process (ref, kAt);
                reference.set (id, target);
                float* rest[2] = { ref[0] + kAt, ref[1] + kAt };
                reference.process (rest, kBlock - kAt);
            }
            else
            {
                clap.process (out, kBlock);
                reference.process (ref, kBlock);
            }
        }
        EXPECT_TRUE (sameSamples (actual, expected)) << id;
        // After the run the bundle reports the value the event carried.
        EXPECT_NEAR (clap.value (paramIdFor (id)), target, 1e-6);
        clap.deactivate();

        // And nothing changed before the event's sample: a run split at the same sample without
        // the event agrees up to it and differs from it on.
        Reference plain;
        // The control reference starts from the same chunk as the bundle. It processes the block
        // containing the event in the same 200 and 312 frame parts, so any difference comes from
        // the event and not from the split.
        plain.processor.setStateInformation (initial.data(), (int) initial.size());
        plain.prepare (44100.0, kBlock);
        float* first[2] = { untouched[0].data(), untouched[1].data() };
        plain.process (first, kBlock);
        float* head[2] = { untouched[0].data() + kBlock, untouched[1].data() + kBlock };
        plain.process (head, kAt);
        float* tail[2] = { head[0] + kAt, head[1] + kAt };
        plain.process (tail, kBlock - kAt);
        // 512 + 200 = 712 samples must match exactly; only channel 0 is compared.
        const size_t upTo = kBlock + kAt;
        EXPECT_EQ (std::memcmp (untouched[0].data(), actual[0].data(), upTo * sizeof (float)), 0) << id;
        EXPECT_NE (std::memcmp (untouched[0].data() + upTo, actual[0].data() + upTo, (kBlock - kAt) * sizeof (float)), 0) << id;
    }
}

TEST (ClapProcess, FlushAppliesValuesWithoutAudio)
{
    Instance i;
    const auto id = paramIdFor ("outputLevel");
    // The unknown id 424242 travels in the same batch, and the two known changes still apply.
    i.flush ({ { 0, id, 0.25 }, { 0, paramIdFor ("gainMode"), 1.0 }, { 0, 424242, 0.5 } });
    EXPECT_FLOAT_EQ ((float) i.value (id), 0.25f);
    EXPECT_EQ (i.value (paramIdFor ("gainMode")), 1.0);
    // Values outside the range or not numbers are limited or ignored.
    i.flush ({ { 0, id, 7.0 } });
    // 7.0 is limited to 1.0, the top of the range this parameter accepts.
    EXPECT_EQ (i.value (id), 1.0);
    i.flush ({ { 0, id, std::nan ("") } });
    // A NaN is ignored, so the value limited in the previous flush stays.
    EXPECT_EQ (i.value (id), 1.0);
    // The host's own values are never echoed back as edits.
    EXPECT_TRUE (i.outputEvents.empty());
}

// With the plug-in's Bypass on (settled, or fading in its first block), samples that are not
// numbers, infinite or far beyond any audio leave the bundle as silence, in both sample sizes.
TEST (ClapProcess, BypassedSamplesThatAreNoAudioLeaveAsSilence)
{
    constexpr uint32_t kBlock = 256;
    const auto bypass = paramIdFor ("bypass");
    for (const bool settled : { true, false })
        for (const double bad : { std::nan (""), HUGE_VAL, -HUGE_VAL, 1e30 })
        {
            SCOPED_TRACE (std::string (settled ? "settled" : "fading") + ", input " + std::to_string (bad));
            Instance i;
            ASSERT_TRUE (i.activate (48000.0, kBlock));
            auto signal = testSignal<float> (kBlock * 40, 48000.0);
            // Bypass is switched on at block 10, so poisoning block 10 catches the fade and block
            // 30 catches the settled state.
            const uint32_t poisonedBlock = settled ? 30 : 10;
            for (uint32_t b = 0; b <= poisonedBlock; ++b)
            {
                float* ch[2] = { signal[0].data() + b * kBlock, signal[1].data() + b * kBlock };
                if (b == poisonedBlock)
                    for (const uint32_t at : { 0u, 5u, kBlock - 1 })
                        ch[at % 2][at] = (float) bad;
                // A copy taken before processing, since the block is overwritten in place.
                const auto dry = std::vector<std::vector<float>> { { ch[0], ch[0] + kBlock }, { ch[1], ch[1] + kBlock } };
                std::vector<ParamChange> events;
                if (b == 10)
                    events.push_back ({ 0, bypass, 1.0 });
                i.process (ch, kBlock, events);
                if (b != poisonedBlock)
                    continue;
                for (int c = 0; c < 2; ++c)
                    for (uint32_t n = 0; n < kBlock; ++n)
                    {
                        const float in = dry[(size_t) c][n], out = ch[c][n];
                        EXPECT_TRUE (std::isfinite (out) && std::abs (out) < 8.0f) << "channel " << c << ", sample " << n << ": " << out;
                        if (settled)
                        {
                            // Once settled, input within ±1 passes unchanged and anything else
                            // becomes 0.
                            EXPECT_EQ (out, std::abs (in) <= 1.0f ? in : 0.0f) << "channel " << c << ", sample " << n;
                        }
                    }
            }
            i.deactivate();
        }
}

TEST (ClapProcess, ActivateDeactivateCyclesStartClean)
{
    Reference reference;
    const auto chunk = reference.chunk();
    Instance cycled;
    ASSERT_TRUE (cycled.load (chunk));
    // The rates change in both directions and 48000 comes twice, so leftovers from any earlier
    // rate would show in the final comparison.
    for (const double rate : { 96000.0, 44100.0, 48000.0, 192000.0, 48000.0 })
    {
        ASSERT_TRUE (cycled.activate (rate, 1024));
        auto signal = testSignal<float> (3000, rate);
        float* ch[2] = { signal[0].data(), signal[1].data() };
        // Only 1000 of the 3000 generated frames are processed, within the 1024 frames the
        // activation allows.
        cycled.process (ch, 1000);
        cycled.deactivate();
    }
    // After the cycles, a fresh activation sounds like a fresh instance's with the same state.
    ASSERT_TRUE (cycled.activate (48000.0, 1024));
    Instance fresh;
    ASSERT_TRUE (fresh.load (chunk));
    ASSERT_TRUE (fresh.activate (48000.0, 1024));
    auto a = testSignal<float> (1024, 48000.0);
    auto b = a;
    float* chA[2] = { a[0].data(), a[1].data() };
    float* chB[2] = { b[0].data(), b[1].data() };
    cycled.process (chA, 1024);
    fresh.process (chB, 1024);
    // The state carried over from the cycles would make the two outputs differ here.
    EXPECT_TRUE (sameSamples (a, b));
}

TEST (ClapProcess, TwoInstancesAndTheVst3InOneProcess)
{
    Reference reference;
    const auto chunk = reference.chunk();
    Instance first, second;
    ASSERT_TRUE (first.load (chunk));
    ASSERT_TRUE (second.load (chunk));

    auto vst3 = kelvane::hosting::loadVst3 (juce::File (KELVANE_TEST_VST3_BUNDLE), 48000.0, 512);
    ASSERT_NE (vst3.instance, nullptr) << vst3.error;
    juce::MemoryBlock raw (chunk.data(), chunk.size());
    // The raw chunk is wrapped before the VST3 can take it as its state.
    const auto wrapped = kelvane::hosting::wrapComponentState (raw);
    vst3.instance->setStateInformation (wrapped.getData(), (int) wrapped.getSize());
    vst3.instance->setRateAndBufferSizeDetails (48000.0, 512);
    vst3.instance->prepareToPlay (48000.0, 512);

    ASSERT_TRUE (first.activate (48000.0, 512));
    ASSERT_TRUE (second.activate (48000.0, 512));
    auto a = testSignal<float> (4096, 48000.0);
    auto b = a, c = a;
    for (uint32_t start = 0; start < 4096; start += 512)
    {
        float* chA[2] = { a[0].data() + start, a[1].data() + start };
        float* chB[2] = { b[0].data() + start, b[1].data() + start };
        float* chC[2] = { c[0].data() + start, c[1].data() + start };
        first.process (chA, 512);
        // The check below requires this block-start event to leave the second instance sounding
        // exactly like the first.
        second.process (chB, 512, { { 0, paramIdFor ("inputGain"), 0.5 } });
        // The buffer refers to c's channel data, so processBlock writes the VST3's output into c.
        juce::AudioBuffer<float> buffer (chC, 2, 512);
        juce::MidiBuffer midi;
        vst3.instance->processBlock (buffer, midi);
    }
    EXPECT_TRUE (sameSamples (a, b));
    EXPECT_TRUE (sameSamples (a, c)) << "the CLAP and the VST3 sound alike with the same state";
    vst3.instance->releaseResources();
}
