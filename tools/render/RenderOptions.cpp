/*
 * Turns the tool's arguments into a checked RenderOptions, or a one-line error, and holds the
 * usage text. parseRenderOptions reads the arguments once, filling the options and collecting
 * plain names, and stops at the first bad value. It then checks by form: --list-presets returns at
 * once, the batch form checks its option combinations and makes its inputs absolute, --make-demo
 * needs one output, and the single-file form checks its input and output on disk. The demo and
 * single-file forms choose the output format from the extension, through formatFor. Small helpers
 * parse numbers, split ID=VALUE pairs and test paths with stat.
 */
#include "tools/render/RenderOptions.h"
#include <cmath>
#include <cstdlib>
#include <sys/stat.h>

namespace
{
// Trims, then uses strtod, which must use up the whole trimmed text and give a finite value. " 2 "
// gives 2, "1e2" gives 100, and "", "1x", "inf" and "nan" fail. `value` may be written even when
// the result is false.
bool parseNumber (const std::string& text, double& value)
{
    const auto trimmed = juce::String (juce::CharPointer_UTF8 (text.c_str())).trim().toStdString();
    if (trimmed.empty())
        return false;
    char* end = nullptr;
    value = std::strtod (trimmed.c_str(), &end);
    return end != nullptr && *end == '\0' && std::isfinite (value);
}

// "ID=VALUE" split at the first '='; false without one.
bool splitPair (const std::string& text, juce::String& id, std::string& value)
{
    // Splits at the first '=', so "a=b=c" gives ID "a" and value "b=c". Any ID, even an empty one,
    // passes here; IDs are checked against the processor later.
    const auto equals = text.find ('=');
    if (equals == std::string::npos)
        return false;
    // The ID is the `equals` bytes before the '=', read as UTF-8.
    id = juce::String::fromUTF8 (text.c_str(), (int) equals);
    value = text.substr (equals + 1);
    return true;
}

bool isFolder (const std::filesystem::path& path)
{
    // The struct is zeroed, and stat follows symbolic links, so a link to a folder counts as a
    // folder.
    struct stat status
    {
    };
    return ::stat (path.c_str(), &status) == 0 && S_ISDIR (status.st_mode);
}

bool isFile (const std::filesystem::path& path)
{
    struct stat status
    {
    };
    // Anything that exists and is not a folder passes, including a FIFO or /dev/stdin, which the
    // usage text allows as input.
    return ::stat (path.c_str(), &status) == 0 && ! S_ISDIR (status.st_mode);
}

std::filesystem::path absolute (const std::string& name)
{
    // Errors are ignored, so a failing name gives an empty path. lexically_normal removes "." and
    // "x/.." without looking at the disk, so links stay unresolved; the same-file check below
    // covers those.
    std::error_code ignored;
    return std::filesystem::absolute (std::filesystem::path (name), ignored).lexically_normal();
}

// An empty `options` marks the failure; `message` is the one line that main prints.
ParsedOptions fail (const std::string& message) { return { std::nullopt, message }; }
} // namespace

OutputFormat RenderOptions::formatFor (AudioFileKind kind) const
{
    // Lossy kinds always get float32, whatever --bits says. Lossless kinds get --bits or the
    // kind's own default. The seed and the quality, or kDefaultQuality, are passed on in either
    // case.
    return { kind, isLossy (kind) ? SampleDepth::float32 : depth.value_or (defaultDepth (kind)), seed, quality.value_or (kDefaultQuality) };
}

