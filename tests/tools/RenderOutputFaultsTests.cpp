#include "support/ToolRunner.h"
#include "tools/RenderTestFiles.h"
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace kelvane::test;

extern char** environ;

// What can go wrong on the way out: a full disk, a signal or a closed pipe mid-render, samples an
// encoder cannot take, a rate an encoder cannot take. Each ends as a one-line error (or the
// signal's own end) and leaves neither a half-written output nor a hidden temporary file.
namespace
{
const juce::String renderTool = KELVANE_TEST_RENDER_TOOL;
const juce::String bundle = KELVANE_TEST_VST3_BUNDLE;

ToolResult shell (const juce::String& script) { return runTool ({ "/bin/sh", "-c", script }, 300000); }

juce::String quoted (const juce::String& text) { return "'" + text.replace ("'", "'\\''") + "'"; }

juce::StringArray hiddenFilesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, ".*"))
        names.add (file.getFileName());
    return names;
}

// A child process with its standard output and error on the given descriptors and every signal
// at its default action (as a shell starts it), whatever this process does with them; without
// core dumps, which the signals below would write.
pid_t spawn (const juce::StringArray& toolArgs, int outFd, int errFd)
{
    juce::StringArray args { "/bin/sh", "-c", "ulimit -c 0; exec \"$0\" \"$@\"" };
    args.addArray (toolArgs);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, outFd, 1);
    posix_spawn_file_actions_adddup2 (&actions, errFd, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t all, none;
    sigfillset (&all);
    sigemptyset (&none);
    posix_spawnattr_setsigdefault (&attributes, &all);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::vector<std::string> strings;
    for (const auto& a : args)
        strings.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& s : strings)
        argv.push_back (s.data());
    argv.push_back (nullptr);
    pid_t pid = -1;
    if (posix_spawn (&pid, argv[0], &actions, &attributes, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    return pid;
}

// The child's wait status, or -1 when it had not ended within the time (it is then killed).
int waitFor (pid_t pid, double seconds = 120.0)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    for (;;)
    {
        int status = 0;
        if (::waitpid (pid, &status, WNOHANG) == pid)
            return status;
        if (std::chrono::steady_clock::now() > end)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
}

juce::String describe (int status)
{
    if (status == -1)
        return "still running";
    if (WIFSIGNALED (status))
        return "killed by signal " + juce::String (WTERMSIG (status));
    return "exit status " + juce::String (WEXITSTATUS (status));
}

// Input of `seconds` at 48 kHz, stereo 16-bit.
juce::File writeInput (const ScratchFolder& scratch, const juce::String& name, double seconds)
{
    const auto file = scratch.file (name);
    writeWithSndfile (file, sixteenBitMaterial (2, (int) (seconds * 48000.0)), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000.0);
    return file;
}

// Runs `script` in a mount namespace of its own with DIR (its $1) a 200 KB tmpfs, as root or
// through a user namespace; false when neither is allowed here.
bool canMountSmallDisk (const juce::File& dir)
{
    for (const auto* unshare : { "unshare -m", "unshare -rm" })
    {
        const auto probe = shell (juce::String (unshare) + " sh -c 'mount -t tmpfs -o size=200k tmpfs \"$1\" && echo mounted' sh "
                                  + quoted (dir.getFullPathName()) + " 2>&1");
        if (probe.output.contains ("mounted"))
            return true;
    }
    return false;
}

ToolResult onSmallDisk (const juce::File& dir, const juce::String& script)
{
    for (const auto* unshare : { "unshare -m", "unshare -rm" })
    {
        const auto result = shell (juce::String (unshare) + " sh -c 'mount -t tmpfs -o size=200k tmpfs \"$1\" || exit 99; " + script.replace ("'", "'\\''")
                                   + "' sh " + quoted (dir.getFullPathName()) + " 2>&1");
        if (result.exitCode != 99)
            return result;
    }
    return {};
}
} // namespace

