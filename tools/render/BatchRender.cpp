#include "tools/render/BatchRender.h"
#include "tools/render/AudioFileReading.h"
#include "tools/render/AudioFileWriting.h"
#include "tools/render/BatchReport.h"
#include "tools/render/Render.h"
#include <condition_variable>
#include <iostream>
#include <list>
#include <mutex>
#include <thread>
#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{
// Two names for one file: the same path, or (where the system tells) the same file on disk.
bool sameFile (const juce::File& a, const juce::File& b)
{
    if (a == b)
        return true;
#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    struct stat sa
    {
    }, sb {};
    return ::stat (a.getFullPathName().toRawUTF8(), &sa) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &sb) == 0
           && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
#else
    return false;
#endif
}

bool stderrIsTerminal()
{
#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    return ::isatty (STDERR_FILENO) != 0;
#else
    return false;
#endif
}

struct Job
{
    juce::File input, output;
    OutputFormat format;
    AudioFileInfo info;
    juce::int64 totalSamples = 0;

    // Shared with the worker thread.
    RenderProcessor renderer;
    std::atomic<juce::int64> samplesDone { 0 };
    juce::String error;
    std::thread thread;
    bool finished = false; // guarded by the runner's mutex
};

// What the main thread and the workers share.
struct Runner
{
    std::mutex mutex;
    std::condition_variable finishedOne;
};

void renderJob (Job& job, const RenderOptions& options, Runner& runner)
{
    juce::AudioBuffer<float> input, output;
    const auto info = readAudioFile (job.input, input);
    job.error = info.error;
    if (job.error.isEmpty())
    {
        OutputStats stats;
        job.error = renderAudio (job.renderer, options, job.input, input, info.sampleRate, &output, stats, &job.samplesDone);
    }
    if (job.error.isEmpty())
        job.error = writeAudioFile (job.output, output, info.sampleRate, job.format, options.overwrite);

    const std::lock_guard<std::mutex> lock (runner.mutex);
    job.finished = true;
    runner.finishedOne.notify_all();
}

// Output paths, formats and depths for every input; an empty string, or why the batch cannot start.
juce::String plan (const RenderOptions& options, std::list<Job>& jobs)
{
    for (const auto& input : options.inputs)
    {
        auto& job = jobs.emplace_back();
        job.input = input;
        job.output = batchOutputFor (options, input);
        const auto kind = options.batchFormat ? options.batchFormat : kindForExtension (input.getFileExtension());
        if (! kind)
            return "cannot tell the output format for " + input.getFullPathName() + " from its extension; give --format";
        job.format = { *kind, options.depth.value_or (defaultDepth (*kind)), options.seed };
        if (! kindHoldsDepth (*kind, job.format.depth))
            return kindName (*kind) + " holds integer samples only (" + job.output.getFullPathName() + "): use --bits 16 or 24 or another --format";
    }
    for (const auto& job : jobs)
    {
        for (const auto& input : options.inputs)
            if (sameFile (job.output, input))
                return "output " + job.output.getFullPathName() + " would replace the input " + input.getFullPathName();
        for (const auto& other : jobs)
            if (&other != &job && other.output == job.output)
                return job.input.getFullPathName() + " and " + other.input.getFullPathName() + " would both write "
                       + job.output.getFullPathName();
    }
    if (options.outputDirectory.existsAsFile())
        return "output folder is a file: " + options.outputDirectory.getFullPathName();
    if (! options.outputDirectory.createDirectory())
        return "cannot create the output folder " + options.outputDirectory.getFullPathName();
    return {};
}
} // namespace

juce::File batchOutputFor (const RenderOptions& options, const juce::File& input)
{
    const auto extension = options.batchFormat ? extensionFor (*options.batchFormat) : input.getFileExtension();
    return options.outputDirectory.getChildFile (input.getFileNameWithoutExtension() + extension);
}

