/*
 * Builds the host parameters from the parameter table and points each engine wire at a cell: a
 * parameter's raw value or a fixed-value cell. Those values are then copied into the engine once
 * per block. Reset and reseed requests from other threads are atomic flags that the audio thread
 * takes with exchange, at the start of a block or a preparation. A mono input is copied into the
 * right channel before anything reads it. When the panel's bypass has faded out, or the host
 * bypasses, the buffer is passed back with unreadable samples zeroed and the engine is not run.
 */
#include "plugin/PluginProcessor.h"
#include "plugin/ParameterTable.h"
#include "presets/QNPresetManager.h"

namespace
{
namespace wiring = kelvane::wiring;

// The switches the processor reads before the engine runs: the tape state a preparation starts
// from, and the bypass that lets a faded-out block skip the engine.
constexpr int kTapeInWire = wiring::wireOf ("tapeIn");
constexpr int kBypassWire = wiring::wireOf ("bypass");

// The dry paths (the panel's Bypass once faded out, the host's bypass) hand the input back as it
// came, but for samples the engine reads as silence (not numbers, infinite, or beyond any source of
// audio): those become silence here too, so no path passes them on to the host.
template <typename Sample>
void silenceUnreadableSamples (juce::AudioBuffer<Sample>& buffer) noexcept
{
    // A cleared buffer holds only zeros, so the scan is skipped.
    if (buffer.hasBeenCleared())
        return;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        Sample* samples = buffer.getWritePointer (ch);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! OmbrixDSP::readsAsSignal (static_cast<double> (samples[i])))
                samples[i] = Sample (0);
    }
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout OmbrixProcessor::createParams()
{
    // Every knob shares the 0…1 range in 0.001 steps with a skew of 1, which is linear.
    const juce::NormalisableRange<float> knob (0.0f, 1.0f, 0.001f, 1.0f, false);

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& row : kelvane::params::table())
    {
        const juce::ParameterID id { row.id, 1 };

        if (row.kind == kelvane::params::Kind::knob)
        {
            auto attributes = juce::AudioParameterFloatAttributes();
            // A null text function leaves JUCE's default text for that direction.
            if (row.text.knobToText != nullptr)
                attributes = attributes.withStringFromValueFunction (row.text.knobToText);
            if (row.text.knobFromText != nullptr)
                attributes = attributes.withValueFromStringFunction (row.text.knobFromText);
            layout.add (std::make_unique<juce::AudioParameterFloat> (id, row.name, knob, row.defaultValue, attributes));
        }
        else
        {
            auto attributes = juce::AudioParameterBoolAttributes();
            if (row.text.toggleToText != nullptr)
                attributes = attributes.withStringFromValueFunction (row.text.toggleToText);
            if (row.text.toggleFromText != nullptr)
                attributes = attributes.withValueFromStringFunction (row.text.toggleFromText);
            // A switch is on by default when its table default is 0.5 or more, so "tapeIn" at 1.0
            // starts on.
            layout.add (std::make_unique<juce::AudioParameterBool> (id, row.name, row.defaultValue >= 0.5f, attributes));
        }
    }
    return layout;
}

OmbrixProcessor::OmbrixProcessor()
    : juce::AudioProcessor (BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo(), true).withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "OmbrixParams", createParams())
{
    resetRequested = false;
    reseedRequested = false;
    noiseSeed = kelvane::dsp::kDefaultSeed;

    // The fixed cells take their values first, in the fixed table's order, because the wiring loop
    // below may point controls at them.
    for (size_t i = 0; i < fixedCells.size(); ++i)
        fixedCells[i].store (kelvane::kFixed[i].value);

    for (size_t i = 0; i < controls.size(); ++i)
    {
        const char* id = wiring::kWires[i].id;
        // IDs in the parameter table resolve to their raw parameter values and any other ID to a
        // fixed cell. The assertion catches a wire that matches neither.
        controls[i] = kelvane::params::indexOf (id) >= 0 ? apvts.getRawParameterValue (id) : kelvaneFixedPtr (id);
        jassert (controls[i] != nullptr);
    }

    int drawn = 0;
    // Zero is redrawn because usableSeed would replace a zero seed with the default one.
    while (drawn == 0)
        drawn = juce::Random::getSystemRandom().nextInt();
    // The drawn seed is kept in noiseSeed, which getStateInformation saves with the state.
    noiseSeed.store ((uint32_t) drawn);
    dsp.seed = usableSeed ((uint32_t) drawn);
    dsp.reseed();

    // The engine starts from the parameter defaults and the model's fixed values.
    copyControlsToEngine (loadControls());

    applyModelFromState();

    presetManager = std::make_unique<QNPresetManager> (apvts, kelvane::params::roles());
}