// A disk that fills up mid-render is an error for every format, with the reason: nothing is
// committed, an existing OUT keeps its bytes and no temporary file is left. (An MP3's header was
// written last and claimed every frame, so the short file passed its check; Ogg said
// "Unspecified internal error".)
TEST (RenderOutputFaults, AFullDiskIsAnErrorForEveryFormat)
{
    ScratchFolder scratch;
    const auto disk = scratch.file ("disk");
    ASSERT_TRUE (disk.createDirectory());
    if (! canMountSmallDisk (disk))
        GTEST_SKIP() << "a 200 KB tmpfs cannot be mounted here (needs root or user namespaces): not tested";
    const auto in = writeInput (scratch, "in.wav", 1.0);

    struct Case
    {
        const char* name;
        const char* options;
    };
    const Case cases[] = {
        { "out.wav", "" }, { "out.wav", "--bits 16" }, { "out.w64", "--bits 24" }, { "out.aiff", "" }, { "out.caf", "--bits 16" },
        { "out.flac", "--bits 16" }, { "out.ogg", "" }, { "out.opus", "" }, { "out.mp3", "" }, { "out.mp3", "--quality 0" },
    };
    for (const auto& c : cases)
    {
        // A 60-second render (the input looped) fills 200 KB in every format.
        const auto script = "printf 'keep me' > \"$1/" + juce::String (c.name) + "\"; " + quoted (renderTool) + " " + quoted (in.getFullPathName())
                            + " \"$1/" + c.name + "\" --duration 60 " + c.options + "; echo \"status=$?\"; cat \"$1/" + c.name
                            + "\"; echo; ls -A \"$1\"";
        const auto result = onSmallDisk (disk, script);
        const auto lines = juce::StringArray::fromLines (result.output.trim());
        ASSERT_GE (lines.size(), 4) << c.name << " " << c.options << ": " << result.output;
        EXPECT_TRUE (lines[0].startsWith ("kelvane-render: cannot write ") && lines[0].endsWith ("no space left on the device"))
            << c.name << " " << c.options << ": " << result.output;
        EXPECT_EQ (lines[1], "status=1") << c.name << " " << c.options << ": " << result.output;
        EXPECT_EQ (lines[2], "keep me") << c.name << " " << c.options;
        EXPECT_EQ (lines[3], c.name) << c.name << " " << c.options << ": only OUT is left, " << result.output;
        EXPECT_EQ (lines.size(), 4) << c.name << " " << c.options << ": " << result.output;
    }

    // A batch reports the file as failed and goes on with the next.
    const auto script = quoted (renderTool) + " --out-dir \"$1/o\" --format mp3 --duration 60 " + quoted (in.getFullPathName())
                        + "; echo \"status=$?\"; ls -A \"$1/o\"";
    const auto result = onSmallDisk (disk, script);
    EXPECT_TRUE (result.output.contains ("no space left on the device")) << result.output;
    EXPECT_TRUE (result.output.contains ("status=1")) << result.output;
    EXPECT_FALSE (result.output.contains (".partial")) << result.output;
}

// A write limit (ulimit -f) ends a render with its reason, not with SIGXFSZ and a partial file.
TEST (RenderOutputFaults, AFileSizeLimitIsAnError)
{
    ScratchFolder scratch;
    const auto in = writeInput (scratch, "in.wav", 2.0);
    for (const auto* name : { "out.wav", "out.flac", "out.mp3" })
    {
        const auto out = scratch.file (name);
        const auto result = shell ("ulimit -f 64; exec " + quoted (renderTool) + " " + quoted (in.getFullPathName()) + " " + quoted (out.getFullPathName())
                                   + " --duration 30 2>&1");
        EXPECT_EQ (result.exitCode, 1) << name << ": " << result.output;
        EXPECT_TRUE (result.output.contains ("cannot write " + out.getFullPathName() + ": ")) << name << ": " << result.output;
        EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << result.output;
        EXPECT_FALSE (out.exists()) << name;
        EXPECT_TRUE (hiddenFilesIn (scratch.folder).isEmpty()) << name << ": " << hiddenFilesIn (scratch.folder).joinIntoString (" ");
    }
}

