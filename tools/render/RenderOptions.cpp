#include "tools/render/RenderOptions.h"

namespace
{
const juce::StringArray& parameterIds()
{
    static const juce::StringArray ids { "inputGain", "lowGain", "highGain", "gainMode",
                                         "tapeIn", "outputLevel", "bypass", "autoGain" };
    return ids;
}

bool parseNumber (const juce::String& text, double& value)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return false;
    const auto* start = trimmed.toRawUTF8();
    char* end = nullptr;
    value = std::strtod (start, &end);
    return end != nullptr && *end == '\0' && std::isfinite (value);
}

ParsedOptions fail (const juce::String& message) { return { std::nullopt, message }; }
} // namespace

int renderParameterIndex (const juce::String& id)
{
    return parameterIds().indexOf (id);
}

juce::String renderUsage()
{
    return "Usage: kelvane-render IN OUT [OPTIONS]\n"
           "  or:  kelvane-render --out-dir DIR [--jobs N] [--format wav|aiff|flac] [--overwrite] [OPTIONS] IN...\n"
           "  or:  kelvane-render --make-demo OUT\n"
           "Renders audio files offline through the QN Kelvane processor.\n"
           "\n"
           "Input: WAV (16/24/32-bit integer, 32/64-bit float), AIFF or FLAC, mono or stereo.\n"
           "Output: stereo at the input's sample rate, in the format OUT's extension names\n"
           "(.wav, .aif, .aiff, .flac). An existing OUT is replaced.\n"
           "\n"
           "Options:\n"
           "  --bits 16|24|32f     sample depth (default 32f for WAV and AIFF, 24 for FLAC);\n"
           "                       16 and 24 are TPDF-dithered from the --seed generator\n"
           "  --preset NAME        start from a factory or user preset\n"
           "  --set ID=VALUE       set a parameter on its 0...1 scale (repeatable); IDs: inputGain,\n"
           "                       lowGain, highGain, gainMode, tapeIn, outputLevel, bypass, autoGain\n"
           "  --seed N             noise and dither seed, 0...4294967295 (default 2654435761)\n"
           "  --block N            block size in samples, 1...65536 (default 512)\n"
           "  --plugin PATH.vst3   render through a built VST3 bundle instead of the linked processor\n"
           "  --duration S         loop the input to S seconds\n"
           "  --automate ID=P      sweep parameter ID from 0 to 1 and back every P seconds\n"
           "  --preset-every S     select the next factory preset every S seconds\n"
           "  --stats              print samples, non-finite count, peak, output hash and peak memory;\n"
           "                       OUT may then be - to measure without writing\n"
           "  --help               print this help\n"
           "  --version            print the version\n"
           "\n"
           "Many files:\n"
           "  --out-dir DIR        render every IN into DIR/<input name>.<ext> (DIR is created)\n"
           "  --format FORMAT      the outputs' format, wav, aiff or flac (default: each input's own)\n"
           "  --jobs N             files rendered at once, 1...256 (default: one per core)\n"
           "  --overwrite          replace existing outputs (otherwise they are kept and reported)\n"
           "\n"
           "  On a terminal a progress line shows the files done, the current file's percentage and\n"
           "  the elapsed and remaining time; otherwise each finished file gets one line. A bad input\n"
           "  is reported and the others still render. A plan that would overwrite an input is\n"
           "  refused before anything starts.\n"
           "\n"
           "Exit status:\n"
           "  0 on success, 1 when a render failed, 2 for a wrong command line. Errors are one line\n"
           "  on stderr. An output appears only when complete.";
}

