/*
 * Renders an input file through the effect, which is either the linked OmbrixProcessor or a hosted
 * VST3. buildStateChunk applies a preset, settings and a seed to a throwaway processor and takes
 * its state. createRenderProcessor loads that state into the rendering processor, resolves the
 * automated parameters and prepares the buses; this must come before renderStream. renderStream
 * reads blocks, applies the Schedule of preset changes and triangle sweeps at each block's first
 * sample, processes, adds to OutputStats and writes. renderFile ties input, output, processor and
 * terminal progress together, and the output is finished last.
 */
#include "tools/render/Render.h"
#include "plugin/PluginProcessor.h"
#include "presets/QNPresetManager.h"
#include "tools/render/AudioFileReading.h"
#include "tools/render/AudioFileWriting.h"
#include "tools/render/BatchReport.h"
#include "tools/render/DemoClip.h"
#include "tools/render/HostedPlugin.h"
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
// The linked processor's parameter with this ID (its host-visible ID), or null.
juce::AudioProcessorParameter* parameterWithId (juce::AudioProcessor& processor, const juce::String& id)
{
    // Only parameters that carry an ID are compared; the others are skipped.
    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter); withId != nullptr && withId->paramID == id)
            return parameter;
    return nullptr;
}

// The parameter a processor (linked or hosted) exposes for the linked processor's parameter `id`.
// A hosted VST3 names its parameters by number, so the hosted one is found at the linked one's
// place among the parameters, and it must carry the same name.
juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& processor, const juce::String& id, std::string& error)
{
    // The linked processor is searched by ID directly. Any other processor falls through to a
    // lookup by position.
    if (auto* own = dynamic_cast<OmbrixProcessor*> (&processor))
        if (auto* parameter = parameterWithId (*own, id))
            return parameter;
    // A throwaway linked processor is built only to learn the parameter's position and name for
    // `id`.
    OmbrixProcessor reference;
    auto* linked = parameterWithId (reference, id);
    if (linked == nullptr)
    {
        error = "unknown parameter id '" + id.toStdString() + "'";
        return nullptr;
    }
    const auto& hosted = processor.getParameters();
    const int index = linked->getParameterIndex();
    // The hosted parameter at that position must exist and match the name over its first 256
    // characters; otherwise this fails instead of sweeping the wrong parameter.
    if (index < hosted.size() && hosted[index]->getName (256) == linked->getName (256))
        return hosted[index];
    error = "the plug-in has no parameter '" + id.toStdString() + "' in the place the linked processor has it";
    return nullptr;
}

// The long-render schedule: parameter sweeps and factory preset changes by sample position.
struct Schedule
{
    // The period is in samples, and renderStream makes it at least 2.
    std::vector<std::pair<juce::AudioProcessorParameter*, double>> sweeps; // parameter, period in samples
    int64_t presetEverySamples = 0;
    const std::vector<juce::MemoryBlock>* presetStates = nullptr; // for a hosted plug-in: each factory preset's state
    size_t presetCount = 1;

    // Applies what is due at sample `position`, as a host does between blocks.
    void apply (juce::AudioProcessor& processor, int64_t position) const
    {
        // Position 0 never changes the preset, so the one in the initial state plays for the first
        // period.
        if (presetEverySamples > 0 && position > 0 && position % presetEverySamples == 0)
        {
            // The preset index wraps around. For example, changes every 44100 samples with 5
            // presets give index (264600 / 44100) % 5 = 1 at position 264600.
            const int index = (int) ((position / presetEverySamples) % (int64_t) std::max<size_t> (1, presetCount));
            // The linked processor selects by factory index. A hosted one loads the stored state,
            // and nothing happens when no states were built.
            if (auto* own = dynamic_cast<OmbrixProcessor*> (&processor))
                own->presetManager->selectPreset (index);
            else if (presetStates != nullptr && ! presetStates->empty())
                processor.setStateInformation ((*presetStates)[(size_t) index].getData(), (int) (*presetStates)[(size_t) index].getSize());
        }
        for (const auto& [parameter, period] : sweeps)
        {
            // The phase makes a triangle wave from 0 up to 1 and back each period. With a period
            // of 100 samples, position 25 gives 0.5, position 50 gives 1.0 and position 75 gives
            // 0.5 again.
            const double phase = std::fmod ((double) position, period) / period; // 0 … 1
            parameter->setValueNotifyingHost ((float) (phase < 0.5 ? 2.0 * phase : 2.0 - 2.0 * phase));
        }
    }
};