// Every signal that ends the tool first removes the files in flight, and a closed pipe or a
// failing stdout ends the run cleanly instead of killing it half-way.
TEST (RenderOutputFaults, SignalsAndClosedPipesLeaveNoPartialFile)
{
    ScratchFolder scratch;
    const auto shortIn = writeInput (scratch, "a-short.wav", 0.01), longIn = writeInput (scratch, "b-long.wav", 20.0),
               otherIn = writeInput (scratch, "c-long.wav", 20.0);
    const auto out = scratch.file ("out");
    const int devNull = ::open ("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE (devNull, 0);

    // The signals a user, a shell or a crash sends, each mid-batch once a temporary file exists.
    for (int signalNumber : { SIGQUIT, SIGABRT, SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGALRM, SIGSEGV })
    {
        out.deleteRecursively();
        const auto pid = spawn ({ renderTool, "--out-dir", out.getFullPathName(), "--jobs", "2", "--duration", "600", longIn.getFullPathName(),
                                  otherIn.getFullPathName() },
                                devNull, devNull);
        ASSERT_GT (pid, 0);
        for (int i = 0; i < 12000 && hiddenFilesIn (out).isEmpty(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        ASSERT_FALSE (hiddenFilesIn (out).isEmpty()) << "signal " << signalNumber << ": no render started";
        ::kill (pid, signalNumber);
        const int status = waitFor (pid);
        EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == signalNumber) << "signal " << signalNumber << ": " << describe (status);
        EXPECT_TRUE (hiddenFilesIn (out).isEmpty()) << "signal " << signalNumber << ": " << hiddenFilesIn (out).joinIntoString (" ");
    }

    // A pipe whose reader has gone (`| head -n 1`, `| true`): the first report fails while a
    // long file is still rendering.
    struct PipeCase
    {
        const char* name;
        juce::StringArray args;
        bool onStdout, onStderr;
    };
    const PipeCase pipeCases[] = {
        { "batch, both to the pipe", { "--out-dir", out.getFullPathName(), "--jobs", "2", shortIn.getFullPathName(), longIn.getFullPathName(), otherIn.getFullPathName() }, true, true },
        { "batch, stderr to the pipe", { "--out-dir", out.getFullPathName(), "--jobs", "2", shortIn.getFullPathName(), longIn.getFullPathName() }, false, true },
        { "--stats to the pipe", { longIn.getFullPathName(), out.getChildFile ("stats.wav").getFullPathName(), "--stats" }, true, false },
    };
    for (const auto& c : pipeCases)
    {
        out.deleteRecursively();
        out.createDirectory();
        int ends[2];
        ASSERT_EQ (::pipe2 (ends, O_CLOEXEC), 0);
        ::close (ends[0]); // the reader is gone before the tool writes
        auto args = juce::StringArray { renderTool };
        args.addArray (c.args);
        const auto pid = spawn (args, c.onStdout ? ends[1] : devNull, c.onStderr ? ends[1] : devNull);
        ::close (ends[1]);
        ASSERT_GT (pid, 0);
        const int status = waitFor (pid);
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 1) << c.name << ": " << describe (status);
        EXPECT_TRUE (hiddenFilesIn (out).isEmpty()) << c.name << ": " << hiddenFilesIn (out).joinIntoString (" ");
        EXPECT_FALSE (out.getChildFile ("stats.wav").exists()) << c.name;
        EXPECT_FALSE (out.getChildFile ("c-long.wav").exists()) << c.name << ": not started once the pipe failed";
    }

    // A full stdout (--stats > /dev/full) ends the run the same way.
    const auto stats = out.getChildFile ("stats.wav");
    const auto full = shell ("exec " + quoted (renderTool) + " " + quoted (shortIn.getFullPathName()) + " " + quoted (stats.getFullPathName())
                             + " --stats > /dev/full");
    EXPECT_EQ (full.exitCode, 1) << full.output;
    EXPECT_TRUE (full.output.contains ("cannot write to standard output")) << full.output;
    EXPECT_FALSE (stats.exists());
    EXPECT_TRUE (hiddenFilesIn (out).isEmpty());
    ::close (devNull);
}

// Non-finite input with the processor bypassed (the input passes through) is replaced by silence
// before anything else sees it, linked or hosted, so no encoder is handed NaN or infinity: a WAV
// without NaN, an Ogg or Opus that is not silent, an MP3 encoder that does not abort, a FLAC
// without full-scale samples where the infinities were.
TEST (RenderOutputFaults, NonFiniteInputNeverReachesAnEncoder)
{
    ScratchFolder scratch;
    auto material = sixteenBitMaterial (2, 48000);
    material.applyGain (0.5f);
    int nonFinite = 0;
    for (int i = 1000; i < 40000; i += 397)
    {
        const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() };
        material.setSample ((i / 397) % 2, i, bad[(i / 397) % 3]);
        ++nonFinite;
    }
    const auto in = scratch.file ("bad.wav");
    writeWithSndfile (in, material, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000.0);
    const auto note = "kelvane-render: " + juce::String (nonFinite) + " non-finite input samples in " + in.getFullPathName() + " were replaced by silence";

    struct Case
    {
        const char* name;
        const char* bits;
        bool hosted;
    };
    const Case cases[] = {
        { "a.wav", "32f", false }, { "b.wav", "16", false }, { "c.flac", "24", false }, { "d.caf", "32f", false }, { "e.ogg", "", false },
        { "f.opus", "", false },   { "g.mp3", "", false },   { "h.wav", "32f", true },  { "i.flac", "16", true },  { "j.mp3", "", true },
    };
    for (const auto& c : cases)
    {
        const auto out = scratch.file (c.name);
        juce::StringArray args { renderTool, in.getFullPathName(), out.getFullPathName(), "--set", "bypass=1", "--stats" };
        if (juce::String (c.bits).isNotEmpty())
            args.addArray ({ "--bits", c.bits });
        if (c.hosted)
            args.addArray ({ "--plugin", bundle });
        const auto result = runTool (args);
        const auto label = juce::String (c.name) + (c.hosted ? " (hosted)" : "");
        ASSERT_EQ (result.exitCode, 0) << label << ": " << result.output;
        EXPECT_TRUE (result.output.contains (note)) << label << ": " << result.output;
        EXPECT_TRUE (result.output.contains ("nonfinite=0 ")) << label << ": " << result.output;

        const auto audio = readAll (out);
        ASSERT_GE (audio.getNumSamples(), 48000) << label;
        double sumSquares = 0.0;
        float peak = 0.0f;
        bool finite = true;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
            {
                const float v = audio.getSample (ch, i);
                finite = finite && std::isfinite (v);
                if (std::isfinite (v))
                    peak = std::max (peak, std::abs (v)), sumSquares += (double) v * v;
            }
        EXPECT_TRUE (finite) << label;
        EXPECT_LT (peak, 0.9f) << label << ": the infinities left full-scale samples";
        EXPECT_GT (std::sqrt (sumSquares / (2.0 * audio.getNumSamples())), 0.01) << label << ": silent";
        EXPECT_TRUE (hiddenFilesIn (scratch.folder).isEmpty()) << label;
    }
}

