#include "plugin/PluginProcessor.h"

// The entry point JUCE's plug-in wrappers call to create an instance.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OmbrixProcessor();
}
