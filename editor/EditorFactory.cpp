// The processor's editor, created where the editor lives: the processor's folder sits below this
// one and never includes it.
#include "editor/PluginEditor.h"
#include "plugin/PluginProcessor.h"

juce::AudioProcessorEditor* OmbrixProcessor::createEditor()
{
    return new OmbrixEditor (*this);
}