// Finite samples far past full scale (a float input through the bypass) made LAME's quantiser
// give up and abort; lossy encoders get them limited to +-64, with a line saying so. The values stay
// below 2^32: the processor itself reads anything beyond that as no audio and silences it.
TEST (RenderOutputFaults, HugeSamplesAreLimitedForLossyEncoders)
{
    ScratchFolder scratch;
    auto material = sixteenBitMaterial (2, 48000);
    for (int i = 0; i < 48000; i += 1000)
    {
        material.setSample (0, i, 1.0e5f);
        material.setSample (1, i, -1.0e9f);
    }
    const auto in = scratch.file ("huge.wav");
    writeWithSndfile (in, material, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000.0);
    for (const auto* name : { "a.mp3", "b.ogg", "c.opus" })
    {
        const auto out = scratch.file (name);
        const auto result = runTool ({ renderTool, in.getFullPathName(), out.getFullPathName(), "--set", "bypass=1" });
        ASSERT_EQ (result.exitCode, 0) << name << ": " << result.output;
        EXPECT_TRUE (result.output.contains ("96 output samples beyond +-64 were limited to it")) << name << ": " << result.output;
        const auto audio = readAll (out);
        EXPECT_GE (audio.getNumSamples(), 48000) << name;
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (audio.getSample (ch, i))) << name;
    }
}

