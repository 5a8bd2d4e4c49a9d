#pragma once
#include "plugin/ParameterTable.h"
#include "plugin/PluginProcessor.h"
#include "presets/QNPresetManager.h"
#include <juce_events/juce_events.h>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

// Shared pieces of the fuzz targets: JUCE set up once per process, a processor whose preset
// manager reads an empty folder, and the invariant every accepted input must leave behind.
namespace kelvane::fuzz
{
// Process-lifetime objects are never destroyed: the order of static destruction at exit would
// otherwise shut JUCE down before the processors that use it.
inline void initialiseOnce()
{
    static auto* juce = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juce);
}

// A folder of this process, created on first use: in shared memory where the system has it (each
// input is written to a file, and a disk would flush every one), else under the temporary folder.
// JUCE must not run while statics are destroyed, so the folder stays behind at exit; the next
// run removes the folders of processes that have ended.
inline const juce::File& scratchFolder()
{
    static const juce::File folder = [] {
        const juce::File shared ("/dev/shm");
        const auto parent = shared.isDirectory() && shared.hasWriteAccess()
                                ? shared
                                : juce::File::getSpecialLocation (juce::File::tempDirectory);
        for (const auto& old : parent.findChildFiles (juce::File::findDirectories, false, "kelvane-fuzz-*"))
        {
            const auto pid = old.getFileName().fromLastOccurrenceOf ("-", false, false).getIntValue();
            if (pid > 0 && ::kill (pid, 0) != 0 && errno == ESRCH)
                old.deleteRecursively();
        }
        auto f = parent.getChildFile ("kelvane-fuzz-" + juce::String ((int) ::getpid()));
        f.createDirectory();
        return f;
    }();
    return folder;
}

inline OmbrixProcessor* makeProcessor()
{
    auto* p = new OmbrixProcessor();
    p->presetManager.reset();
    p->presetManager = std::make_unique<QNPresetManager> (p->apvts, kelvane::params::roles(), scratchFolder().getChildFile ("no-presets"));
    return p;
}

[[noreturn]] inline void fail (const char* what)
{
    std::fprintf (stderr, "invariant broken: %s\n", what);
    std::abort();
}

// Every parameter holds a finite value on its 0 … 1 scale and every switch is exactly 0 or 1.
inline void checkParameters (OmbrixProcessor& p)
{
    for (auto* parameter : p.getParameters())
    {
        const float v = parameter->getValue();
        if (! std::isfinite (v) || v < 0.0f || v > 1.0f)
            fail ("parameter value outside 0...1");
    }
    for (const auto& row : kelvane::params::table())
    {
        if (! row.snapsOnLoad)
            continue;
        const float raw = p.apvts.getRawParameterValue (row.id)->load();
        if (raw != 0.0f && raw != 1.0f)
            fail ("switch not realigned");
    }
    const float scale = p.editorScale.load();
    if (! (scale >= 0.3375f && scale <= 0.6f))
        fail ("editor scale outside its range");
}
} // namespace kelvane::fuzz