std::string renderUsage()
{
    // kindNamesForHelp is spliced into the middle, so the --format line lists the same names that
    // kindForName accepts.
    return "Usage: kelvane-render IN OUT [OPTIONS]\n"
           "  or:  kelvane-render --out-dir DIR [--jobs N] [--format KIND] [--overwrite] [OPTIONS] IN...\n"
           "  or:  kelvane-render --make-demo OUT\n"
           "  or:  kelvane-render --list-presets\n"
           "Renders audio files offline through the QN Kelvane processor, streaming: memory stays small\n"
           "whatever the length.\n"
           "\n"
           "Input: any file libsndfile reads, recognised by its content: WAV (8/16/24/32-bit integer,\n"
           "32/64-bit float, A-law, u-law, ADPCM, extensible), RF64, Wave64, AIFF/AIFF-C, CAF, FLAC,\n"
           "Ogg Vorbis, Opus, MP3 and more; mono or stereo, 8000 to 1000000 Hz. A file shorter than its\n"
           "header declares is refused; audio whose length is an estimate (MP3, Ogg) or unknown is\n"
           "decoded to its end. IN may be a pipe or FIFO (/dev/stdin): it is read once, into an unnamed\n"
           "temporary file in $TMPDIR; a FIFO no program opens for writing within 5 s is refused.\n"
           "Output: stereo at the input's sample rate, in the format OUT's extension names:\n"
           "  .wav (RF64 past 4 GiB)  .w64  .aif .aiff  .caf        16, 24 or 32f (default 32f)\n"
           "  .flac                                                 16 or 24 (default 24)\n"
           "  .ogg (Vorbis)  .opus  .mp3                            lossy, --quality\n"
           "Opus takes 8, 12, 16, 24 or 48 kHz, MP3 the MPEG rates from 8 to 48 kHz, Ogg Vorbis up to\n"
           "200 kHz and FLAC up to 655350 Hz; another rate is refused before rendering.\n"
           "An existing OUT is replaced. The input's broadcast-WAV chunk (time reference, description,\n"
           "originator, coding history) goes to WAV outputs, its cue points with their names to WAV and\n"
           "AIFF, its title and artist tags to every format with tags (FLAC, Ogg, Opus, MP3, WAV, AIFF,\n"
           "CAF). What a format cannot hold is shortened, with one line saying what was kept.\n"
           "Non-finite input samples are replaced by silence, with one line saying how many.\n"
           "\n"
           "Options:\n"
           "  --bits 16|24|32f     sample depth of lossless outputs; 16 and 24 are TPDF-dithered\n"
           "                       from the --seed generator\n"
           "  --quality Q          lossy outputs, 0 (smallest) to 10 (best), default 7: Vorbis\n"
           "                       quality Q/10, MP3 (LAME) VBR V(10-Q), Opus bit rate from\n"
           "                       libsndfile's compression level 1-Q/10\n"
           "  --preset NAME        start from a factory or user preset (--list-presets names them)\n"
           "  --set ID=VALUE       set a parameter on its 0...1 scale (repeatable); ID is a\n"
           "                       parameter ID of the processor (listed below)\n"
           "  --seed N             noise and dither seed, 0...4294967295 (default 2654435761)\n"
           "  --block N            block size in samples, 1...65536 (default 512)\n"
           "  --plugin PATH.vst3   render through a built VST3 bundle instead of the linked processor\n"
           "  --duration S         loop the input to S seconds (at least one sample)\n"
           "  --automate ID=P      sweep parameter ID from 0 to 1 and back every P seconds\n"
           "  --preset-every S     select the next factory preset every S seconds\n"
           "  --stats              print samples, non-finite count, peak, output hash and peak memory;\n"
           "                       OUT may then be - to measure without writing\n"
           "  --list-presets       print the factory and user preset names, one a line\n"
           "  --help               print this help\n"
           "  --version            print the version\n"
           "\n"
           "Many files:\n"
           "  --out-dir DIR        render every IN into DIR/<input name>.<ext> (DIR is created)\n"
           "  --format KIND        the outputs' format: "
           + kindNamesForHelp() + "\n"
                                  "                       (default: each input's own, by its extension)\n"
                                  "  --jobs N             files rendered at once, 1...256 (default: one per core)\n"
                                  "  --overwrite          replace existing outputs (otherwise they are kept and reported)\n"
                                  "\n"
                                  "  On a terminal a progress line shows the files done, the current file's percentage and\n"
                                  "  the elapsed and remaining time (a single file too); otherwise each finished file gets\n"
                                  "  one line. A bad input is reported and the others still render. A plan that would\n"
                                  "  overwrite an input is refused before anything starts.\n"
                                  "\n"
                                  "Exit status:\n"
                                  "  0 on success, 1 when a render failed, 2 for a wrong command line. Errors are one line\n"
                                  "  on stderr. An output appears only when complete; a failed render (a full disk, a\n"
                                  "  size limit) or a signal that ends the tool leaves no partial file. A write to stdout\n"
                                  "  or stderr that fails (a closed pipe) ends the run with status 1.";
}