// Rates an encoder cannot take are refused before anything renders (a day-long render of a
// one-second file ends at once), with the bound; the bounds themselves render.
TEST (RenderOutputFaults, RatesAnEncoderCannotTakeAreRefusedFirst)
{
    ScratchFolder scratch;
    struct Case
    {
        int rate;
        const char* name;
        const char* expected; // empty: renders
    };
    const Case cases[] = {
        { 1000000, "a.ogg", "Ogg Vorbis takes at most 200000 Hz, not 1000000 Hz" },
        { 200001, "b.ogg", "Ogg Vorbis takes at most 200000 Hz, not 200001 Hz" },
        { 200000, "c.ogg", "" },
        { 8000, "d.ogg", "" },
        { 96000, "e.mp3", "MP3 takes 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100 or 48000 Hz only, not 96000 Hz" },
        { 11025, "f.mp3", "" },
        { 700000, "g.flac", "FLAC takes at most 655350 Hz, not 700000 Hz" },
        { 655350, "h.flac", "" },
        { 44100, "i.opus", "Opus takes 8000, 12000, 16000, 24000 or 48000 Hz only, not 44100 Hz" },
    };
    for (const auto& c : cases)
    {
        const auto in = scratch.file ("in" + juce::String (c.rate) + ".wav");
        writeWithSndfile (in, sixteenBitMaterial (2, c.rate / 10), SF_FORMAT_WAV | SF_FORMAT_PCM_16, c.rate);
        const auto out = scratch.file (c.name);
        const bool refused = juce::String (c.expected).isNotEmpty();
        const auto result = runTool ({ renderTool, in.getFullPathName(), out.getFullPathName(), "--duration", refused ? "86400" : "0.1" }, 60000);
        if (refused)
        {
            EXPECT_EQ (result.exitCode, 1) << c.name << ": " << result.output;
            EXPECT_TRUE (result.output.contains (c.expected)) << c.name << ": " << result.output;
            EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << result.output;
            EXPECT_FALSE (out.exists()) << c.name;

            const auto dir = scratch.file ("batch");
            const auto batch = runTool ({ renderTool, "--out-dir", dir.getFullPathName(), "--format", out.getFileExtension().substring (1),
                                          "--duration", "86400", in.getFullPathName() },
                                        60000);
            EXPECT_EQ (batch.exitCode, 1) << c.name << ": " << batch.output;
            EXPECT_TRUE (batch.output.contains (c.expected)) << c.name << ": " << batch.output;
            EXPECT_EQ (dir.findChildFiles (juce::File::findFiles, false, "*").size(), 0) << c.name;
        }
        else
        {
            EXPECT_EQ (result.exitCode, 0) << c.name << ": " << result.output;
            EXPECT_EQ (headerOf (out).samplerate, c.rate) << c.name;
        }
    }
    EXPECT_TRUE (hiddenFilesIn (scratch.folder).isEmpty());
}
