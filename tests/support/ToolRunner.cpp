/*
 * Runs a command as a child process with standard output and error captured together, and gives
 * tests a temporary folder that exists only as long as its object.
 */
#include "support/ToolRunner.h"

namespace kelvane::test
{
ToolResult runTool (const juce::StringArray& commandLine, int timeoutMs)
{
    juce::ChildProcess process;
    ToolResult result;
    if (! process.start (commandLine, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return result;
    // Output is read before the wait.
    result.output = process.readAllProcessOutput();
    if (process.waitForProcessToFinish (timeoutMs))
        result.exitCode = (int) process.getExitCode();
    else
        process.kill();
    return result;
}

ScratchFolder::ScratchFolder()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getNonexistentChildFile ("kelvane-scratch", "", false))
{
    folder.createDirectory();
}

ScratchFolder::~ScratchFolder()
{
    // Removes everything written inside the folder.
    folder.deleteRecursively();
}
} // namespace kelvane::test