bool stderrIsTerminal() { return ::isatty (STDERR_FILENO) != 0; }
} // namespace

std::string statsLine (const OutputStats& stats)
{
    struct rusage usage
    {};
    // On Linux ru_maxrss is in KiB. It is 0 when getrusage fails.
    long maxRssKiB = getrusage (RUSAGE_SELF, &usage) == 0 ? usage.ru_maxrss : 0;
    return "samples=" + std::to_string (stats.samples) + " nonfinite=" + std::to_string (stats.nonFinite)
           + " peak=" + juce::String (stats.peak, 6).toStdString() + " hash=" + juce::String::toHexString ((juce::int64) stats.hash).toStdString()
           + " maxrss_kib=" + std::to_string (maxRssKiB);
}

std::string nonFiniteInputNote (const OutputStats& stats, const std::filesystem::path& input)
{
    if (stats.nonFiniteInput == 0)
        return {};
    return std::to_string (stats.nonFiniteInput) + " non-finite input samples in " + input.string() + " were replaced by silence";
}

void OutputStats::add (const juce::AudioBuffer<float>& block, int n)
{
    // Only the block's two output channels are read, frame by frame with left before right, so the
    // hash depends on the order of the samples.
    for (int i = 0; i < n; ++i)
        for (int ch = 0; ch < 2; ++ch)
        {
            const float y = block.getSample (ch, i);
            // Non-finite samples are counted but never raise the peak.
            if (std::isfinite (y))
                peak = std::max (peak, std::abs (y));
            else
                ++nonFinite;
            juce::uint32 bits;
            std::memcpy (&bits, &y, sizeof bits);
            // FNV-1a-style mixing over the sample's raw bits, low byte first, so -0.0 and 0.0 and
            // different NaN payloads give different hashes.
            for (int b = 0; b < 4; ++b)
                hash = (hash ^ ((bits >> (8 * b)) & 0xffu)) * 0x100000001b3ull;
        }
    // samples counts frames, not channel samples.
    samples += n;
}

juce::StringArray processorParameterIds()
{
    // Each call builds a fresh processor just to list its parameters.
    OmbrixProcessor processor;
    juce::StringArray ids;
    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            ids.add (withId->paramID);
    return ids;
}

juce::StringArray processorPresetNames()
{
    OmbrixProcessor processor;
    return processor.presetManager->getPresetNames();
}

std::string checkProcessorNames (const RenderOptions& options)
{
    OmbrixProcessor processor;
    const auto ids = processorParameterIds().joinIntoString (", ").toStdString();
    // Checks the names before anything is opened or rendered, and returns the first unknown one.
    for (const auto& id : options.settings)
        if (parameterWithId (processor, id.first) == nullptr)
            return "unknown parameter id '" + id.first.toStdString() + "' (the IDs are " + ids + ")";
    for (const auto& id : options.automation)
        if (parameterWithId (processor, id.first) == nullptr)
            return "unknown parameter id '" + id.first.toStdString() + "' (the IDs are " + ids + ")";
    // The preset name is matched ignoring case.
    if (options.preset && ! processor.presetManager->getPresetNames().contains (*options.preset, true))
        return "unknown preset '" + options.preset->toStdString() + "' (the presets are "
               + processor.presetManager->getPresetNames().joinIntoString (", ").toStdString() + ")";
    return {};
}

bool buildStateChunk (const RenderOptions& options, juce::MemoryBlock& chunk, std::string& error)
{
    // The preset is selected before the settings are applied, so the settings override the
    // preset's values for the same parameters.
    OmbrixProcessor builder;

    if (options.preset && ! builder.presetManager->selectPresetByName (*options.preset))
    {
        // Tells a listed preset that fails to load apart from a name that is not listed.
        const bool listed = builder.presetManager->getPresetNames().contains (*options.preset, true);
        error = (listed ? "preset '" + options.preset->toStdString() + "' does not load (its file is not a valid preset)"
                        : "unknown preset '" + options.preset->toStdString() + "'");
        return false;
    }

    for (const auto& [id, value] : options.settings)
    {
        auto* parameter = parameterWithId (builder, id);
        if (parameter == nullptr)
        {
            error = "unknown parameter id '" + id.toStdString() + "'";
            return false;
        }
        // Ranged parameters take the value in their own range, which is 0...1 for every one here.
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            parameter->setValueNotifyingHost (ranged->convertTo0to1 (value));
        else
            parameter->setValueNotifyingHost (value);
    }

    // The state is taken last, after the preset, settings and seed are all in place.
    builder.noiseSeed = options.seed;
    builder.getStateInformation (chunk);
    return true;
}

