/*
 * Renders every input file of a batch into an output folder, several at a time. `plan` fills a
 * list of jobs and refuses the batch if a format or depth cannot be chosen, an output would
 * replace an input or another output, or the folder is unusable. `runBatch` then probes each
 * input, reports those that cannot render, and starts up to the job limit at once: each job's
 * files and processor are opened on the main thread, then a worker thread runs `renderJob`. The
 * main loop serves JUCE messages, joins workers whose `finished` flag is set, and reports results
 * and progress. A shared `stop` flag, set once reporting fails, makes workers abandon their files
 * and blocks new starts.
 */
#include "tools/render/BatchRender.h"
#include "tools/render/AudioFileReading.h"
#include "tools/render/AudioFileWriting.h"
#include "tools/render/BatchReport.h"
#include "tools/render/Render.h"
#include <juce_events/juce_events.h>
#include <iostream>
#include <list>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
// Two names for one file: the same path, or the same file on disk.
bool sameFile (const std::filesystem::path& a, const std::filesystem::path& b)
{
    // Equal paths match without touching the disk, so an output that does not exist yet still
    // matches itself; otherwise both must exist and share device and inode, so a hard link or
    // another spelling of the path also matches.
    if (a == b)
        return true;
    struct stat sa
    {
    }, sb {};
    return ::stat (a.c_str(), &sa) == 0 && ::stat (b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool nameTaken (const std::filesystem::path& path)
{
    struct stat status
    {
    };
    // `lstat` rather than `stat`, so a symbolic link at the output path counts as taken even when
    // its target is missing.
    return ::lstat (path.c_str(), &status) == 0;
}

struct Job
{
    std::filesystem::path input, output;
    OutputFormat format;
    std::unique_ptr<AudioInput> reader;
    std::unique_ptr<AudioOutput> writer;
    int64_t totalSamples = 0;
    bool lengthIsExact = true; // else totalSamples is an estimate

    // Shared with the worker thread.
    RenderProcessor renderer;
    // Written by the worker and read by the main loop with relaxed loads, only for progress.
    std::atomic<int64_t> samplesDone { 0 };
    std::string error;
    std::vector<std::string> notes;
    std::thread thread;
    // Set last in `renderJob`, after the reader and writer are released, so a job seen as finished
    // holds no open files.
    std::atomic<bool> finished { false };
};

void renderJob (Job& job, const RenderOptions& options, const std::atomic<bool>& stop)
{
    // Any failure, running out of memory included, ends as this file's one-line error; the
    // writer's temporary file goes with it.
    try
    {
        OutputStats stats;
        job.error = renderStream (job.renderer, options, *job.reader, job.writer.get(), stats, &job.samplesDone, {}, &stop);
        // The writer is finished only after a clean render; its error, if any, becomes the job's
        // error.
        if (job.error.empty())
            job.error = job.writer->finish();
        if (auto note = nonFiniteInputNote (stats, job.input); ! note.empty())
            job.notes.push_back (note);
        for (auto& note : job.writer->sampleNotes())
            job.notes.push_back (note);
    }
    catch (const std::bad_alloc&)
    {
        job.error = "out of memory rendering " + job.input.string();
    }
    catch (const std::exception& e)
    {
        job.error = "failed rendering " + job.input.string() + ": " + e.what();
    }
    // Released on the worker before `finished` is set, so closing the files, and removing an
    // unfinished temporary file, is done before the main thread reports the job.
    job.writer.reset();
    job.reader.reset();
    job.finished = true;
}

// Output paths, formats and depths for every input; an empty string, or why the batch cannot start.
std::string plan (const RenderOptions& options, std::list<Job>& jobs)
{
    for (const auto& input : options.inputs)
    {
        auto& job = jobs.emplace_back();
        job.input = input;
        job.output = batchOutputFor (options, input);
        // A batch `--format` wins; otherwise the input's own extension picks the kind, so an input
        // `.flac` renders to FLAC.
        const auto kind = options.batchFormat ? options.batchFormat : kindForExtension (input.extension().string());
        if (! kind)
            return "cannot tell the output format for " + input.string() + " from its extension; give --format";
        job.format = options.formatFor (*kind);
        // A requested depth is checked only for lossless kinds.
        if (options.depth && ! isLossy (*kind))
            if (auto refusal = depthRefusal (*kind, *options.depth); ! refusal.empty())
                return refusal + " (" + job.output.string() + "), or give another --format";
    }
    // Checked only once every output is known: each output against every input by `sameFile`, and
    // against every other job's output by plain path comparison.
    for (const auto& job : jobs)
    {
        for (const auto& input : options.inputs)
            if (sameFile (job.output, input))
                return "output " + job.output.string() + " would replace the input " + input.string();
        for (const auto& other : jobs)
            if (&other != &job && other.output == job.output)
                return job.input.string() + " and " + other.input.string() + " would both write " + job.output.string();
    }
    struct stat status
    {
    };
    // A folder that does not exist fails `stat` and is left to `create_directories`.
    if (::stat (options.outputDirectory.c_str(), &status) == 0 && ! S_ISDIR (status.st_mode))
        return "output folder is a file: " + options.outputDirectory.string();
    std::error_code error;
    std::filesystem::create_directories (options.outputDirectory, error);
    if (error)
        return "cannot create the output folder " + options.outputDirectory.string() + ": " + systemReason (error.value());
    return {};
}
} // namespace

std::filesystem::path batchOutputFor (const RenderOptions& options, const std::filesystem::path& input)
{
    auto name = input.filename();
    // Without a batch format the input's file name is kept whole, so `in/a.wav` becomes `<output
    // folder>/a.wav`.
    if (options.batchFormat)
        name.replace_extension (extensionFor (*options.batchFormat));
    return options.outputDirectory / name;
}

int runBatch (const RenderOptions& options)
{
    std::list<Job> jobs; // stable addresses: workers hold references
    if (auto refusal = plan (options, jobs); ! refusal.empty())
    {
        std::cerr << "kelvane-render: " << refusal << std::endl;
        // Exit status 2 means the batch was refused before any file was touched; 1 is left for
        // failed files.
        return 2;
    }

    // Whether stderr is a terminal is passed to the report.
    BatchReport report (::isatty (STDERR_FILENO) != 0, (int) jobs.size());
    int failures = 0, filesDone = 0;

    // Headers first: bad inputs and kept outputs are reported before any rendering, and the
    // total length gives the remaining-time estimate.
    std::vector<Job*> pending;
    int64_t totalSamples = 0, finishedSamples = 0;
    for (auto& job : jobs)
    {
        const auto info = probeAudioFile (job.input);
        auto error = info.error;
        if (error.empty())
            if (auto refusal = durationRefusal (options, info.sampleRate); ! refusal.empty())
                error = refusal + ": " + job.input.string();
        if (error.empty() && ! options.overwrite && nameTaken (job.output))
            error = job.output.string() + " exists (--overwrite replaces it)";
        if (! error.empty())
        {
            report.failed (error);
            ++failures, ++filesDone;
            continue;
        }
        // Clamped to at least 1 sample, so every pending job adds to the total used for the
        // overall fraction.
        job.totalSamples = std::max<int64_t> (1, renderLength (options, info.length, info.sampleRate));
        job.lengthIsExact = renderLengthIsExact (options, info.lengthIsExact);
        totalSamples += job.totalSamples;
        pending.push_back (&job);
    }

    // A job count of zero or less means one job per CPU, and never fewer than one.
    const int jobLimit = options.jobs > 0 ? options.jobs : std::max (1, juce::SystemStats::getNumCpus());
    const auto started = juce::Time::getMillisecondCounterHiRes();
    std::vector<Job*> running; // in the order they started
    size_t next = 0;

    // Opens a job's files and prepares its processor here on the main thread, as a host does;
    // an empty string, or why this file cannot render.
    auto start = [&options] (Job& job) -> std::string {
        std::string error;
        job.reader = AudioInput::open (job.input, error);
        if (job.reader == nullptr)
            return error;
        AudioOutput::Setup setup;
        setup.target = job.output;
        setup.format = job.format;
        setup.channels = 2;
        setup.sampleRate = job.reader->sampleRate();
        setup.frames = renderLength (options, job.reader->frames(), job.reader->sampleRate());
        setup.lengthIsEstimate = ! renderLengthIsExact (options, job.reader->lengthIsExact());
        setup.metadata = job.reader->metadata();
        setup.replaceExisting = options.overwrite;
        job.writer = AudioOutput::open (setup, error);
        if (job.writer == nullptr)
            return error;
        if (! job.writer->metadataNote().empty())
            job.notes.push_back (job.writer->metadataNote());
        return createRenderProcessor (options, job.reader->channels(), job.reader->sampleRate(), job.renderer);
    };

    // Once a report cannot be written (a closed pipe), the files in flight are abandoned, their
    // temporary files removed, and no more are started.
    std::atomic<bool> stop { false };
    // Runs until every pending job has been started and joined, or until `stop` is set and no job
    // is still running.
    while (next < pending.size() || ! running.empty())
    {
        if (reportingFailed())
            stop = true;
        if (stop && running.empty())
            break;
        while (! stop && (int) running.size() < jobLimit && next < pending.size())
        {
            auto& job = *pending[next++];
            std::string error;
            try
            {
                error = start (job);
            }
            catch (const std::bad_alloc&)
            {
                error = "out of memory opening " + job.input.string();
            }
            if (! error.empty())
            {
                // A failed start leaves no half-open files or processor, and its samples count as
                // finished so the overall fraction can still reach 1.
                job.writer.reset();
                job.reader.reset();
                job.renderer = {};
                report.failed (error);
                ++failures, ++filesDone;
                finishedSamples += job.totalSamples;
                continue;
            }
            for (const auto& note : job.notes)
                report.note (note);
            job.notes.clear();
            // The worker holds `job` by reference; the `std::list` keeps it at one address while
            // `running` and `pending` point to it.
            job.thread = std::thread ([&job, &options, &stop] { renderJob (job, options, stop); });
            running.push_back (&job);
        }

        // The main thread is the message thread: a hosted plug-in's worker may wait on it (for
        // its parameters and state), so it keeps serving messages while the files render.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

        std::vector<Job*> done;
        // Only jobs whose flag is set are taken out, so each `join` below returns at once.
        for (auto it = running.begin(); it != running.end();)
            if ((*it)->finished.load())
                done.push_back (*it), it = running.erase (it);
            else
                ++it;
        for (auto* job : done)
        {
            job->thread.join();
            // The processor is released on the main thread, the thread that created it in `start`.
            job->renderer = {};
            ++filesDone;
            finishedSamples += job->totalSamples;
            for (const auto& note : job->notes)
                report.note (note);
            if (job->error.empty())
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
            // The file shown as current is the oldest one still running.
            progress.currentFile = juce::String::fromUTF8 (running.front()->input.filename().c_str());
            progress.currentFraction = renderFraction (running.front()->samplesDone.load (std::memory_order_relaxed), running.front()->totalSamples,
                                                       running.front()->lengthIsExact);
        }
        progress.overallFraction = totalSamples > 0 ? (double) inFlight / (double) totalSamples : 1.0;
        progress.elapsedSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        // No progress line after the last file is done; `finish` reports from there.
        if (! running.empty() || next < pending.size())
            report.update (progress);
    }

    // A stopped batch exits with status 1 and skips the summary, since the report can no longer be
    // written.
    if (stop)
        return 1;
    report.finish (failures);
    // Also nonzero when reporting failed after the last file, even if every file rendered.
    return failures > 0 || reportingFailed() ? 1 : 0;
}
