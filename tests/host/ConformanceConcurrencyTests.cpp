// What hosts do from other threads while the audio thread runs: automate parameters, flip the
// host bypass, save and restore the state, open, resize and close the editor. The audio must stay
// finite, bounded and audible throughout, and the audio thread must never allocate.
#include "ConformanceSupport.h"
#include "editor/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "presets/QNPresetManager.h"
#include "qn/QnTestHelpers.h"
#include "support/AllocationCounter.h"
#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <thread>

using namespace kelvane::conformance;
namespace allocations = kelvane::test::allocations;

namespace
{
// Processes a steady tone in fixed blocks on its own thread until stopped, as a host's audio
// thread does, and records what came out and what the thread allocated and locked once warmed up.
// A new thread's first use of a loaded module's thread-local storage makes the C library allocate
// that module's block once (the VST3 client touches its own the first time it applies a parameter
// change on the audio thread); `warmUp` (run on the caller's thread while the first blocks play)
// lets that happen before counting starts. Counting starts only once a whole block has run after
// the warm-up returned, so that block has taken what the warm-up changed, however the threads
// were scheduled: a free-running audio thread may otherwise play through its first blocks before
// the warm-up's changes reach it, and the one-time allocation lands in the counted blocks.
class AudioThread
{
public:
    AudioThread (juce::AudioProcessor& p, double rate, int blockSize, const std::function<void()>& warmUp = {})
        : processor (p), sampleRate (rate), block (blockSize)
    {
        thread = std::thread ([this] { loop(); });
        waitForBlocks (8);
        if (warmUp)
            warmUp();
        // The block after the one under way when the warm-up returned starts after its changes.
        waitForBlocks (std::max (blocks.load() + 2, kWarmUpBlocks));
        countingRequested = true;
        while (! countingStarted.load())
            std::this_thread::yield();
    }

    ~AudioThread() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    RunStats stats; // read after stop()
    int64_t allocationCount = 0, lockCount = 0;
    std::string allocationStacks; // where the first counted allocations came from
    std::atomic<int64_t> blocks { 0 };

private:
    static constexpr int64_t kWarmUpBlocks = 32;

    void waitForBlocks (int64_t count)
    {
        while (blocks.load() < count)
            std::this_thread::yield();
    }

    void loop()
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        const auto tone = sine (330.0, sampleRate, 0.4f);
        int64_t position = 0;
        std::optional<allocations::ThreadScope> counting;
        while (running.load())
        {
            if (! counting && countingRequested.load())
            {
                counting.emplace();
                countingStarted = true;
            }
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                    buffer.setSample (ch, i, tone (position + i, ch));
            processor.processBlock (buffer, midi);
            stats.add (buffer, block);
            position += block;
            ++blocks;
        }
        if (counting)
        {
            allocationCount = counting->allocations();
            lockCount = counting->locks();
            counting.reset();
            allocationStacks = allocations::recordedAllocationStacks();
        }
    }

    juce::AudioProcessor& processor;
    const double sampleRate;
    const int block;
    std::atomic<bool> running { true }, countingRequested { false }, countingStarted { false };
    std::thread thread;
};

// What the audio thread is held to: finite, bounded, audible output; with `noAllocations`, no
// heap allocation once warmed up; with `noLocks` also no lock taken.
enum class Strictness { audioOnly, noAllocations, noLocks };

void expectHealthyAudio (const AudioThread& audio, Strictness strictness)
{
    EXPECT_GT (audio.stats.samples, 0);
    EXPECT_EQ (audio.stats.nonFinite, 0);
    EXPECT_LT (audio.stats.peak, kOutputBound);
    EXPECT_GT (audio.stats.peak, 0.01f) << "the tone came out";
    if (allocations::hooksInstalled() && strictness != Strictness::audioOnly)
    {
        EXPECT_EQ (audio.allocationCount, 0) << "the audio thread allocated, first at\n" << audio.allocationStacks;
    }
    if (allocations::hooksInstalled() && strictness == Strictness::noLocks)
    {
        EXPECT_EQ (audio.lockCount, 0) << "the audio thread took a lock";
    }
}

// Runs `step` on this thread until the audio thread has processed `blocks` more blocks (and at
// least `minSteps` times), letting the message thread deliver what the steps posted.
void whileAudioRuns (AudioThread& audio, int64_t blocks, int minSteps, const std::function<void (int)>& step)
{
    const auto until = audio.blocks.load() + blocks;
    for (int i = 0; i < minSteps || audio.blocks.load() < until; ++i)
    {
        step (i);
        if (i % 8 == 0)
            pumpMessages (1);
    }
}
} // namespace

