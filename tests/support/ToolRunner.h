#pragma once
#include <juce_core/juce_core.h>

// Runs a command-line tool of the project and captures its exit code and output.
namespace kelvane::test
{
struct ToolResult
{
    int exitCode = -1;
    juce::String output;   // standard output and standard error together
};

ToolResult runTool (const juce::StringArray& commandLine, int timeoutMs = 120000);

// A temporary folder removed when the object goes away.
struct ScratchFolder
{
    ScratchFolder();
    ~ScratchFolder();
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    juce::File folder;
};
} // namespace kelvane::test
