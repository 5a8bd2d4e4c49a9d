// kelvane-calibrate: measures the automatic-gain compensation of the channel through the engine.
//
//   --check   measures every row the tables hold from the original measurements (tape out, both
//             gain modes; tape in, drive rows 4 and 5) and prints the largest difference in dB
//             against them, per row and per table.
//   --emit    measures the tape-in rows 0…3 and 6…15 of both gain modes and prints the complete
//             C++ definition of Mixer::kCompDb_tapeOn, rows 4 and 5 copied from the table as they
//             stand.
//   --point   measures one cell: --point <CLEAN|HOT> <off|drive row 0…15> <input index 0…15>.
//   --jobs N  measurement threads (default: the machine's hardware threads).
//
// The method (test signal, settings, level measurement) is described in Calibration.h and printed
// by --help.
#include "dsp/AutoGainLUT.h"
#include "tools/calibrate/Calibration.h"
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

using namespace kelvane::calibrate;
using Bramwyn::AutoGainLUT::Mixer;

namespace
{
// The method text takes its numbers from the Calibration.h constants, so it changes when they do.
// Printed to stdout both for --help (exit 0) and with no arguments (exit 2).
void printUsage()
{
    std::printf (
        "usage: kelvane-calibrate (--check | --emit | --point <CLEAN|HOT> <off|row> <index>) [--jobs N]\n"
        "\n"
        "Measures the level change of the channel through the engine for a gain mode, tape drive and\n"
        "input level, the quantity the automatic-gain tables compensate.\n"
        "\n"
        "  --check   compare measurements with the stored rows (tape out; tape in, drive rows 4 and 5)\n"
        "            and print the largest difference in dB\n"
        "  --emit    measure the remaining tape-in drive rows and print Mixer::kCompDb_tapeOn as C++\n"
        "  --point   measure one cell: gain mode, drive row 0-15 or 'off' for the tape out, input\n"
        "            breakpoint index 0-15\n"
        "  --jobs N  measurement threads (default: hardware threads)\n"
        "\n"
        "Method:\n"
        "  signal    periodic pink noise, period 2^%d samples at %.0f Hz: bins %.0f Hz to %.0f Hz at\n"
        "            -3 dB/octave with fixed pseudo-random phases, RMS %.1f dBFS, same on both channels\n"
        "  engine    prepared at %.0f Hz; EQ centred, fader 0 dB (outputLevel 0.715), automatic gain\n"
        "            off, bias 0.5, fast tape speed (slowSpeed 0), wear 0, tape type 1, wow/flutter 0.05\n"
        "  axes      input breakpoint i: the input-gain knob whose level equals kInputDb[i];\n"
        "            drive row r: tapeDrive = r/15; gain mode CLEAN/HOT\n"
        "  level     one period settles, the next is measured: change = 10*log10(mean output power /\n"
        "            mean input power); compensation = -change limited to +-%.0f dB, 4 decimals\n",
        kPeriodOrder, kSampleRate, kLowHz, kHighHz, kTestLevelDb, kSampleRate, kLimitDb);
}

// mode starts as check, jobs is replaced by parse with the machine's thread count, and point is
// filled only by --point.
struct Options
{
    enum class Mode { check,
                      emit,
                      point } mode = Mode::check;
    int jobs = 1;
    Point point;
};

// Accepts only a whole base-10 integer within [lo, hi]. "", "3x", "3 " and values out of range
// give nullopt. strtol skips leading spaces and accepts a sign, so " +3" passes.
std::optional<int> parseIndex (const char* text, int lo, int hi)
{
    char* end = nullptr;
    const long v = std::strtol (text, &end, 10);
    if (end == text || *end != '\0' || v < lo || v > hi)
        return std::nullopt;
    return static_cast<int> (v);
}

// Parses the arguments; an error message when they do not make one valid request.
std::optional<std::string> parse (int argc, char** argv, Options& o)
{
    // hardware_concurrency may report 0; the max keeps at least one thread.
    o.jobs = std::max (1, static_cast<int> (std::thread::hardware_concurrency()));
    // Counts mode flags, so a repeated flag such as "--check --check" also fails the exactly-one
    // rule.
    int modes = 0;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (a == "--check")
        {
            o.mode = Options::Mode::check;
            ++modes;
        }
        else if (a == "--emit")
        {
            o.mode = Options::Mode::emit;
            ++modes;
        }
        else if (a == "--point")
        {
            // --point consumes the next three arguments, so index i + 3 must exist.
            if (i + 3 >= argc)
                return "--point needs a gain mode, a drive row (or 'off') and an input index";
            const std::string gm = argv[i + 1], drive = argv[i + 2];
            if (gm != "CLEAN" && gm != "HOT")
                return "gain mode must be CLEAN or HOT, not '" + gm + "'";
            o.point.hot = gm == "HOT";
            // With "off" the tape is out and driveRow keeps its previous value.
            o.point.tapeIn = drive != "off";
            if (o.point.tapeIn)
            {
                const auto row = parseIndex (argv[i + 2], 0, kNumDrive - 1);
                if (! row)
                    return "drive row must be 0-15 or 'off', not '" + drive + "'";
                o.point.driveRow = *row;
            }
            const auto index = parseIndex (argv[i + 3], 0, kNumInput - 1);
            if (! index)
                return std::string ("input index must be 0-15, not '") + argv[i + 3] + "'";
            o.point.inputIndex = *index;
            o.mode = Options::Mode::point;
            ++modes;
            // Skips the three consumed arguments; the loop's ++i moves past the last.
            i += 3;
        }
        else if (a == "--jobs")
        {
            // A missing value and a value outside 1 to 64 give the same message.
            const auto jobs = i + 1 < argc ? parseIndex (argv[i + 1], 1, 64) : std::nullopt;
            if (! jobs)
                return "--jobs needs a number from 1 to 64";
            o.jobs = *jobs;
            ++i;
        }
        else
        {
            return "unknown argument '" + a + "' (see --help)";
        }
    }
    if (modes != 1)
        return "give exactly one of --check, --emit, --point (see --help)";
    return std::nullopt;
}

