// A fixed workload for counting instructions with callgrind (bench/callgrind.sh): prepares the
// processor or the engine, settles it, then processes one second of audio in blocks inside
// kelvane_measured_blocks, the only function callgrind collects.
//
//   kelvane_bench_callgrind [processor|engine] [rate] [tapeIn 0|1] [block] [setting]
//
// A setting of 0 or more (processor only) is one of the driven settings
// (kelvane::bench::applyDrivenSetting), run on the music-level programme; tapeIn is then the setting's.
#include "BenchSupport.h"
#include "dsp/OmbrixDSP.h"
#include "plugin/PluginProcessor.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{
struct Workload
{
    std::unique_ptr<OmbrixProcessor> processor;
    std::unique_ptr<OmbrixDSP> engine;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    const kelvane::bench::Programme* programme = nullptr;
    int block = 512;

    void processBlock (int b)
    {
        buffer.copyFrom (0, 0, programme->left.data() + b * block, block);
        buffer.copyFrom (1, 0, programme->right.data() + b * block, block);
        if (processor)
            processor->processBlock (buffer, midi);
        else
            engine->processBlock (buffer.getWritePointer (0), buffer.getWritePointer (1), block);
    }
};
} // namespace

extern "C" __attribute__ ((noinline)) void kelvane_measured_blocks (Workload& w, int numBlocks)
{
    for (int b = 0; b < numBlocks; ++b)
        w.processBlock (b);
}

int main (int argc, char** argv)
{
    // "isa": the build of the processing code the dispatch takes here (for the bench report).
    if (argc > 1 && std::strcmp (argv[1], "isa") == 0)
    {
        std::printf ("%s\n", kelvane::dsp::instructionSetName (OmbrixDSP::bestInstructionSet()));
        return 0;
    }
    const bool useEngine = argc > 1 && std::strcmp (argv[1], "engine") == 0;
    const double rate = argc > 2 ? std::atof (argv[2]) : 48000.0;
    const bool tapeIn = argc > 3 ? std::atoi (argv[3]) != 0 : true;
    const int block = argc > 4 ? std::max (1, std::atoi (argv[4])) : 512;
    const int setting = argc > 5 ? std::atoi (argv[5]) : -1;
    if (! (rate >= 8000.0 && rate <= 768000.0))
    {
        std::fprintf (stderr, "kelvane_bench_callgrind: rate out of range\n");
        return 2;
    }
    if (setting >= kelvane::bench::numDrivenSettings() || (setting >= 0 && useEngine))
    {
        std::fprintf (stderr, "kelvane_bench_callgrind: no such driven setting for this workload\n");
        return 2;
    }

    kelvane::bench::useTemporaryHome();
    {
        juce::ScopedJuceInitialiser_GUI juce;
        const int numBlocks = static_cast<int> (rate) / block;
        const kelvane::bench::Programme programme (rate, numBlocks * block, setting >= 0 ? kelvane::bench::kMusicLevel : 1.0);

        Workload w;
        w.programme = &programme;
        w.block = block;
        w.buffer.setSize (2, block);
        if (useEngine)
        {
            w.engine = std::make_unique<OmbrixDSP>();
            w.engine->tapeIn = tapeIn;
            w.engine->prepare (rate);
        }
        else
        {
            w.processor = std::make_unique<OmbrixProcessor>();
            if (setting >= 0)
                kelvane::bench::applyDrivenSetting (*w.processor, setting);
            else if (auto* tape = w.processor->apvts.getParameter ("tapeIn"))
                tape->setValueNotifyingHost (tapeIn ? 1.0f : 0.0f);
            w.processor->setPlayConfigDetails (2, 2, rate, block);
            w.processor->prepareToPlay (rate, block);
        }

        for (int b = 0; b < 16 && b < numBlocks; ++b)
            w.processBlock (b);
        kelvane_measured_blocks (w, numBlocks);
        std::printf ("samples %d\n", numBlocks * block);
    }
    kelvane::bench::removeTemporaryHome();
    return 0;
}
