// Opening and closing the editor: nothing it installs outlives it, flags raised between editors
// reach the next one, and many open/close cycles against a running audio thread and automation
// neither crash nor leak.

#include "EditorTestSupport.h"
#include "editor/FilmstripCache.h"
#include "qn/Fonts.h"

#include <atomic>
#include <malloc.h>
#include <thread>
#include <optional>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define KELVANE_SANITIZER_HEAP 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define KELVANE_SANITIZER_HEAP 1
 #endif
#endif
#if KELVANE_SANITIZER_HEAP
 #include <sanitizer/allocator_interface.h>
#endif

using namespace editortest;

namespace
{
// Bytes currently allocated from the C heap, small and large blocks together (from the
// sanitizer's own allocator in sanitizer builds, where the C library's figures stay at zero).
size_t heapInUse()
{
#if KELVANE_SANITIZER_HEAP
    return __sanitizer_get_current_allocated_bytes();
#else
    const auto info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// Runs the processor's audio callback on its own thread and automates every parameter from it,
// as a host playing back automation does.
class AudioThread
{
public:
    explicit AudioThread (OmbrixProcessor& p) : processor (p)
    {
        processor.setRateAndBufferSizeDetails (48000.0, 256);
        processor.prepareToPlay (48000.0, 256);
        thread = std::thread ([this] { run(); });
    }

    ~AudioThread()
    {
        running = false;
        thread.join();
        processor.releaseResources();
    }

    int64_t blocks() const { return blockCount.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        const auto& parameters = processor.getParameters();

        for (int64_t n = 0; running; ++n)
        {
            auto* parameter = parameters[(int) (n % parameters.size())];
            parameter->setValueNotifyingHost ((float) ((n * 37) % 101) / 100.0f);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, 0.25f * std::sin (0.05f * (float) (n * 256 + i)));

            processor.processBlock (buffer, midi);
            blockCount = n + 1;
            std::this_thread::yield();
        }
    }

    OmbrixProcessor& processor;
    std::atomic<bool> running { true };
    std::atomic<int64_t> blockCount { 0 };
    std::thread thread;
};
} // namespace

TEST_F (EditorFixture, EditFlaggedBetweenEditorsReachesTheNextEditor)
{
    open();
    editor.reset();

    std::thread host ([this] { processor->apvts.getParameter ("highGain")->setValueNotifyingHost (0.9f); });
    host.join();
    EXPECT_TRUE (manager().modifiedPending.load());

    // The edit itself set the flag: the next editor shows it from the start, and its first tick
    // consumes the pending mark.
    auto& e = open();
    e.stopTimer();
    EXPECT_TRUE (e.strip.presetModified);
    e.timerCallback();
    EXPECT_TRUE (e.strip.presetModified);
    EXPECT_FALSE (manager().modifiedPending.load());
}

TEST_F (EditorFixture, ReopenedEditorStillShowsAnEditPublishedBeforeIt)
{
    auto& first = open();
    first.stopTimer();
    setParam (*processor, "lowGain", 0.8f);
    first.timerCallback();
    ASSERT_TRUE (first.strip.presetModified);
    editor.reset();

    auto& second = open();
    second.stopTimer();
    EXPECT_TRUE (second.strip.presetModified) << "the marker and SAVE must survive closing the window";
    second.timerCallback();
    EXPECT_TRUE (second.strip.presetModified);
}

TEST_F (EditorFixture, HostStateRestoredWhileOpenReachesTheStripWithinOneTick)
{
    writeUserPreset ("Gamma", 0.3f);
    reloadProcessor();
    manager().selectPreset (manager().getNumPresets() - 1);
    setParam (*processor, "lowGain", 0.2f);
    manager().publishPendingFlags();
    const auto saved = kelvane::test::stateOf (*processor);

    manager().selectPreset (1);
    auto& e = open();
    e.stopTimer();
    EXPECT_EQ (e.strip.presetLabel, "Trim Crunch");

    kelvane::test::restore (*processor, saved);
    EditorFixture::deliverPendingMessages();
    e.timerCallback();
    EXPECT_EQ (e.strip.presetLabel, "Gamma");
    EXPECT_TRUE (e.strip.presetModified);
    EXPECT_FLOAT_EQ ((float) e.innerPanel.lowGainKnob.getValue(), 0.2f);
}