// Largest absolute difference and the index where it first occurs. Strict > keeps the earlier
// index on ties; identical rows give 0 at index 0.
struct Comparison
{
    double largest = 0.0;
    int index = 0;
};

Comparison compare (const Row& measured, const float* printed)
{
    Comparison c;
    for (int i = 0; i < kNumInput; ++i)
    {
        // The stored float is widened to double before subtracting.
        const double d = std::abs (measured[(size_t) i] - static_cast<double> (printed[i]));
        if (d > c.largest)
            c = { d, i };
    }
    return c;
}

// Prints measured and stored rows in 8.4 fields aligned under a 22-character label, then the
// largest difference.
void printRow (const char* name, const Row& measured, const float* printed)
{
    std::printf ("%-22s measured:", name);
    for (double v : measured)
        std::printf (" %8.4f", v);
    std::printf ("\n%-22s stored:  ", "");
    for (int i = 0; i < kNumInput; ++i)
        std::printf (" %8.4f", static_cast<double> (printed[i]));
    const auto c = compare (measured, printed);
    std::printf ("\n%-22s largest difference %.4f dB at input index %d\n", "", c.largest, c.index);
}

// Builds the test signal once and reuses it for all six rows: two tape-out and four tape-in.
// Always returns 0, because the differences are printed, not judged.
int runCheck (int jobs)
{
    const auto signal = makeTestSignal();
    double largestOff = 0.0, largestOn = 0.0;
    for (int gm = 0; gm < 2; ++gm)
    {
        const auto row = measureRow (gm == 1, false, 0, signal, jobs);
        const std::string name = std::string ("tape out ") + (gm == 1 ? "HOT" : "CLEAN");
        printRow (name.c_str(), row, Mixer::kCompDb_tapeOff[gm]);
        largestOff = std::max (largestOff, compare (row, Mixer::kCompDb_tapeOff[gm]).largest);
    }
    for (int gm = 0; gm < 2; ++gm)
        for (int drive = 4; drive <= 5; ++drive)
        {
            const auto row = measureRow (gm == 1, true, drive, signal, jobs);
            const std::string name = std::string ("tape in ") + (gm == 1 ? "HOT" : "CLEAN") + " row " + std::to_string (drive);
            printRow (name.c_str(), row, Mixer::kCompDb_tapeOn[gm][drive]);
            largestOn = std::max (largestOn, compare (row, Mixer::kCompDb_tapeOn[gm][drive]).largest);
        }
    std::printf ("largest difference, kCompDb_tapeOff: %.4f dB\n", largestOff);
    std::printf ("largest difference, kCompDb_tapeOn rows 4 and 5: %.4f dB\n", largestOn);
    return 0;
}

