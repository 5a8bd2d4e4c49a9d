#include "tools/render/BatchRender.h"
#include "tools/render/PartialFiles.h"
#include "tools/render/Render.h"
#include <juce_events/juce_events.h>
#include <iostream>

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    partial_files::removeOnInterrupt();

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.contains ("--version"))
    {
        std::cout << "kelvane-render " << JucePlugin_VersionString << std::endl;
        return 0;
    }
    if (args.isEmpty() || args.contains ("--help") || args.contains ("-h"))
    {
        std::cout << renderUsage() << std::endl;
        return args.isEmpty() ? 2 : 0;
    }

    const auto parsed = parseRenderOptions (args);
    if (! parsed.options)
    {
        std::cerr << "kelvane-render: " << parsed.error << std::endl;
        return 2;
    }

    const auto& options = *parsed.options;
    if (options.batch)
        return runBatch (options);

    const auto error = options.makeDemo ? writeDemoClip (options) : renderFile (options);
    if (error.isNotEmpty())
    {
        std::cerr << "kelvane-render: " << error << std::endl;
        return 1;
    }
    return 0;
}
