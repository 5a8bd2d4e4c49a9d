#include "tools/render/Render.h"
#include <juce_audio_formats/juce_audio_formats.h>
#include "plugin/PluginProcessor.h"
#include "presets/QNPresetManager.h"
#include "tools/render/DemoClip.h"
#include "tools/render/HostedPlugin.h"
#include <cstring>
#include <iostream>
#if JUCE_LINUX || JUCE_MAC
 #include <sys/resource.h>
#endif

namespace
{
// Writes a buffer as 32-bit float WAV through a temporary file moved into place at the end.
juce::String writeFloatWav (const juce::File& target, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    juce::TemporaryFile temp (target);
    {
        auto stream = temp.getFile().createOutputStream();
        if (stream == nullptr)
            return "cannot write " + target.getFullPathName();

        // A 32-bit WAV writer stores IEEE floats.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), 32, {}, 0));
        if (writer == nullptr)
            return "cannot write WAV data to " + target.getFullPathName();
        stream.release();   // the writer owns the stream now
        if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
            return "write failed: " + target.getFullPathName();
    }
    if (! temp.overwriteTargetFileWithTemporary())
        return "cannot replace " + target.getFullPathName();
    return {};
}

juce::String readWav (const juce::File& file, juce::AudioBuffer<float>& audio, double& sampleRate)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
    {
        if (! file.hasReadAccess())
            return "cannot read " + file.getFullPathName();
        return "not a WAV file: " + file.getFullPathName();
    }
    if (reader->numChannels < 1 || reader->numChannels > 2)
        return "only mono and stereo input is supported: " + file.getFullPathName();
    if (reader->lengthInSamples > (juce::int64) std::numeric_limits<int>::max() || reader->sampleRate <= 0.0)
        return "unsupported WAV file: " + file.getFullPathName();

    audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    if (! reader->read (&audio, 0, (int) reader->lengthInSamples, 0, true, true))
        return "cannot read the audio of " + file.getFullPathName();
    sampleRate = reader->sampleRate;
    return {};
}

// What came out of a render, for --stats.
struct OutputStats
{
    juce::int64 samples = 0, nonFinite = 0;
    float peak = 0.0f;
    juce::uint64 hash = 0xcbf29ce484222325ull;   // FNV-1a over the output's float bits

    void add (const juce::AudioBuffer<float>& block, int n)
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
};

// The long-render schedule: parameter sweeps and factory preset changes by sample position.
struct Schedule
{
    std::vector<std::pair<juce::AudioProcessorParameter*, double>> sweeps;   // parameter, period in samples
    juce::int64 presetEverySamples = 0;
    std::vector<juce::MemoryBlock> presetStates;   // for a hosted plug-in: each factory preset's state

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
            const double phase = std::fmod ((double) position, period) / period;   // 0 … 1
            parameter->setValueNotifyingHost ((float) (phase < 0.5 ? 2.0 * phase : 2.0 - 2.0 * phase));
        }
    }
};

// Runs any processor over the input in blocks; mono input feeds a mono-in/stereo-out layout.
// The input repeats until `length` samples are done; `output` (when given) receives them all.
juce::String process (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input, double sampleRate,
                      int blockSize, juce::int64 length, const Schedule& schedule,
                      juce::AudioBuffer<float>* output, OutputStats& stats)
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
    }

    processor.releaseResources();
    return {};
}

juce::String statsLine (const OutputStats& stats)
{
    long maxRssKiB = 0;
   #if JUCE_LINUX || JUCE_MAC
    struct rusage usage {};
    if (getrusage (RUSAGE_SELF, &usage) == 0)
       #if JUCE_MAC
        maxRssKiB = usage.ru_maxrss / 1024;   // bytes there
       #else
        maxRssKiB = usage.ru_maxrss;
       #endif
   #endif
    return "samples=" + juce::String (stats.samples) + " nonfinite=" + juce::String (stats.nonFinite)
           + " peak=" + juce::String (stats.peak, 6) + " hash=" + juce::String::toHexString ((juce::int64) stats.hash)
           + " maxrss_kib=" + juce::String ((juce::int64) maxRssKiB);
}
} // namespace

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

juce::String renderFile (const RenderOptions& options)
{
    juce::AudioBuffer<float> input;
    double sampleRate = 0.0;
    if (auto error = readWav (options.input, input, sampleRate); error.isNotEmpty())
        return error;

    juce::MemoryBlock chunk;
    juce::String error;
    if (! buildStateChunk (options, chunk, error))
        return error;

    const auto length = options.durationSeconds > 0.0 ? (juce::int64) std::llround (options.durationSeconds * sampleRate)
                                                      : (juce::int64) input.getNumSamples();
    if (length > 0 && input.getNumSamples() == 0)
        return "no audio in " + options.input.getFullPathName();
    if (! options.discardOutput && length > (juce::int64) std::numeric_limits<int>::max())
        return "too long to write to a file; use - as the output with --stats";

    juce::AudioBuffer<float> output;
    OutputStats stats;
    Schedule schedule;
    if (options.presetEverySeconds > 0.0)
        schedule.presetEverySamples = std::max<juce::int64> (1, std::llround (options.presetEverySeconds * sampleRate));

    std::unique_ptr<juce::AudioProcessor> processor;
    if (options.plugin != juce::File())
    {
        auto loaded = kelvane::hosting::loadVst3 (options.plugin, sampleRate, options.blockSize);
        if (loaded.instance == nullptr)
            return loaded.error;
        const auto wrapped = kelvane::hosting::wrapComponentState (chunk);
        loaded.instance->setStateInformation (wrapped.getData(), (int) wrapped.getSize());
        if (schedule.presetEverySamples > 0)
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
                schedule.presetStates.push_back (kelvane::hosting::wrapComponentState (presetChunk));
            }
        }
        processor = std::move (loaded.instance);
    }
    else
    {
        auto own = std::make_unique<OmbrixProcessor>();
        own->setStateInformation (chunk.getData(), (int) chunk.getSize());
        schedule.presetStates.resize ((size_t) own->presetManager->getFactoryCount());
        processor = std::move (own);
    }

    for (const auto& [id, period] : options.automation)
        schedule.sweeps.emplace_back (processor->getParameters()[renderParameterIndex (id)],
                                      std::max (2.0, period * sampleRate));

    error = process (*processor, input, sampleRate, options.blockSize, length, schedule,
                     options.discardOutput ? nullptr : &output, stats);
    processor.reset();

    if (error.isNotEmpty())
        return error;
    if (options.printStats)
        std::cout << statsLine (stats) << std::endl;
    if (options.discardOutput)
        return {};
    return writeFloatWav (options.output, output, sampleRate);
}

juce::String writeDemoClip (const juce::File& output)
{
    constexpr double rate = 44100.0;
    return writeFloatWav (output, makeDemoClip (rate), rate);
}
