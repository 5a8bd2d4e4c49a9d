#pragma once
#include <juce_core/juce_core.h>
#include <filesystem>
#include <string>

// How the batch form tells the user what happens, on stderr. On a terminal one progress line is
// redrawn in place (files done, the current file's percentage, elapsed and remaining time), with
// errors printed above it; elsewhere (a log, a pipe) each finished file gets one line.
class BatchReport
{
public:
    BatchReport (bool terminal, int fileCount);

    struct Progress
    {
        int filesDone = 0;
        juce::String currentFile;     // the longest-running file in flight, empty when none
        double currentFraction = 0.0; // of that file
        double overallFraction = 0.0; // of all samples to render
        double elapsedSeconds = 0.0;
    };

    void rendered (const std::filesystem::path& output);
    void failed (const std::string& error);
    // A line about a file that did render (non-finite input replaced).
    void note (const std::string& text);
    void update (const Progress& progress);
    // Clears the progress line and prints a summary when something failed.
    void finish (int failures);

    // "[3/10] song.wav 45%  elapsed 0:12  remaining 0:30" (remaining once it can be estimated).
    static juce::String progressLine (const Progress& progress, int fileCount);
    static juce::String clockTime (double seconds);

private:
    void clearLine();

    bool terminal;
    int fileCount;
    bool lineShown = false;
};
