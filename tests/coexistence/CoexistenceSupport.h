#pragma once
#include <juce_core/juce_core.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

// Pieces shared by the tests that put several copies of the plug-in into one process.
namespace kelvane::coexistence
{
// Whether a file is mapped into this process, from the kernel's own list of mappings: a module
// that its loader really unloaded no longer appears there.
inline bool isMapped (const juce::File& file)
{
    std::ifstream maps ("/proc/self/maps");
    const auto path = file.getFullPathName().toStdString();
    for (std::string line; std::getline (maps, line);)
        if (line.size() >= path.size() && line.compare (line.size() - path.size(), path.size(), path) == 0)
            return true;
    return false;
}

// The shared object inside a VST3 bundle (Contents/<machine>-linux/<name>.so).
inline juce::File sharedObjectOf (const juce::File& bundle)
{
    for (const auto& dir : bundle.getChildFile ("Contents").findChildFiles (juce::File::findDirectories, false, "*-linux"))
        for (const auto& so : dir.findChildFiles (juce::File::findFiles, false, "*.so"))
            return so;
    return {};
}

// Ends the process with a message when a stretch of work (a teardown) takes longer than its
// limit, so a hang fails the test at once instead of holding the whole run until it times out.
class Watchdog
{
public:
    Watchdog (const char* what, std::chrono::seconds limit)
        : thread ([this, what, limit] {
              std::unique_lock lock (mutex);
              if (! finished.wait_for (lock, limit, [this] { return done; }))
              {
                  std::fprintf (stderr, "watchdog: %s took longer than %d s\n", what, (int) limit.count());
                  std::fflush (stderr);
                  std::_Exit (3);
              }
          })
    {
    }

    ~Watchdog()
    {
        {
            std::lock_guard lock (mutex);
            done = true;
        }
        finished.notify_all();
        thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread thread;
};

// A copy of a bundle folder under another path, which the loader maps as an object of its own
// (as it would another plug-in built on the same framework); removed with this object.
class BundleCopy
{
public:
    explicit BundleCopy (const juce::File& bundle)
    {
        folder = juce::File::createTempFile ("kelvane-copy");
        folder.createDirectory();
        copy = folder.getChildFile (bundle.getFileName());
        ok = bundle.copyDirectoryTo (copy);
    }
    ~BundleCopy() { folder.deleteRecursively(); }

    bool isValid() const { return ok; }
    const juce::File& bundle() const { return copy; }

private:
    juce::File folder, copy;
    bool ok = false;
};
} // namespace kelvane::coexistence
