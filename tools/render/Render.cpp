#include "tools/render/Render.h"
#include <juce_audio_formats/juce_audio_formats.h>
#include "plugin/PluginProcessor.h"
#include "presets/QNPresetManager.h"
#include "tools/render/DemoClip.h"
#include "tools/render/HostedPlugin.h"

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

// Runs any processor over the input in blocks; mono input feeds a mono-in/stereo-out layout.
juce::String process (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input, double sampleRate,
                      int blockSize, juce::AudioBuffer<float>& output)
{
    const bool mono = input.getNumChannels() == 1;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (mono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    if (! processor.setBusesLayout (layout))
        return "the plug-in refused the " + juce::String (mono ? "mono" : "stereo") + " input layout";

    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    const int length = input.getNumSamples();
    output.setSize (2, length);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < length; start += blockSize)
    {
        const int n = std::min (blockSize, length - start);
        block.setSize (2, n, false, false, true);
        block.clear();
        for (int ch = 0; ch < input.getNumChannels(); ++ch)
            block.copyFrom (ch, 0, input, ch, start, n);
        processor.processBlock (block, midi);
        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, start, block, ch, 0, n);
    }

    processor.releaseResources();
    return {};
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

    juce::AudioBuffer<float> output;

    if (options.plugin != juce::File())
    {
        auto loaded = kelvane::hosting::loadVst3 (options.plugin, sampleRate, options.blockSize);
        if (loaded.instance == nullptr)
            return loaded.error;
        const auto wrapped = kelvane::hosting::wrapComponentState (chunk);
        loaded.instance->setStateInformation (wrapped.getData(), (int) wrapped.getSize());
        error = process (*loaded.instance, input, sampleRate, options.blockSize, output);
    }
    else
    {
        OmbrixProcessor processor;
        processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
        error = process (processor, input, sampleRate, options.blockSize, output);
    }

    if (error.isNotEmpty())
        return error;
    return writeFloatWav (options.output, output, sampleRate);
}

juce::String writeDemoClip (const juce::File& output)
{
    constexpr double rate = 44100.0;
    return writeFloatWav (output, makeDemoClip (rate), rate);
}
