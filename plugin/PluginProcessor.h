#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include "dsp/OmbrixDSP.h"
#include "plugin/EngineWiring.h"
#include "state/ModelFixed.h"
#include <array>
#include <atomic>
#include <memory>

class QNPresetManager;

// The host-facing processor: the parameters of the table, the model's fixed values, the audio
// callback that feeds the engine once per block through the wires of plugin/EngineWiring.h, and
// the state chunk entry points.
class OmbrixProcessor : public juce::AudioProcessor
{
public:
    OmbrixProcessor();
    ~OmbrixProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParams();

    // Audio lifecycle.
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void reset() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    // Hosts that mix in double precision hand their buffers straight to the engine, which
    // computes in double anyway.
    bool supportsDoublePrecisionProcessing() const override { return true; }
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    double getTailLengthSeconds() const override { return 0.3; }

    // Identity and fixed answers.
    const juce::String getName() const override { return "QN Kelvane"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    bool hasEditor() const override { return true; }
    // Defined with the editor (editor/EditorFactory.cpp), so that this folder never includes it.
    juce::AudioProcessorEditor* createEditor() override;

    // One program, named so that hosts and validators never see a blank entry.
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    // Host state chunk.
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    // The same restore, saying whether the chunk was accepted. A chunk that is malformed, or whose
    // state could not be saved again whole (its preset name or its tree too large for the readers
    // once written), is refused and changes nothing.
    bool restoreState (const void* data, int sizeInBytes);

    // The fixed-value cell of a fixed id; null for any other id.
    std::atomic<float>* kelvaneFixedPtr (const char* id) noexcept;
    // Writes the model (fixed PARAM children, "stateVersion", "model") into the live tree.
    void applyModelFromState();

    std::atomic<float> editorScale { 0.45f };
    juce::AudioProcessorValueTreeState apvts;
    OmbrixDSP dsp;
    std::unique_ptr<QNPresetManager> presetManager;
    std::atomic<bool> resetRequested { false };
    std::atomic<uint32_t> noiseSeed { kelvane::dsp::kDefaultSeed };
    std::atomic<bool> reseedRequested { false };

private:
    using ControlValues = std::array<float, kelvane::wiring::kCount>;

    template <typename Sample>
    void processAudio (juce::AudioBuffer<Sample>&);
    template <typename Sample>
    void passThroughBypassed (juce::AudioBuffer<Sample>&);
    ControlValues loadControls() const noexcept;
    void copyControlsToEngine (const ControlValues& values) noexcept;
    static uint32_t usableSeed (uint32_t seed) noexcept { return seed == 0 ? kelvane::dsp::kDefaultSeed : seed; }

    // The cell of each wire's value (a parameter's raw value or a fixed-value cell), in wire order.
    std::array<std::atomic<float>*, kelvane::wiring::kCount> controls {};
    std::array<std::atomic<float>, kelvane::kNumFixed> fixedCells {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OmbrixProcessor)
};
