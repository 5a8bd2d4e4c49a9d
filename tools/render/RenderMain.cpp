#include "tools/render/BatchRender.h"
#include "tools/render/PartialFiles.h"
#include "tools/render/Render.h"
#include <juce_events/juce_events.h>
#include <iostream>

namespace
{
int run (const std::vector<std::string>& args)
{
    juce::ScopedJuceInitialiser_GUI juce;

    const auto has = [&args] (const char* option) { return std::find (args.begin(), args.end(), option) != args.end(); };
    if (has ("--version"))
    {
        std::cout << "kelvane-render " << JucePlugin_VersionString << std::endl;
        return reportingFailed() ? 1 : 0;
    }
    if (args.empty() || has ("--help") || has ("-h"))
    {
        std::cout << renderUsage() << "\n\nParameter IDs: " << processorParameterIds().joinIntoString (", ") << std::endl;
        return args.empty() ? 2 : reportingFailed() ? 1
                                                    : 0;
    }

    const auto parsed = parseRenderOptions (args);
    if (! parsed.options)
    {
        std::cerr << "kelvane-render: " << parsed.error << std::endl;
        return 2;
    }
    const auto& options = *parsed.options;
    if (options.listPresets)
    {
        for (const auto& name : processorPresetNames())
            std::cout << name << "\n";
        std::cout << std::flush;
        return reportingFailed() ? 1 : 0;
    }
    if (auto error = checkProcessorNames (options); ! error.empty())
    {
        std::cerr << "kelvane-render: " << error << std::endl;
        return 2;
    }

    if (options.batch)
        return runBatch (options);

    const auto error = options.makeDemo ? writeDemoClip (options) : renderFile (options);
    if (! error.empty())
    {
        std::cerr << "kelvane-render: " << error << std::endl;
        return 1;
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // A signal that would end the tool first removes the temporary files; a closed pipe or a
    // file size limit instead makes the write fail, which ends the run as below.
    partial_files::removeOnSignals();
    // Any failure ends as one line and status 1; the temporary files are removed as the render's
    // objects unwind.
    try
    {
        return run (std::vector<std::string> (argv + 1, argv + argc));
    }
    catch (const std::bad_alloc&)
    {
        std::cerr << "kelvane-render: out of memory" << std::endl;
    }
    catch (const std::exception& e)
    {
        std::cerr << "kelvane-render: " << e.what() << std::endl;
    }
    return 1;
}