ParsedOptions parseRenderOptions (const juce::StringArray& args)
{
    RenderOptions o;
    juce::StringArray positional;
    juce::String batchOnlyOption; // the last option seen that only the batch form takes

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const bool hasValue = i + 1 < args.size();

        if (arg == "--make-demo")
        {
            o.makeDemo = true;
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
                 || arg == "--out-dir" || arg == "--jobs" || arg == "--format")
        {
            if (! hasValue)
                return fail ("missing value after " + arg);
            const auto value = args[++i];

            if (arg == "--bits")
            {
                o.depth = depthForName (value);
                if (! o.depth)
                    return fail ("--bits expects 16, 24 or 32f, got '" + value + "'");
            }
            else if (arg == "--out-dir")
            {
                if (value.isEmpty())
                    return fail ("--out-dir expects a folder");
                o.batch = true;
                o.outputDirectory = juce::File::getCurrentWorkingDirectory().getChildFile (value);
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
                    return fail ("--format expects wav, aiff or flac, got '" + value + "'");
                batchOnlyOption = arg;
            }
            else if (arg == "--preset")
            {
                o.preset = value;
            }
            else if (arg == "--set")
            {
                const auto id = value.upToFirstOccurrenceOf ("=", false, false);
                const auto number = value.fromFirstOccurrenceOf ("=", false, false);
                if (! value.contains ("="))
                    return fail ("--set expects ID=VALUE, got '" + value + "'");
                if (! parameterIds().contains (id))
                    return fail ("unknown parameter id '" + id + "'");
                double v = 0.0;
                if (! parseNumber (number, v))
                    return fail ("value of " + id + " is not a number: '" + number + "'");
                if (v < 0.0 || v > 1.0)
                    return fail ("value of " + id + " is outside 0...1: " + number);
                o.settings.emplace_back (id, static_cast<float> (v));
            }
            else if (arg == "--seed")
            {
                double v = 0.0;
                if (! parseNumber (value, v) || v != std::floor (v) || v < 0.0 || v > 4294967295.0)
                    return fail ("--seed expects a whole number from 0 to 4294967295, got '" + value + "'");
                o.seed = static_cast<uint32_t> (v);
            }
            else if (arg == "--duration" || arg == "--preset-every")
            {
                double v = 0.0;
                if (! parseNumber (value, v) || v <= 0.0 || v > 360000.0)
                    return fail (arg + " expects seconds above 0 and at most 360000, got '" + value + "'");
                (arg == "--duration" ? o.durationSeconds : o.presetEverySeconds) = v;
            }
            else if (arg == "--automate")
            {
                const auto id = value.upToFirstOccurrenceOf ("=", false, false);
                const auto number = value.fromFirstOccurrenceOf ("=", false, false);
                if (! value.contains ("="))
                    return fail ("--automate expects ID=PERIOD, got '" + value + "'");
                if (! parameterIds().contains (id))
                    return fail ("unknown parameter id '" + id + "'");
                double v = 0.0;
                if (! parseNumber (number, v) || v <= 0.0 || v > 360000.0)
                    return fail ("period of " + id + " must be seconds above 0, got '" + number + "'");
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
                o.plugin = juce::File::getCurrentWorkingDirectory().getChildFile (value);
                if (! o.plugin.exists())
                    return fail ("plug-in not found: " + value);
            }
        }
        else if (arg.startsWith ("--"))
        {
            return fail ("unknown option " + arg);
        }
        else
        {
            positional.add (arg);
        }
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();

    if (o.batch)
    {
        if (o.makeDemo)
            return fail ("--make-demo does not take --out-dir");
        if (o.printStats)
            return fail ("--stats works with the single-file form only");
        if (positional.isEmpty())
            return fail ("--out-dir expects at least one input file");
        if (o.batchFormat && o.depth && ! kindHoldsDepth (*o.batchFormat, *o.depth))
            return fail (kindName (*o.batchFormat) + " holds integer samples only: use --bits 16 or 24");
        for (const auto& name : positional)
            o.inputs.add (cwd.getChildFile (name));
        return { o, {} };
    }
    if (batchOnlyOption.isNotEmpty())
        return fail (batchOnlyOption + " needs --out-dir");

    // The output's format follows its extension; anything else is refused rather than mislabelled.
    auto chooseOutputFormat = [&o] (const juce::String& name) -> juce::String {
        const auto kind = kindForExtension (o.output.getFileExtension());
        if (! kind)
            return "unknown output format '" + o.output.getFileExtension() + "' (use .wav, .aif, .aiff or .flac): " + name;
        o.outputFormat = { *kind, o.depth.value_or (defaultDepth (*kind)), o.seed };
        if (! kindHoldsDepth (*kind, o.outputFormat.depth))
            return kindName (*kind) + " holds integer samples only: use --bits 16 or 24 for " + name;
        return {};
    };

    if (o.makeDemo)
    {
        if (positional.size() != 1)
            return fail ("--make-demo expects one output file");
        o.output = cwd.getChildFile (positional[0]);
        if (auto error = chooseOutputFormat (positional[0]); error.isNotEmpty())
            return fail (error);
        return { o, {} };
    }

    if (positional.size() != 2)
        return fail (positional.size() < 2 ? "expected an input and an output file" : "too many file arguments (several inputs need --out-dir)");

    o.input = cwd.getChildFile (positional[0]);
    o.discardOutput = positional[1] == "-";
    if (o.discardOutput && ! o.printStats)
        return fail ("output - needs --stats");
    o.output = o.discardOutput ? juce::File() : cwd.getChildFile (positional[1]);

    if (! o.input.existsAsFile())
        return fail ("input file not found: " + positional[0]);
    if (! o.discardOutput && o.output.isDirectory())
        return fail ("output path is a folder: " + positional[1]);
    if (o.input == o.output)
        return fail ("input and output are the same file");
    if (! o.discardOutput)
        if (auto error = chooseOutputFormat (positional[1]); error.isNotEmpty())
            return fail (error);

    return { o, {} };
}