// Prints indices 0 to 15 as two lines of eight. A comma ends each line, the closing " }," follows
// index kNumInput - 1, and the note goes after the second line.
void printCppRow (const float* values, const char* note)
{
    for (int half = 0; half < 2; ++half)
    {
        std::printf (half == 0 ? "        { " : "          ");
        for (int i = half * 8; i < half * 8 + 8; ++i)
            std::printf ("%s%s", formatValue (static_cast<double> (values[i])).c_str(), i == kNumInput - 1 ? " }," : (i % 8 == 7 ? "," : ", "));
        if (half == 1 && note != nullptr)
            std::printf (" // %s", note);
        std::printf ("\n");
    }
}

// Writes the complete table definition to stdout. Rows 4 and 5 of each gain mode are copied
// unchanged from the current table; the others are measured.
int runEmit (int jobs)
{
    const auto signal = makeTestSignal();
    std::printf ("const float Mixer::kCompDb_tapeOn[2][kNumDrive][kNumInput] = {\n");
    for (int gm = 0; gm < 2; ++gm)
    {
        std::printf ("    {\n");
        for (int drive = 0; drive < kNumDrive; ++drive)
        {
            float values[kNumInput];
            const bool stored = drive == 4 || drive == 5;
            if (stored)
            {
                std::copy (Mixer::kCompDb_tapeOn[gm][drive], Mixer::kCompDb_tapeOn[gm][drive] + kNumInput, values);
            }
            else
            {
                const auto row = measureRow (gm == 1, true, drive, signal, jobs);
                for (int i = 0; i < kNumInput; ++i)
                    values[i] = static_cast<float> (std::round (row[(size_t) i] * 1e4) / 1e4);
            }
            // The note marks the copied rows, so they stand out in the emitted source.
            const std::string note = "drive row " + std::to_string (drive) + (stored ? ", original measurement" : "");
            printCppRow (values, note.c_str());
        }
        std::printf ("    },\n");
    }
    std::printf ("};\n");
    return 0;
}

int runPoint (const Point& p)
{
    const auto signal = makeTestSignal();
    const double change = levelChangeDb (p, signal);
    // Prints the raw level change and the compensation for the same point and signal.
    std::printf ("level change %.4f dB, compensation %.4f dB\n", change, compensationDb (p, signal));
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // --help or -h anywhere wins, even next to invalid arguments, and exits 0 before any parsing.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp (argv[i], "--help") == 0 || std::strcmp (argv[i], "-h") == 0)
        {
            printUsage();
            return 0;
        }
    if (argc < 2)
    {
        printUsage();
        return 2;
    }

    Options options;
    if (const auto error = parse (argc, argv, options))
    {
        // Errors and timing go to stderr, so stdout holds only results, such as --emit's C++ for
        // redirection.
        std::fprintf (stderr, "kelvane-calibrate: %s\n", error->c_str());
        return 2;
    }

    // Timing starts after parsing, so it covers only the measurement.
    const auto start = std::chrono::steady_clock::now();
    int rc = 0;
    switch (options.mode)
    {
        case Options::Mode::check:
            rc = runCheck (options.jobs);
            break;
        case Options::Mode::emit:
            rc = runEmit (options.jobs);
            break;
        case Options::Mode::point:
            rc = runPoint (options.point);
            break;
    }
    std::fprintf (stderr, "kelvane-calibrate: %.1f s\n",
                  std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
    return rc;
}