int runBatch (const RenderOptions& options)
{
    // Settings that fail for one file fail for all (an unknown preset): say so once.
    {
        juce::MemoryBlock chunk;
        juce::String error;
        if (! buildStateChunk (options, chunk, error))
        {
            std::cerr << "kelvane-render: " << error << std::endl;
            return 1;
        }
    }

    std::list<Job> jobs; // stable addresses: workers hold references
    if (auto refusal = plan (options, jobs); refusal.isNotEmpty())
    {
        std::cerr << "kelvane-render: " << refusal << std::endl;
        return 2;
    }

    BatchReport report (stderrIsTerminal(), (int) jobs.size());
    int failures = 0, filesDone = 0;

    // Headers first: bad inputs and kept outputs are reported before any rendering, and the
    // total length gives the remaining-time estimate.
    std::vector<Job*> pending;
    juce::int64 totalSamples = 0, finishedSamples = 0;
    for (auto& job : jobs)
    {
        job.info = probeAudioFile (job.input);
        auto error = job.info.error;
        if (error.isEmpty() && ! options.overwrite && job.output.exists())
            error = job.output.getFullPathName() + " exists (--overwrite replaces it)";
        if (error.isNotEmpty())
        {
            report.failed (error);
            ++failures, ++filesDone;
            continue;
        }
        job.totalSamples = std::max<juce::int64> (1, renderLength (options, job.info.length, job.info.sampleRate));
        totalSamples += job.totalSamples;
        pending.push_back (&job);
    }

    const int jobLimit = options.jobs > 0 ? options.jobs : std::max (1, juce::SystemStats::getNumCpus());
    const auto started = juce::Time::getMillisecondCounterHiRes();
    Runner runner;
    std::vector<Job*> running; // in the order they started
    size_t next = 0;

    while (next < pending.size() || ! running.empty())
    {
        // Processors are created (and destroyed) here on the main thread, as a host does.
        while ((int) running.size() < jobLimit && next < pending.size())
        {
            auto& job = *pending[next++];
            if (auto error = createRenderProcessor (options, job.info.sampleRate, job.renderer); error.isNotEmpty())
            {
                report.failed (error);
                ++failures, ++filesDone;
                finishedSamples += job.totalSamples;
                continue;
            }
            job.thread = std::thread ([&job, &options, &runner] { renderJob (job, options, runner); });
            running.push_back (&job);
        }

        std::vector<Job*> done;
        {
            std::unique_lock<std::mutex> lock (runner.mutex);
            runner.finishedOne.wait_for (lock, std::chrono::milliseconds (200), [&] {
                return std::any_of (running.begin(), running.end(), [] (Job* j) { return j->finished; });
            });
            for (auto it = running.begin(); it != running.end();)
                if ((*it)->finished)
                    done.push_back (*it), it = running.erase (it);
                else
                    ++it;
        }
        for (auto* job : done)
        {
            job->thread.join();
            job->renderer = {};
            ++filesDone;
            finishedSamples += job->totalSamples;
            if (job->error.isEmpty())
                report.rendered (job->output);
            else
            {
                report.failed (job->error);
                ++failures;
            }
        }

        BatchReport::Progress progress;
        progress.filesDone = filesDone;
        auto inFlight = finishedSamples;
        for (auto* job : running)
            inFlight += std::min (job->totalSamples, job->samplesDone.load (std::memory_order_relaxed));
        if (! running.empty())
        {
            progress.currentFile = running.front()->input.getFileName();
            progress.currentFraction = (double) running.front()->samplesDone.load (std::memory_order_relaxed)
                                       / (double) running.front()->totalSamples;
        }
        progress.overallFraction = totalSamples > 0 ? (double) inFlight / (double) totalSamples : 1.0;
        progress.elapsedSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        if (! running.empty() || next < pending.size())
            report.update (progress);
    }

    report.finish (failures);
    return failures > 0 ? 1 : 0;
}
