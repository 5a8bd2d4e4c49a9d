#include "tools/render/Render.h"
#include "plugin/PluginProcessor.h"
#include "presets/QNPresetManager.h"
#include "tools/render/AudioFileReading.h"
#include "tools/render/AudioFileWriting.h"
#include "tools/render/DemoClip.h"
#include "tools/render/HostedPlugin.h"
#include <cstring>
#include <iostream>
#if JUCE_LINUX || JUCE_MAC
 #include <sys/resource.h>
#endif

namespace
{
// The long-render schedule: parameter sweeps and factory preset changes by sample position.
struct Schedule
{
    std::vector<std::pair<juce::AudioProcessorParameter*, double>> sweeps; // parameter, period in samples
    juce::int64 presetEverySamples = 0;
    std::vector<juce::MemoryBlock> presetStates; // for a hosted plug-in: each factory preset's state

    // Applies what is due at sample `position`, as a host does between blocks.
    void apply (juce::AudioProcessor& processor, juce::int64 position) const
    {
        if (presetEverySamples > 0 && position > 0 && position % presetEverySamples == 0)
        {
            const auto count = (juce::int64) std::max<size_t> (1, presetStates.size());
            const int index = (int) ((position / presetEverySamples) % count);
            if (auto* own = dynamic_cast<OmbrixProcessor*> (&processor))
                own->presetManager->selectPreset (index);
            else if (! presetStates.empty())
                processor.setStateInformation (presetStates[(size_t) index].getData(), (int) presetStates[(size_t) index].getSize());
        }
        for (const auto& [parameter, period] : sweeps)
        {
            const double phase = std::fmod ((double) position, period) / period; // 0 … 1
            parameter->setValueNotifyingHost ((float) (phase < 0.5 ? 2.0 * phase : 2.0 - 2.0 * phase));
        }
    }
};

// Runs any processor over the input in blocks; mono input feeds a mono-in/stereo-out layout.
// The input repeats until `length` samples are done; `output` (when given) receives them all.
juce::String process (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input, double sampleRate,
                      int blockSize, juce::int64 length, const Schedule& schedule,
                      juce::AudioBuffer<float>* output, OutputStats& stats, std::atomic<juce::int64>* samplesDone)
{
    const bool mono = input.getNumChannels() == 1;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (mono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    if (! processor.setBusesLayout (layout))
        return "the plug-in refused the " + juce::String (mono ? "mono" : "stereo") + " input layout";

    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    if (output != nullptr)
        output->setSize (2, (int) length);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    const juce::int64 inputLength = input.getNumSamples();

    // Blocks also end where a preset change falls, so changes land on their exact sample.
    for (juce::int64 start = 0; start < length;)
    {
        auto n = (int) std::min<juce::int64> (blockSize, length - start);
        if (schedule.presetEverySamples > 0)
            n = (int) std::min<juce::int64> (n, schedule.presetEverySamples - start % schedule.presetEverySamples);
        block.setSize (2, n, false, false, true);
        block.clear();
        for (int done = 0; done < n;)
        {
            const auto from = (int) ((start + done) % inputLength);
            const int count = (int) std::min<juce::int64> (n - done, inputLength - from);
            for (int ch = 0; ch < input.getNumChannels(); ++ch)
                block.copyFrom (ch, done, input, ch, from, count);
            done += count;
        }
        schedule.apply (processor, start);
        processor.processBlock (block, midi);
        stats.add (block, n);
        if (output != nullptr)
            for (int ch = 0; ch < 2; ++ch)
                output->copyFrom (ch, (int) start, block, ch, 0, n);
        start += n;
        if (samplesDone != nullptr)
            samplesDone->store (start, std::memory_order_relaxed);
    }

    processor.releaseResources();
    return {};
}

} // namespace

juce::String statsLine (const OutputStats& stats)
{
    long maxRssKiB = 0;
#if JUCE_LINUX || JUCE_MAC
    struct rusage usage
    {};
    if (getrusage (RUSAGE_SELF, &usage) == 0)
 #if JUCE_MAC
        maxRssKiB = usage.ru_maxrss / 1024; // bytes there
 #else
        maxRssKiB = usage.ru_maxrss;
 #endif
#endif
    return "samples=" + juce::String (stats.samples) + " nonfinite=" + juce::String (stats.nonFinite)
           + " peak=" + juce::String (stats.peak, 6) + " hash=" + juce::String::toHexString ((juce::int64) stats.hash)
           + " maxrss_kib=" + juce::String ((juce::int64) maxRssKiB);
}

void OutputStats::add (const juce::AudioBuffer<float>& block, int n)
{
    for (int i = 0; i < n; ++i)
        for (int ch = 0; ch < 2; ++ch)
        {
            const float y = block.getSample (ch, i);
            if (std::isfinite (y))
                peak = std::max (peak, std::abs (y));
            else
                ++nonFinite;
            juce::uint32 bits;
            std::memcpy (&bits, &y, sizeof bits);
            for (int b = 0; b < 4; ++b)
                hash = (hash ^ ((bits >> (8 * b)) & 0xffu)) * 0x100000001b3ull;
        }
    samples += n;
}

bool buildStateChunk (const RenderOptions& options, juce::MemoryBlock& chunk, juce::String& error)
{
    OmbrixProcessor builder;

    if (options.preset.isNotEmpty() && ! builder.presetManager->selectPresetByName (options.preset))
    {
        error = "unknown preset '" + options.preset + "'";
        return false;
    }

    for (const auto& [id, value] : options.settings)
    {
        auto* parameter = builder.apvts.getParameter (id);
        if (parameter == nullptr)
        {
            error = "unknown parameter id '" + id + "'";
            return false;
        }
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    builder.noiseSeed = options.seed;
    builder.getStateInformation (chunk);
    return true;
}

juce::String createRenderProcessor (const RenderOptions& options, double sampleRate, RenderProcessor& result)
{
    juce::MemoryBlock chunk;
    juce::String error;
    if (! buildStateChunk (options, chunk, error))
        return error;

    if (options.plugin != juce::File())
    {
        auto loaded = kelvane::hosting::loadVst3 (options.plugin, sampleRate, options.blockSize);
        if (loaded.instance == nullptr)
            return loaded.error;
        const auto wrapped = kelvane::hosting::wrapComponentState (chunk);
        loaded.instance->setStateInformation (wrapped.getData(), (int) wrapped.getSize());
        if (options.presetEverySeconds > 0.0)
        {
            OmbrixProcessor names;
            for (int i = 0; i < names.presetManager->getFactoryCount(); ++i)
            {
                auto presetOptions = options;
                presetOptions.preset = names.presetManager->getPreset (i).name;
                presetOptions.settings.clear();
                juce::MemoryBlock presetChunk;
                if (! buildStateChunk (presetOptions, presetChunk, error))
                    return error;
                result.presetStates.push_back (kelvane::hosting::wrapComponentState (presetChunk));
            }
        }
        result.processor = std::move (loaded.instance);
    }
    else
    {
        auto own = std::make_unique<OmbrixProcessor>();
        own->setStateInformation (chunk.getData(), (int) chunk.getSize());
        result.presetStates.resize ((size_t) own->presetManager->getFactoryCount());
        result.processor = std::move (own);
    }
    return {};
}

juce::int64 renderLength (const RenderOptions& options, juce::int64 inputLength, double sampleRate)
{
    return options.durationSeconds > 0.0 ? (juce::int64) std::llround (options.durationSeconds * sampleRate) : inputLength;
}

juce::String renderAudio (RenderProcessor& renderer, const RenderOptions& options, const juce::File& inputName,
                          const juce::AudioBuffer<float>& input, double sampleRate, juce::AudioBuffer<float>* output,
                          OutputStats& stats, std::atomic<juce::int64>* samplesDone)
{
    const auto length = renderLength (options, input.getNumSamples(), sampleRate);
    if (length > 0 && input.getNumSamples() == 0)
        return "no audio in " + inputName.getFullPathName();
    if (output != nullptr && length > (juce::int64) std::numeric_limits<int>::max())
        return "too long to write to a file; use - as the output with --stats";

    Schedule schedule;
    if (options.presetEverySeconds > 0.0)
        schedule.presetEverySamples = std::max<juce::int64> (1, std::llround (options.presetEverySeconds * sampleRate));
    schedule.presetStates = renderer.presetStates;
    for (const auto& [id, period] : options.automation)
        schedule.sweeps.emplace_back (renderer.processor->getParameters()[renderParameterIndex (id)],
                                      std::max (2.0, period * sampleRate));

    return process (*renderer.processor, input, sampleRate, options.blockSize, length, schedule, output, stats, samplesDone);
}

juce::String renderFile (const RenderOptions& options)
{
    juce::AudioBuffer<float> input;
    const auto info = readAudioFile (options.input, input);
    if (info.error.isNotEmpty())
        return info.error;

    RenderProcessor renderer;
    if (auto error = createRenderProcessor (options, info.sampleRate, renderer); error.isNotEmpty())
        return error;

    juce::AudioBuffer<float> output;
    OutputStats stats;
    auto error = renderAudio (renderer, options, options.input, input, info.sampleRate,
                              options.discardOutput ? nullptr : &output, stats);
    renderer.processor.reset();

    if (error.isNotEmpty())
        return error;
    if (options.printStats)
        std::cout << statsLine (stats) << std::endl;
    if (options.discardOutput)
        return {};
    return writeAudioFile (options.output, output, info.sampleRate, options.outputFormat, true);
}

juce::String writeDemoClip (const RenderOptions& options)
{
    constexpr double rate = 44100.0;
    return writeAudioFile (options.output, makeDemoClip (rate), rate, options.outputFormat, true);
}