// A host's automation thread writes every parameter, the host bypass included, many times per
// block; at the end each parameter holds the last value written.
TEST (ConformanceConcurrency, ParametersAutomatedFromAnotherThreadWhileAudioRuns)
{
    auto plugin = loadBundle();
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (prepare (*plugin, 48000.0, 256));
    auto params = plugin->getParameters();
    ASSERT_GE (params.size(), 9);

    juce::Random random (77);
    std::vector<float> last ((size_t) params.size(), -1.0f);
    {
        const auto automate = [&] (int) {
            const int index = random.nextInt (params.size());
            const float value = random.nextFloat();
            params[index]->setValueNotifyingHost (value);
            last[(size_t) index] = value;
        };
        // The warm-up automates too: the first change the VST3 client applies on the audio thread
        // is where it first touches its thread-local storage.
        AudioThread audio (*plugin, 48000.0, 256, [&] {
            for (int i = 0; i < 2000; ++i)
                automate (i);
        });
        whileAudioRuns (audio, 600, 4000, automate);
        // End with the plug-in and the host bypass off, so the tone is audible at the end too.
        for (auto* p : { pluginBypass (*plugin), hostBypass (*plugin) })
        {
            p->setValueNotifyingHost (0.0f);
            last[(size_t) params.indexOf (p)] = 0.0f;
        }
        whileAudioRuns (audio, 50, 0, [] (int) {});
        audio.stop();
        // The VST3 client's own lock around each block is JUCE's; allocations are counted.
        expectHealthyAudio (audio, Strictness::noAllocations);
    }

    // The knobs end where the automation left them (to their 0.001 step).
    for (const auto* name : { "Input Gain", "EQ Low", "EQ High", "Output Level" })
    {
        auto* p = parameterNamed (*plugin, name);
        if (const auto value = last[(size_t) params.indexOf (p)]; value >= 0.0f)
        {
            EXPECT_NEAR (p->getValue(), value, 1e-3f) << name;
        }
    }
}

// The host saves its project and recalls two different states over and over while the audio
// thread plays; every save is a chunk the plug-in reads back, and the last recall wins.
TEST (ConformanceConcurrency, StateSavedAndRestoredWhileAudioRuns)
{
    auto plugin = loadBundle();
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (prepare (*plugin, 44100.0, 128));

    parameterNamed (*plugin, "Input Gain")->setValueNotifyingHost (0.8f);
    parameterNamed (*plugin, "Gain Mode")->setValueNotifyingHost (1.0f);
    const auto stateA = hostedState (*plugin);
    parameterNamed (*plugin, "Input Gain")->setValueNotifyingHost (0.3f);
    parameterNamed (*plugin, "Gain Mode")->setValueNotifyingHost (0.0f);
    parameterNamed (*plugin, "Tape In")->setValueNotifyingHost (0.0f);
    const auto stateB = hostedState (*plugin);
    ASSERT_NE (stateA, stateB);

    auto second = loadBundle (44100.0, 128);
    ASSERT_NE (second, nullptr);
    {
        AudioThread audio (*plugin, 44100.0, 128, [&] { plugin->setStateInformation (stateA.getData(), (int) stateA.getSize()); });
        whileAudioRuns (audio, 1500, 200, [&] (int i) {
            const auto& chosen = i % 2 == 0 ? stateA : stateB;
            plugin->setStateInformation (chosen.getData(), (int) chosen.getSize());
            // A save made while audio runs restores cleanly into another instance.
            const auto saved = hostedState (*plugin);
            second->setStateInformation (saved.getData(), (int) saved.getSize());
            ASSERT_FALSE (kelvane::hosting::unwrapComponentState (saved).isEmpty());
        });
        plugin->setStateInformation (stateB.getData(), (int) stateB.getSize());
        audio.stop();
        expectHealthyAudio (audio, Strictness::noAllocations);
    }

    EXPECT_FLOAT_EQ (parameterNamed (*plugin, "Input Gain")->getValue(), 0.3f);
    EXPECT_EQ (parameterNamed (*plugin, "Gain Mode")->getValue(), 0.0f);
    EXPECT_EQ (parameterNamed (*plugin, "Tape In")->getValue(), 0.0f);
    EXPECT_EQ (kelvane::hosting::unwrapComponentState (hostedState (*plugin)),
               kelvane::hosting::unwrapComponentState (stateB));
}