TEST_F (EditorFixture, NothingTheEditorInstalledOutlivesIt)
{
    for (const auto& c : kScales)
    {
        processor->editorScale.store (c.scale);
        std::unique_ptr<juce::AudioProcessorEditor> e (processor->createEditorIfNeeded());
        ASSERT_NE (dynamic_cast<OmbrixEditor*> (e.get()), nullptr);
        EXPECT_EQ (processor->getActiveEditor(), e.get());

        // Leave work behind: a pending scale change, a pending automation update and an open box.
        auto& editorRef = *dynamic_cast<OmbrixEditor*> (e.get());
        editorRef.strip.mouseDown (qntest::mouseEventAt (editorRef.strip, editorRef.strip.getZones().lHit.getCentre()));
        std::thread host ([this] { processor->apvts.getParameter ("inputGain")->setValueNotifyingHost (0.1f); });
        host.join();
        editorRef.strip.onDeleteUserPreset (0);
        e.reset();
        EXPECT_EQ (processor->getActiveEditor(), nullptr);

        // The manager, the parameters, the message loop and the timers go on without it.
        manager().selectPreset (2);
        manager().toggleAB();
        setParam (*processor, "outputLevel", 0.3f);
        manager().modifiedPending = true;
        manager().publishPendingFlags();
        qntest::pumpMessages (80);
        EXPECT_FLOAT_EQ (processor->editorScale.load(), c.scale) << "the posted scale change died with the editor";
    }
}

TEST_F (EditorFixture, ManyOpenCloseCyclesDuringPlaybackAndAutomationLeakNothing)
{
    // Shared, process-wide pictures and fonts are kept loaded so that only per-editor memory counts.
    const auto red = OmbrixEditor::embeddedPicture ("pot_red.jpg"), redAlpha = OmbrixEditor::embeddedPicture ("pot_red_a.png");
    const auto orange = OmbrixEditor::embeddedPicture ("pot_orange.jpg"),
               orangeAlpha = OmbrixEditor::embeddedPicture ("pot_orange_a.png");
    const auto redStrip = sharedFilmstrip (red.data, red.size, redAlpha.data, redAlpha.size);
    const auto orangeStrip = sharedFilmstrip (orange.data, orange.size, orangeAlpha.data, orangeAlpha.size);
    juce::SharedResourcePointer<qn::fonts::Holder> fonts;

    const auto cycle = [this] (int times)
    {
        for (int i = 0; i < times; ++i)
        {
            processor->editorScale.store (kScales[i % 3].scale);
            std::unique_ptr<juce::AudioProcessorEditor> e (processor->createEditorIfNeeded());
            qntest::pumpMessages (i % 4 == 0 ? 40 : 2); // some editors live long enough for timer ticks
            e.reset();
            qntest::pumpMessages (1);
        }
    };

    // Settles queued messages and drops decoded pictures no editor uses any more.
    const auto settledHeap = []
    {
        EditorFixture::deliverPendingMessages();
        juce::ImageCache::releaseUnusedImages();
        return heapInUse();
    };

    size_t before = 0, after = 0, oneEditor = 0;
    int64_t blocks = 0;
    {
        AudioThread audio (*processor);
        cycle (20);
        before = settledHeap();

        {
            // What one more editor costs while another one keeps the shared pictures in use.
            OmbrixEditor keeper (*processor);
            const auto withOne = heapInUse();
            OmbrixEditor second (*processor);
            oneEditor = heapInUse() - withOne;
        }

        cycle (200);
        after = settledHeap();
        blocks = audio.blocks();
    }

    EXPECT_GT (blocks, 100) << "the audio thread ran during the cycles";
    EXPECT_EQ (processor->getActiveEditor(), nullptr);
    ASSERT_GT (oneEditor, (size_t) 10000);

    // Queues and caches may settle at a slightly larger size; anything an editor left behind
    // would grow 200-fold. The bound allows less than 1.5 % of an editor per cycle.
    const auto growth = after > before ? after - before : 0;
    EXPECT_LT (growth, 3 * oneEditor) << "heap grew by " << growth << " bytes over 200 editors of " << oneEditor
                                      << " bytes each";
}