ParsedOptions parseRenderOptions (const std::vector<std::string>& args)
{
    RenderOptions o;
    std::vector<std::string> positional;
    // Only the last such option is named in the error, e.g. "--jobs 4 --overwrite" without
    // --out-dir reports "--overwrite needs --out-dir".
    std::string batchOnlyOption; // the last option seen that only the batch form takes

    for (size_t i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // hasValue is checked only by options that take a value; the value is then consumed with
        // ++i.
        const bool hasValue = i + 1 < args.size();

        // Flags take no value and may appear anywhere, more than once.
        if (arg == "--make-demo")
        {
            o.makeDemo = true;
        }
        else if (arg == "--list-presets")
        {
            o.listPresets = true;
        }
        else if (arg == "--stats")
        {
            o.printStats = true;
        }
        else if (arg == "--overwrite")
        {
            o.overwrite = true;
            batchOnlyOption = arg;
        }
        else if (arg == "--preset" || arg == "--set" || arg == "--seed" || arg == "--block" || arg == "--plugin"
                 || arg == "--duration" || arg == "--automate" || arg == "--preset-every" || arg == "--bits"
                 || arg == "--out-dir" || arg == "--jobs" || arg == "--format" || arg == "--quality")
        {
            // The next argument is taken as the value even when it starts with "--": "--preset
            // --stats" names a preset "--stats".
            if (! hasValue)
                return fail ("missing value after " + arg);
            const auto& value = args[++i];

            if (arg == "--bits")
            {
                o.depth = depthForName (value);
                if (! o.depth)
                    return fail ("--bits expects 16, 24 or 32f, got '" + value + "'");
            }
            else if (arg == "--quality")
            {
                double v = 0.0;
                // "7" and "7.0" pass because floor leaves them unchanged. "7.5" and "11" are
                // refused.
                if (! parseNumber (value, v) || v != std::floor (v) || v < 0.0 || v > 10.0)
                    return fail ("--quality expects a whole number from 0 to 10, got '" + value + "'");
                o.quality = static_cast<int> (v);
            }
            else if (arg == "--out-dir")
            {
                if (value.empty())
                    return fail ("--out-dir expects a folder");
                // --out-dir is what switches to the batch form. A later --out-dir replaces an
                // earlier one.
                o.batch = true;
                o.outputDirectory = absolute (value);
            }
            else if (arg == "--jobs")
            {
                double v = 0.0;
                if (! parseNumber (value, v) || v != std::floor (v) || v < 1.0 || v > 256.0)
                    return fail ("--jobs expects a whole number from 1 to 256, got '" + value + "'");
                o.jobs = static_cast<int> (v);
                batchOnlyOption = arg;
            }
            else if (arg == "--format")
            {
                o.batchFormat = kindForName (value);
                if (! o.batchFormat)
                    return fail ("--format expects " + kindNamesForHelp() + ", got '" + value + "'");
                batchOnlyOption = arg;
            }
            else if (arg == "--preset")
            {
                if (value.empty())
                    return fail ("--preset expects a preset name (--list-presets names them)");
                // A repeated --preset keeps only the last name.
                o.preset = juce::String::fromUTF8 (value.c_str());
            }
            else if (arg == "--set")
            {
                juce::String id;
                std::string number;
                if (! splitPair (value, id, number))
                    return fail ("--set expects ID=VALUE, got '" + value + "'");
                double v = 0.0;
                if (! parseNumber (number, v))
                    return fail ("value of " + id.toStdString() + " is not a number: '" + number + "'");
                if (v < 0.0 || v > 1.0)
                    return fail ("value of " + id.toStdString() + " is outside 0...1: " + number);
                // Repeated --set entries are all kept in order, even for the same ID; the value is
                // checked against 0...1 as a double before the cast to float.
                o.settings.emplace_back (id, static_cast<float> (v));
            }
            else if (arg == "--seed")
            {
                double v = 0.0;
                // 4294967295 is exact in a double, so the whole range converts to uint32_t without
                // wrapping.
                if (! parseNumber (value, v) || v != std::floor (v) || v < 0.0 || v > 4294967295.0)
                    return fail ("--seed expects a whole number from 0 to 4294967295, got '" + value + "'");
                o.seed = static_cast<uint32_t> (v);
            }
            else if (arg == "--duration" || arg == "--preset-every")
            {
                double v = 0.0;
                // Fractions are allowed here. 0 is refused because 0 is how the options mean "not
                // given".
                if (! parseNumber (value, v) || v <= 0.0 || v > 360000.0)
                    return fail (arg + " expects seconds above 0 and at most 360000, got '" + value + "'");
                (arg == "--duration" ? o.durationSeconds : o.presetEverySeconds) = v;
            }
            else if (arg == "--automate")
            {
                juce::String id;
                std::string number;
                if (! splitPair (value, id, number))
                    return fail ("--automate expects ID=PERIOD, got '" + value + "'");
                double v = 0.0;
                if (! parseNumber (number, v) || v <= 0.0 || v > 360000.0)
                    return fail ("period of " + id.toStdString() + " must be seconds above 0, got '" + number + "'");
                o.automation.emplace_back (id, v);
            }
            else if (arg == "--block")
            {
                double v = 0.0;
                if (! parseNumber (value, v) || v != std::floor (v) || v < 1.0 || v > 65536.0)
                    return fail ("--block expects a whole number from 1 to 65536, got '" + value + "'");
                o.blockSize = static_cast<int> (v);
            }
            else
            {
                // A relative path is resolved against the working directory. exists() also accepts
                // a folder, as a VST3 bundle is one.
                o.plugin = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (value.c_str()));
                if (! o.plugin.exists())
                    return fail ("plug-in not found: " + value);
            }
        }
        else if (arg.rfind ("--", 0) == 0)
        {
            return fail ("unknown option " + arg);
        }
        else
        {
            positional.push_back (arg);
        }
    }

    // --list-presets skips every later check, so file arguments and batch options given with it
    // are not validated.
    if (o.listPresets)
        return { o, {} };

    if (o.batch)
    {
        if (o.makeDemo)
            return fail ("--make-demo does not take --out-dir");
        if (o.printStats)
            return fail ("--stats works with the single-file form only");
        if (positional.empty())
            return fail ("--out-dir expects at least one input file");
        // The depth and quality checks run here only with --format; without it, each input's own
        // format is left to be checked per file.
        if (o.batchFormat && o.depth)
            if (auto refusal = depthRefusal (*o.batchFormat, *o.depth); ! refusal.empty())
                return fail (refusal);
        if (o.batchFormat && o.quality && ! isLossy (*o.batchFormat))
            return fail ("--quality is for lossy outputs (ogg, opus, mp3), not " + kindName (*o.batchFormat));
        // The inputs are only made absolute, not checked on disk.
        for (const auto& name : positional)
            o.inputs.push_back (absolute (name));
        return { o, {} };
    }
    // Reached only outside the batch form, so --jobs, --format and --overwrite are refused there.
    if (! batchOnlyOption.empty())
        return fail (batchOnlyOption + " needs --out-dir");

    // The output's format follows its extension; anything else is refused rather than mislabelled.
    auto chooseOutputFormat = [&o] (const std::string& name) -> std::string {
        const auto extension = o.output.extension().string();
        const auto kind = kindForExtension (extension);
        if (! kind)
            return "unknown output format '" + extension + "' (use .wav, .w64, .aif, .aiff, .caf, .flac, .ogg, .opus or .mp3): " + name;
        // Depth is refused per kind (depthRefusal), e.g. --bits 32f with a .flac output.
        if (o.depth)
            if (auto refusal = depthRefusal (*kind, *o.depth); ! refusal.empty())
                return refusal + ": " + name;
        if (o.quality && ! isLossy (*kind))
            return "--quality is for lossy outputs (.ogg, .opus, .mp3): " + name;
        o.outputFormat = o.formatFor (*kind);
        return {};
    };

    if (o.makeDemo)
    {
        // The demo form reads no input: the only file name is the output.
        if (positional.size() != 1)
            return fail ("--make-demo expects one output file");
        o.output = absolute (positional[0]);
        if (auto error = chooseOutputFormat (positional[0]); ! error.empty())
            return fail (error);
        return { o, {} };
    }

    // The message tells too few file names from too many, pointing to --out-dir for several
    // inputs.
    if (positional.size() != 2)
        return fail (positional.size() < 2 ? "expected an input and an output file" : "too many file arguments (several inputs need --out-dir)");

    o.input = absolute (positional[0]);
    // Only the exact argument "-" means discard. "./-" is an ordinary file named "-".
    o.discardOutput = positional[1] == "-";
    if (o.discardOutput && ! o.printStats)
        return fail ("output - needs --stats");
    // A discarded output keeps an empty path and no chosen format, so the checks below skip it.
    o.output = o.discardOutput ? std::filesystem::path() : absolute (positional[1]);

    // The folder test comes first so that a folder input gets its own message, not "not found".
    if (isFolder (o.input))
        return fail ("input is a folder, not a file: " + positional[0]);
    if (! isFile (o.input))
        return fail ("input file not found: " + positional[0]);
    if (! o.discardOutput && isFolder (o.output))
        return fail ("output path is a folder: " + positional[1]);
    if (! o.discardOutput)
    {
        std::error_code ignored;
        // The normalised paths are compared first. equivalent then catches links and other names
        // for the same file; when the output does not exist yet, it reports an error, which counts
        // as "not the same".
        if (o.input == o.output || std::filesystem::equivalent (o.input, o.output, ignored))
            return fail ("input and output are the same file");
        // The format is chosen last, only once both paths have passed their checks.
        if (auto error = chooseOutputFormat (positional[1]); ! error.empty())
            return fail (error);
    }

    return { o, {} };
}