OmbrixProcessor::~OmbrixProcessor()
{
    presetManager.reset();
}

std::atomic<float>* OmbrixProcessor::kelvaneFixedPtr (const char* id) noexcept
{
    if (id == nullptr)
        return nullptr;
    for (size_t i = 0; i < fixedCells.size(); ++i)
        if (std::strcmp (kelvane::kFixed[i].id, id) == 0)
            return &fixedCells[i];
    return nullptr;
}

void OmbrixProcessor::applyModelFromState()
{
    kelvane::writeModel (apvts.state);
}

bool OmbrixProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    // The output must be stereo, and the input may be mono or stereo.
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
           && (in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo());
}

void OmbrixProcessor::prepareToPlay (double sampleRate, int)
{
    // The switches are read before prepare, so the engine prepares from the current tape and
    // bypass state.
    dsp.tapeIn = wiring::isOn (controls[kTapeInWire]->load());
    dsp.bypass = wiring::isOn (controls[kBypassWire]->load());

    // Taking the flag here means the next block does not reseed again.
    if (reseedRequested.exchange (false))
        dsp.seed = usableSeed (noiseSeed.load());

    dsp.prepare (sampleRate);
    // A reset requested before this preparation is dropped, since the engine has just been
    // prepared.
    resetRequested = false;
}

void OmbrixProcessor::releaseResources()
{
    dsp.reset();
}

void OmbrixProcessor::reset()
{
    // Only a flag is set. The audio thread calls dsp.reset at the start of its next block, so this
    // caller never touches engine state.
    resetRequested = true;
}

OmbrixProcessor::ControlValues OmbrixProcessor::loadControls() const noexcept
{
    ControlValues values {};
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = controls[i]->load (std::memory_order_relaxed);
    return values;
}

void OmbrixProcessor::copyControlsToEngine (const ControlValues& values) noexcept
{
    for (size_t i = 0; i < values.size(); ++i)
        wiring::kWires[i].toEngine (dsp, values[i]);
}

void OmbrixProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processAudio (buffer);
}

void OmbrixProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    processAudio (buffer);
}

template <typename Sample>
void OmbrixProcessor::processAudio (juce::AudioBuffer<Sample>& buffer)
{
    juce::ScopedNoDenormals noDenormals;

    // A pending reseed is applied before a pending reset.
    if (reseedRequested.exchange (false))
    {
        dsp.seed = usableSeed (noiseSeed.load());
        dsp.reseed();
    }

    if (resetRequested.exchange (false))
        dsp.reset();

    // All controls are read once per block, so a change during the block takes effect in the next
    // one.
    const auto v = loadControls();

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    // With a mono input the host buffer still has two channels. The left one is copied into the
    // right so that both carry the input.
    if (numChannels >= 2 && getTotalNumInputChannels() == 1 && numSamples > 0 && ! buffer.hasBeenCleared())
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);

    dsp.bypass = wiring::isOn (v[kBypassWire]);
    // The engine and control copy are skipped only once the bypass mix has fallen below 0.0001.
    // Until then the block is processed normally.
    if (dsp.bypass && dsp.bypassMixValue() < 0.0001)
    {
        silenceUnreadableSamples (buffer);
        return;
    }

    copyControlsToEngine (v);

    // Auto-gain targets are updated after this block's controls reach the engine, so they follow
    // the current values.
    dsp.updateAutoGainTargets();

    // Missing channels reach the engine as null pointers.
    Sample* left = numChannels > 0 ? buffer.getWritePointer (0) : nullptr;
    Sample* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;
    dsp.processBlock (left, right, numSamples);
}

void OmbrixProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    passThroughBypassed (buffer);
}

void OmbrixProcessor::processBlockBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    passThroughBypassed (buffer);
}

template <typename Sample>
void OmbrixProcessor::passThroughBypassed (juce::AudioBuffer<Sample>& buffer)
{
    const int numSamples = buffer.getNumSamples();
    if (buffer.getNumChannels() >= 2 && getTotalNumInputChannels() == 1 && numSamples > 0 && ! buffer.hasBeenCleared())
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);
    silenceUnreadableSamples (buffer);
    // The engine is told that the host skipped this block.
    dsp.skippedByHost();
}