// The linked processor's own audio callback, with everything that may happen between blocks on
// other threads, takes no lock and allocates nothing.
TEST (ConformanceConcurrency, AudioCallbackNeverAllocatesOrLocksWhileTheHostWorks)
{
    // Sanitizer builds leave the counting hooks out; the run still checks the sound and, under
    // ThreadSanitizer, every access the host's threads share with the audio thread.
    OmbrixProcessor processor;
    processor.setRateAndBufferSizeDetails (96000.0, 64);
    processor.prepareToPlay (96000.0, 64);
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    AudioThread audio (processor, 96000.0, 64);
    juce::Random random (5);
    whileAudioRuns (audio, 3000, 600, [&] (int i) {
        auto* p = processor.getParameters()[random.nextInt (processor.getParameters().size())];
        p->setValueNotifyingHost (random.nextFloat());
        if (i % 50 == 0)
            processor.presetManager->selectPreset ((i / 50) % processor.presetManager->getFactoryCount());
        if (i % 75 == 0)
            processor.setStateInformation (saved.getData(), (int) saved.getSize());
        if (i % 90 == 0)
            processor.reset();
    });
    processor.apvts.getParameter ("bypass")->setValueNotifyingHost (0.0f);
    whileAudioRuns (audio, 50, 0, [] (int) {});
    audio.stop();
    expectHealthyAudio (audio, Strictness::noLocks);
}

// The editor of the hosted bundle, opened in a window, resized by the host and closed, over and
// over while the audio thread plays. Allocations are not held against the audio thread here: with
// an editor open, JUCE's parameter attachments post a message to the message thread when a
// parameter changes on the audio thread, and posting may grow the message queue.
TEST (ConformanceConcurrency, HostedEditorOpenedResizedAndClosedWhileAudioRuns)
{
    QN_REQUIRE_DISPLAY();
    auto plugin = loadBundle();
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (prepare (*plugin, 48000.0, 512));
    {
        AudioThread audio (*plugin, 48000.0, 512);
        for (int round = 0; round < 6; ++round)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
            editor->setVisible (true);
            pumpMessages (60);
            EXPECT_GT (editor->getWidth(), 100);
            const auto original = editor->getBounds();
            for (const float factor : { 0.75f, 1.333f, 1.0f })
            {
                editor->setSize ((int) (original.getWidth() * factor), (int) (original.getHeight() * factor));
                pumpMessages (30);
            }
            parameterNamed (*plugin, "EQ Low")->setValueNotifyingHost ((float) round / 6.0f);
            pumpMessages (30);
            editor.reset();
            pumpMessages (10);
        }
        audio.stop();
        expectHealthyAudio (audio, Strictness::audioOnly);
    }
}

// The plug-in's own editor, with its size buttons clicked, opened and closed over and over on the
// message thread while the same processor plays on the audio thread.
TEST (ConformanceConcurrency, EditorSizeButtonsClickedWhileAudioRuns)
{
    QN_REQUIRE_DISPLAY();
    OmbrixProcessor processor;
    processor.setRateAndBufferSizeDetails (44100.0, 256);
    processor.prepareToPlay (44100.0, 256);

    AudioThread audio (processor, 44100.0, 256);
    for (int round = 0; round < 5; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> created (processor.createEditorIfNeeded());
        auto* editor = dynamic_cast<OmbrixEditor*> (created.get());
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        editor->setVisible (true);
        pumpMessages (40);

        struct Click
        {
            juce::Rectangle<int> qn::BottomStrip::Zones::*zone;
            float scale;
        };
        const Click clicks[] = { { &qn::BottomStrip::Zones::sHit, qn::BottomStrip::smallScale },
                                 { &qn::BottomStrip::Zones::lHit, qn::BottomStrip::largeScale },
                                 { &qn::BottomStrip::Zones::mHit, qn::BottomStrip::mediumScale } };
        for (const auto& click : clicks)
        {
            const auto centre = (editor->strip.getZones().*click.zone).getCentre();
            editor->strip.mouseDown (qntest::mouseEventAt (editor->strip, centre));
            pumpMessages (40);
            EXPECT_EQ (editor->getBounds().getWidth(), OmbrixEditor::editorBoundsFor (click.scale).getWidth());
            EXPECT_EQ (editor->getBounds().getHeight(), OmbrixEditor::editorBoundsFor (click.scale).getHeight());
            EXPECT_EQ (processor.editorScale.load(), click.scale);
            // Knob moves from the editor's thread while the audio reads them.
            processor.apvts.getParameter ("outputLevel")->setValueNotifyingHost (0.5f + 0.1f * (float) round);
            pumpMessages (40);
        }
        created.reset();
        pumpMessages (5);
    }
    audio.stop();
    expectHealthyAudio (audio, Strictness::noLocks);
}
