/*
 * Writes the batch form's progress and messages to stderr. On a terminal, update redraws one line
 * in place with a carriage return and an erase-to-end-of-line sequence, and lineShown records that
 * such a line is on screen. failed, note and finish erase that line first, so their messages start
 * at column 0 and the next update draws below them. Elsewhere, update does nothing and rendered
 * prints one line per finished file.
 */
#include "tools/render/BatchReport.h"
#include <cmath>
#include <iostream>

BatchReport::BatchReport (bool isTerminal, int files) : terminal (isTerminal), fileCount (files) {}

juce::String BatchReport::clockTime (double seconds)
{
    // Negative times clamp to zero and fractions round to the nearest second: 75.4 gives "1:15",
    // and 3725 gives h=1, m=2, s=5, so "1:02:05".
    const auto total = (juce::int64) std::llround (std::max (0.0, seconds));
    const auto h = total / 3600, m = (total / 60) % 60, s = total % 60;
    const auto two = [] (juce::int64 v) { return juce::String (v).paddedLeft ('0', 2); };
    return h > 0 ? juce::String (h) + ":" + two (m) + ":" + two (s) : juce::String (m) + ":" + two (s);
}

juce::String BatchReport::progressLine (const Progress& p, int files)
{
    auto line = "[" + juce::String (p.filesDone) + "/" + juce::String (files) + "]";
    if (p.currentFile.isNotEmpty())
        line << " " << p.currentFile << " " << juce::String ((int) std::floor (100.0 * p.currentFraction)) << "%";
    line << "  elapsed " << clockTime (p.elapsedSeconds);
    // An estimate from a sliver of the work would jump about; wait for a little of it.
    if (p.overallFraction >= 0.01 && p.elapsedSeconds >= 1.0)
        line << "  remaining " << clockTime (p.elapsedSeconds * (1.0 - p.overallFraction) / p.overallFraction);
    return line;
}

void BatchReport::clearLine()
{
    if (lineShown)
        std::cerr << "\r\x1b[K";
    lineShown = false;
}

void BatchReport::rendered (const std::filesystem::path& output)
{
    // On a terminal the progress line's file count stands in for these lines.
    if (! terminal)
        std::cerr << "rendered " << output.string() << std::endl;
}

void BatchReport::failed (const std::string& error)
{
    clearLine();
    std::cerr << "kelvane-render: " << error << std::endl;
}

void BatchReport::note (const std::string& text)
{
    clearLine();
    std::cerr << "kelvane-render: " << text << std::endl;
}

void BatchReport::update (const Progress& progress)
{
    if (! terminal)
        return;
    // No newline is written, so the next update or clearLine overwrites this same line.
    std::cerr << "\r\x1b[K" << progressLine (progress, fileCount) << std::flush;
    lineShown = true;
}

void BatchReport::finish (int failures)
{
    clearLine();
    if (failures > 0)
        std::cerr << "kelvane-render: " << failures << " of " << fileCount << " files failed" << std::endl;
}
