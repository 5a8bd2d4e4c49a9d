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
    return "usage: kelvane-render IN.wav OUT.wav [--preset NAME] [--set ID=VALUE]... [--seed N] [--block N] "
           "[--plugin PATH.vst3]\n"
           "                      [--duration SECONDS] [--automate ID=PERIOD]... [--preset-every SECONDS] [--stats]\n"
           "       kelvane-render --make-demo OUT.wav\n"
           "  --duration S       loop the input to S seconds\n"
           "  --automate ID=P    sweep parameter ID from 0 to 1 and back every P seconds\n"
           "  --preset-every S   select the next factory preset every S seconds\n"
           "  --stats            print samples, non-finite count, peak, output hash and peak memory\n"
           "  OUT.wav may be - with --stats to measure without writing";
}

ParsedOptions parseRenderOptions (const juce::StringArray& args)
{
    RenderOptions o;
    juce::StringArray positional;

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
        else if (arg == "--preset" || arg == "--set" || arg == "--seed" || arg == "--block" || arg == "--plugin"
                 || arg == "--duration" || arg == "--automate" || arg == "--preset-every")
        {
            if (! hasValue)
                return fail ("missing value after " + arg);
            const auto value = args[++i];

            if (arg == "--preset")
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

    if (o.makeDemo)
    {
        if (positional.size() != 1)
            return fail ("--make-demo expects one output file");
        o.output = cwd.getChildFile (positional[0]);
        return { o, {} };
    }

    if (positional.size() != 2)
        return fail (positional.size() < 2 ? "expected an input and an output file" : "too many file arguments");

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

    return { o, {} };
}