std::string createRenderProcessor (const RenderOptions& options, int inputChannels, double sampleRate, RenderProcessor& result)
{
    juce::MemoryBlock chunk;
    std::string error;
    if (! buildStateChunk (options, chunk, error))
        return error;

    // A non-empty plug-in path means a hosted VST3; otherwise the linked processor renders.
    if (options.plugin != juce::File())
    {
        auto loaded = kelvane::hosting::loadVst3 (options.plugin, sampleRate, options.blockSize);
        if (loaded.instance == nullptr)
            return loaded.error.toStdString();
        // The linked processor's state is wrapped before a hosted instance is given it. The preset
        // states below are wrapped the same way.
        const auto wrapped = kelvane::hosting::wrapComponentState (chunk);
        loaded.instance->setStateInformation (wrapped.getData(), (int) wrapped.getSize());
        // Preset states are built only when preset changes are scheduled. Each one clears the
        // settings, so the user's settings do not carry into the factory presets, but the copied
        // options keep the seed.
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
        result.presetStates.clear();
        result.processor = std::move (own);
    }

    // Sweeps are resolved on the processor that renders, so a hosted plug-in's parameters are
    // found by position through findParameter.
    for (const auto& [id, period] : options.automation)
    {
        auto* parameter = findParameter (*result.processor, id, error);
        if (parameter == nullptr)
            return error;
        result.sweeps.emplace_back (parameter, period);
    }

    // Mono input feeds a mono-in/stereo-out layout. Prepared here, on the main thread, as a host
    // does: a hosted plug-in may need the message thread for it.
    const bool mono = inputChannels == 1;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (mono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    // A refused layout returns before prepareToPlay, so the processor is never prepared with it.
    if (! result.processor->setBusesLayout (layout))
        return std::string ("the plug-in refused the ") + (mono ? "mono" : "stereo") + " input layout";
    // The rate and block size are set before prepareToPlay, in the order a host uses.
    result.processor->setRateAndBufferSizeDetails (sampleRate, options.blockSize);
    result.processor->prepareToPlay (sampleRate, options.blockSize);
    return {};
}

int64_t renderLength (const RenderOptions& options, int64_t inputLength, double sampleRate)
{
    // Seconds are rounded to the nearest sample. For example, 2.5 s at 44100 Hz gives 110250
    // frames. Without --duration the input's own length is used.
    return options.durationSeconds > 0.0 ? (int64_t) std::llround (options.durationSeconds * sampleRate) : inputLength;
}

bool renderLengthIsExact (const RenderOptions& options, bool inputLengthIsExact)
{
    return options.durationSeconds > 0.0 || inputLengthIsExact;
}

std::string durationRefusal (const RenderOptions& options, double sampleRate)
{
    // Refuses only a positive duration that rounds to zero samples. For example, 0.00001 s at
    // 44100 Hz gives 0.441, which rounds to 0.
    if (options.durationSeconds <= 0.0 || renderLength (options, 0, sampleRate) > 0)
        return {};
    char seconds[32];
    std::snprintf (seconds, sizeof seconds, "%g", options.durationSeconds);
    return "--duration " + std::string (seconds) + " is shorter than one sample at " + std::to_string ((long long) sampleRate) + " Hz";
}

double renderFraction (int64_t done, int64_t total, bool totalIsExact)
{
    // The max with 1 avoids dividing by zero. An inexact total is capped at 0.99, so an estimate
    // that was too low never shows as finished.
    const auto fraction = (double) done / (double) std::max<int64_t> (1, total);
    return totalIsExact ? std::min (1.0, fraction) : std::min (0.99, fraction);
}

std::string renderStream (RenderProcessor& renderer, const RenderOptions& options, AudioInput& input, AudioOutput* output,
                          OutputStats& stats, std::atomic<int64_t>* samplesDone, const std::function<void()>& onBlock,
                          const std::atomic<bool>* stop)
{
    auto& processor = *renderer.processor;
    const double sampleRate = input.sampleRate();
    const int channels = input.channels();
    const int blockSize = options.blockSize;
    // --duration fixes the length and loops the input; otherwise the input's end ends the render.
    const bool looped = options.durationSeconds > 0.0;
    // Passing 0 as the input length is enough, because the length is only used when looped.
    const auto length = renderLength (options, 0, sampleRate);
    if (auto refusal = durationRefusal (options, sampleRate); ! refusal.empty())
        return refusal + ": " + input.path().string();

    Schedule schedule;
    // Changes come at least one sample apart. For example, 0.5 s at 48000 Hz gives every 24000
    // samples.
    if (options.presetEverySeconds > 0.0)
        schedule.presetEverySamples = std::max<int64_t> (1, std::llround (options.presetEverySeconds * sampleRate));
    schedule.presetStates = &renderer.presetStates;
    // For a hosted plug-in the count is the number of stored states, which is 0 when none were
    // built.
    if (auto* own = dynamic_cast<OmbrixProcessor*> (&processor))
        schedule.presetCount = (size_t) own->presetManager->getFactoryCount();
    else
        schedule.presetCount = renderer.presetStates.size();
    for (const auto& [parameter, period] : renderer.sweeps)
        schedule.sweeps.emplace_back (parameter, std::max (2.0, period * sampleRate));

    // The block always has two channels. With mono input only channel 0 is filled, and channel 1
    // stays at the zero left by clear().
    juce::AudioBuffer<float> block (2, blockSize);
    std::vector<float> interleaved ((size_t) blockSize * (size_t) channels);
    juce::MidiBuffer midi;
    int64_t readThisPass = 0; // frames read since the input last started over
    std::string error;

    // Blocks also end where a preset change falls, so changes land on their exact sample.
    for (int64_t start = 0; ! looped || start < length;)
    {
        if (stop != nullptr && stop->load (std::memory_order_relaxed))
            return "stopped before the end: " + input.path().string();
        // Example: preset changes every 1000 samples, block size 512 and start 768 give n =
        // min(512, 1000 - 768) = 232, so the next block starts at 1000, exactly where the change
        // is due.
        auto n = (int) (looped ? std::min<int64_t> (blockSize, length - start) : blockSize);
        if (schedule.presetEverySamples > 0)
            n = (int) std::min<int64_t> (n, schedule.presetEverySamples - start % schedule.presetEverySamples);
        block.setSize (2, n, false, false, true);
        block.clear();
        int done = 0;
        while (done < n)
        {
            // Each read fills interleaved from its start and is copied into the block after the
            // `done` frames already there.
            const auto got = (int) input.read (interleaved.data(), n - done, error);
            if (! error.empty())
                return error;
            if (got == 0)
            {
                if (! looped)
                    break;
                // An input that ends before giving any frame in this pass has no audio, and
                // rewinding would loop forever.
                if (readThisPass == 0)
                    return "no audio found in " + input.path().string();
                if (! input.rewind())
                    return "cannot read " + input.path().string() + " again from its start";
                readThisPass = 0;
                continue;
            }
            for (int i = 0; i < got; ++i)
                for (int ch = 0; ch < channels; ++ch)
                {
                    const float x = interleaved[(size_t) (i * channels + ch)];
                    const bool finite = std::isfinite (x);
                    stats.nonFiniteInput += finite ? 0 : 1;
                    block.setSample (ch, done + i, finite ? x : 0.0f);
                }
            done += got;
            readThisPass += got;
        }
        // Without looping the input can end exactly at a block's edge, and then no empty block is
        // processed.
        if (done == 0)
            break; // the input ended at a block's edge
        n = done;
        // Shrinks the block to the frames actually read, keeping their content, so a short last
        // block is processed at its real length.
        block.setSize (2, n, true, false, true);
        // What is due is applied at the block's first sample, before the block is processed.
        schedule.apply (processor, start);
        processor.processBlock (block, midi);
        stats.add (block, n);
        if (output != nullptr && ! output->write (block.getArrayOfReadPointers(), n, error))
            return error;
        start += n;
        // Relaxed ordering is enough because the counter only feeds progress.
        if (samplesDone != nullptr)
            samplesDone->store (start, std::memory_order_relaxed);
        if (onBlock)
            onBlock();
    }

    processor.releaseResources();
    // An empty output is no render: the input gave nothing.
    if (stats.samples == 0)
        return "no audio found in " + input.path().string();
    return {};
}

std::string renderFile (const RenderOptions& options)
{
    std::string error;
    // The input is opened first, because the duration check, the length and the output's format
    // all need its sample rate and channels.
    auto input = AudioInput::open (options.input, error);
    if (input == nullptr)
        return error;
    // Refused before the output is opened, so no output file is created.
    if (auto refusal = durationRefusal (options, input->sampleRate()); ! refusal.empty())
        return refusal + ": " + options.input.string();

    const auto length = renderLength (options, input->frames(), input->sampleRate());
    const bool lengthIsExact = renderLengthIsExact (options, input->lengthIsExact());
    std::unique_ptr<AudioOutput> output;
    if (! options.discardOutput)
    {
        AudioOutput::Setup setup;
        setup.target = options.output;
        setup.format = options.outputFormat;
        setup.channels = 2;
        setup.sampleRate = input->sampleRate();
        setup.frames = length;
        // When the input only estimates its length, the output is told so instead of trusting the
        // frame count.
        setup.lengthIsEstimate = ! lengthIsExact;
        setup.metadata = input->metadata();
        output = AudioOutput::open (setup, error);
        if (output == nullptr)
            return error;
        if (! output->metadataNote().empty())
            std::cerr << "kelvane-render: " << output->metadataNote() << std::endl;
    }

    RenderProcessor renderer;
    // The processor is created after the output opens, so an unusable output fails before a
    // plug-in is loaded.
    if (error = createRenderProcessor (options, input->channels(), input->sampleRate(), renderer); ! error.empty())
        return error;

    // On a terminal a long render shows how far it is, redrawn a few times a second.
    const bool terminal = stderrIsTerminal();
    BatchReport report (terminal, 1);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    double lastShown = started;
    std::atomic<int64_t> done { 0 };
    std::atomic<bool> stop { false };
    // Runs after every block on the rendering thread. A reporting failure sets stop, which
    // renderStream checks before its next block, and redraws are limited to one every 250 ms.
    auto showProgress = [&] {
        if (reportingFailed())
            stop = true;
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (now - lastShown < 250.0)
            return;
        lastShown = now;
        BatchReport::Progress progress;
        progress.currentFile = juce::String::fromUTF8 (options.input.filename().c_str());
        // A single file, so the current and overall fractions are the same.
        progress.currentFraction = progress.overallFraction = renderFraction (done.load(), length, lengthIsExact);
        progress.elapsedSeconds = (now - started) / 1000.0;
        report.update (progress);
    };

    OutputStats stats;
    error = renderStream (renderer, options, *input, output.get(), stats, &done, terminal ? std::function<void()> (showProgress) : std::function<void()>(),
                          &stop);
    // The processor is destroyed before the output is finished and the notes are printed.
    renderer.processor.reset();
    report.finish (0);

    if (! error.empty())
        return error;
    if (auto note = nonFiniteInputNote (stats, options.input); ! note.empty())
        std::cerr << "kelvane-render: " << note << std::endl;
    if (output != nullptr)
        for (const auto& note : output->sampleNotes())
            std::cerr << "kelvane-render: " << note << std::endl;
    if (options.printStats)
        std::cout << statsLine (stats) << std::endl;
    // What was asked for cannot be reported: the output is not given its name.
    if (reportingFailed())
        return "cannot write to standard output or standard error: nothing written";
    // finish() returns its own error, or an empty string on success. When output is discarded
    // there is nothing to finish.
    return output != nullptr ? output->finish() : std::string();
}

// True once either standard stream has failed.
bool reportingFailed() { return std::cout.fail() || std::cerr.fail(); }

std::string writeDemoClip (const RenderOptions& options)
{
    // The demo clip has a fixed rate and two channels, independent of any input.
    constexpr double rate = 44100.0;
    const auto clip = makeDemoClip (rate);
    return writeAudioFile (options.output, { clip.getReadPointer (0), clip.getReadPointer (1) }, clip.getNumSamples(), rate,
                           options.outputFormat, true);
}
