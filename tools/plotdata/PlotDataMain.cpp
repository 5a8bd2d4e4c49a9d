// kelvane-plotdata: renders measurement signals through the real processor and writes the data
// behind the manual's figures as CSV files, plus pictures of the editor at its three sizes.
// docs/make-figures.sh runs it and draws the figures from the CSV files.
#include "editor/PluginEditor.h"
#include "plugin/ParamText.h"
#include "plugin/ParameterTable.h"
#include "plugin/PluginProcessor.h"
#include "presets/QNPresetManager.h"
#include "tools/plotdata/Measure.h"
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>

using namespace kelvane::plotdata;

namespace
{
constexpr double kRate = 44100.0;
constexpr uint32_t kSeed = kelvane::dsp::kDefaultSeed; // the render tool's default seed, so figures never change by chance
constexpr float kUnityFader = 0.715f;                  // the fader at 0 dB: the curves show the channel itself

// Parameter values in the processor's normalised 0 to 1 range; the defaults centre the EQ and put
// the tape in the path.
struct Settings
{
    float inputGain = 0.5f, lowGain = 0.5f, highGain = 0.5f, outputLevel = kUnityFader;
    bool hot = false, tapeIn = true;
};

// setValueNotifyingHost takes the normalised value.
void setParameter (OmbrixProcessor& p, const char* id, float value)
{
    p.apvts.getParameter (id)->setValueNotifyingHost (value);
}

// Runs a signal through both channels of a freshly prepared processor and returns the left output.
// `afterBlock` sees the processor after every block (used to read the transport's delay).
std::vector<double> render (const Settings& s, const std::vector<float>& input, int blockSize = 512,
                            const std::function<void (OmbrixProcessor&)>& afterBlock = {})
{
    // A fresh processor for each render makes every measurement start from the same state.
    OmbrixProcessor p;
    setParameter (p, "inputGain", s.inputGain);
    setParameter (p, "lowGain", s.lowGain);
    setParameter (p, "highGain", s.highGain);
    setParameter (p, "outputLevel", s.outputLevel);
    setParameter (p, "gainMode", s.hot ? 1.0f : 0.0f);
    setParameter (p, "tapeIn", s.tapeIn ? 1.0f : 0.0f);
    // Setting the seed and requesting a reseed before prepareToPlay makes the noise identical on
    // every run.
    p.noiseSeed = kSeed;
    p.reseedRequested = true;
    p.setRateAndBufferSizeDetails (kRate, blockSize);
    p.prepareToPlay (kRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    std::vector<double> out;
    out.reserve (input.size());
    for (size_t start = 0; start < input.size(); start += (size_t) blockSize)
    {
        const int n = (int) std::min (input.size() - start, (size_t) blockSize);
        // The last block can be shorter than blockSize; keeping the existing allocation avoids
        // reallocating.
        buffer.setSize (2, n, false, false, true);
        // Both channels get the same input, but only the left output is returned.
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input.data() + start, n);
        p.processBlock (buffer, midi);
        for (int i = 0; i < n; ++i)
            out.push_back (buffer.getSample (0, i));
        if (afterBlock)
            afterBlock (p);
    }
    p.releaseResources();
    return out;
}

std::vector<double> toDouble (const std::vector<float>& x) { return { x.begin(), x.end() }; }

std::string number (double value)
{
    char text[32];
    std::snprintf (text, sizeof text, "%.6g", value);
    return text;
}

struct CsvFile
{
    // out is built from path, which works because path is declared before out and members
    // initialise in declaration order.
    CsvFile (const juce::File& folder, const char* name, const std::string& header)
        : path (folder.getChildFile (name).getFullPathName().toStdString()), out (path)
    {
        out << header << "\n";
    }
    void row (const std::vector<std::string>& cells)
    {
        for (size_t i = 0; i < cells.size(); ++i)
            out << (i > 0 ? "," : "") << cells[i];
        out << "\n";
    }
    bool finish()
    {
        out.close();
        // Closing flushes the stream, so a failed write or flush shows up here.
        return ! out.fail();
    }
    std::string path;
    std::ofstream out;
};

// Gain of the channel at each tone of a quiet multitone: output power over input power per tone.
std::vector<double> toneGains (const Settings& s, const std::vector<int>& bins, int n, double amplitude,
                               size_t settle, int windows)
{
    // Half-overlapping windows of n need (windows + 1) times n/2 samples after the settling part;
    // for n = 16384 and 6 windows that is 57344 samples after the first 88200.
    const size_t length = settle + (size_t) (windows + 1) * (size_t) (n / 2);
    // Seed 1234 fixes the tone phases.
    const auto input = multitone (bins, n, amplitude, length, 1234u);
    const auto output = render (s, input);
    const auto inSpectrum = averagedPowerSpectrum (toDouble (input), settle, n, windows);
    const auto outSpectrum = averagedPowerSpectrum (output, settle, n, windows);
    std::vector<double> gains;
    for (int bin : bins)
        gains.push_back (toDb (std::sqrt (tonePower (outSpectrum, bin) / tonePower (inSpectrum, bin))));
    return gains;
}

bool writeEqCurves (const juce::File& folder)
{
    constexpr int n = 16384;
    // At n = 16384, bin 8 is about 21.5 Hz and bin 7430 about 20 kHz; a spacing of 7 keeps the
    // seven-bin sums of neighbouring tones from overlapping.
    const auto bins = logSpacedBins (8, 7430, 64, 7);
    CsvFile csv (folder, "eq_curves.csv", "band,position,label,freq_hz,gain_db");
    for (const char* band : { "low", "high" })
        for (float position : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f })
        {
            Settings s;
            // With the tape out, the curves show the EQ alone.
            s.tapeIn = false;
            (std::string (band) == "low" ? s.lowGain : s.highGain) = position;
            const auto label = std::string (band) == "low" ? BWParamText::eqLowTextMixer (position)
                                                           : BWParamText::eqHighTextMixer (position);
            // Each tone is at amplitude 0.002, with two seconds of settling and six windows.
            const auto gains = toneGains (s, bins, n, 0.002, 88200, 6);
            for (size_t i = 0; i < bins.size(); ++i)
                csv.row ({ band, number (position), label.toStdString(), number (bins[i] * kRate / n), number (gains[i]) });
        }
    return csv.finish();
}

// The channel with the tape out and in, measured with quiet tones (-50 dBFS each) where the tape
// is linear; their difference is the tape's own response with its head bump.
bool writeTapeResponse (const juce::File& folder)
{
    constexpr int n = 16384;
    const auto bins = logSpacedBins (8, 7430, 96, 7);
    // A peak amplitude of -50 dBFS per tone, about 0.00316.
    const double amplitude = std::pow (10.0, -50.0 / 20.0);
    Settings s;
    s.tapeIn = false;
    const auto out = toneGains (s, bins, n, amplitude, 88200, 12);
    s.tapeIn = true;
    const auto in = toneGains (s, bins, n, amplitude, 88200, 12);

    CsvFile csv (folder, "tape_response.csv", "freq_hz,tape_out_db,tape_in_db");
    for (size_t i = 0; i < bins.size(); ++i)
        csv.row ({ number (bins[i] * kRate / n), number (out[i]), number (in[i]) });
    return csv.finish();
}

// A 1 kHz sine stepped through input levels; per level the output fundamental and harmonics.
bool writeLevelSweeps (const juce::File& folder)
{
    // Bin 186 of 8192 at 44.1 kHz is about 1001.3 Hz, and the ninth harmonic at bin 1674 stays
    // below n/2.
    constexpr int n = 8192, bin = 186, windows = 4, harmonics = 9;
    // Each level gets 24576 samples: 4096 to settle, then five half-windows that hold four
    // windows.
    constexpr size_t settle = 4096, segment = settle + (size_t) (windows + 1) * (n / 2);
    std::vector<double> levels;
    // Twenty-one levels from -60 to 0 dBFS in 3 dB steps.
    for (double db = -60.0; db <= 0.0; db += 3.0)
        levels.push_back (db);

    std::vector<float> input (segment * levels.size());
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = (float) (std::pow (10.0, levels[i / segment] / 20.0)
                            * std::sin (6.283185307179586 * (double) ((i * bin) % n) / n));

    std::string header = "mode,input_gain,input_label,tape,in_dbfs,out_dbfs";
    for (int h = 2; h <= harmonics; ++h)
        header += ",h" + std::to_string (h) + "_db";
    CsvFile csv (folder, "level_sweeps.csv", header + ",thd_pct");

    for (bool hot : { false, true })
        for (float gain : { 0.25f, 0.5f, 0.6f, 0.75f, 1.0f })
            for (bool tapeIn : { false, true })
            {
                Settings s;
                s.hot = hot;
                s.inputGain = gain;
                s.tapeIn = tapeIn;
                // One render covers all levels; the settling part of each segment lets the
                // processor adapt to the new level before it is measured.
                const auto output = render (s, input);
                for (size_t l = 0; l < levels.size(); ++l)
                {
                    // The windows start after the settling part of segment l.
                    const auto spectrum = averagedPowerSpectrum (output, l * segment + settle, n, windows);
                    const double fundamental = tonePower (spectrum, bin);
                    std::vector<std::string> row { hot ? "HOT" : "CLEAN", number (gain),
                                                   BWParamText::inputGainText (gain, 20).toStdString(),
                                                   tapeIn ? "in" : "out", number (levels[l]),
                                                   number (toDb (sineAmplitude (fundamental, n))) };
                    double distortion = 0.0;
                    for (int h = 2; h <= harmonics; ++h)
                    {
                        const double power = tonePower (spectrum, h * bin);
                        distortion += power;
                        // Each harmonic is given in dB relative to the fundamental.
                        row.push_back (number (toDb (std::sqrt (power / fundamental))));
                    }
                    // THD in percent is the square root of the total harmonic power over the
                    // fundamental's power.
                    row.push_back (number (100.0 * std::sqrt (distortion / fundamental)));
                    csv.row (row);
                }
            }
    return csv.finish();
}

// The output with silence at the input: power spectral density and overall level.
bool writeNoiseFloor (const juce::File& folder)
{
    constexpr int n = 8192;
    constexpr size_t settle = 44100;
    // Ten seconds' worth of windows: 441000 / 4096 rounds down to 107.
    const int windows = (int) (10 * kRate) / (n / 2);
    const std::vector<float> silence (settle + (size_t) (windows + 1) * (n / 2), 0.0f);

    std::vector<double> density[2];
    double rms[2] {};
    for (int t = 0; t < 2; ++t)
    {
        Settings s;
        s.tapeIn = t == 1;
        const auto output = render (s, silence);
        const auto spectrum = averagedPowerSpectrum (output, settle, n, windows);
        // One-sided density per hertz, relative to the power of a full-scale sine (1/2).
        const double hannPower = 3.0 * n / 8.0;
        // The sum of the squared Hann window is 3n/8; dividing by it and by the rate turns bin
        // power into power per hertz, and doubling folds in the negative frequencies.
        for (size_t k = 0; k < spectrum.size(); ++k)
            density[t].push_back (2.0 * spectrum[k] / (kRate * hannPower) / 0.5);
        double sum = 0.0;
        // The RMS is taken over the samples after the settling second.
        for (size_t i = settle; i < output.size(); ++i)
            sum += output[i] * output[i];
        rms[t] = std::sqrt (sum / (double) (output.size() - settle));
    }

    CsvFile csv (folder, "noise_floor.csv", "freq_hz,tape_out_dbfs_per_hz,tape_in_dbfs_per_hz");
    // Bin 0, the DC bin, is left out.
    for (size_t k = 1; k < density[0].size(); ++k)
        csv.row ({ number ((double) k * kRate / n), number (10.0 * std::log10 (density[0][k])),
                   number (10.0 * std::log10 (density[1][k])) });
    // Level of the noise as a sine-referenced RMS value (a full-scale sine reads 0 dBFS).
    CsvFile summary (folder, "noise_level.csv", "tape,rms_dbfs");
    // Multiplying by the square root of 2 makes a full-scale sine, with an RMS of about 0.707,
    // read 0 dBFS.
    summary.row ({ "out", number (toDb (rms[0] * std::sqrt (2.0))) });
    summary.row ({ "in", number (toDb (rms[1] * std::sqrt (2.0))) });
    // && stops at the first failure, leaving summary to close in its destructor.
    return csv.finish() && summary.finish();
}

// The tape transport's delay, read from the engine every 16 samples for ten seconds.
bool writeWowFlutter (const juce::File& folder)
{
    // Blocks of 16 samples make the callback read the delay every 16 samples.
    constexpr int block = 16;
    const std::vector<float> silence ((size_t) (10 * kRate), 0.0f);
    CsvFile csv (folder, "wow_flutter.csv", "time_s,delay_left_ms,delay_right_ms");
    int blocks = 0;
    // The default Settings have the tape in the path.
    render (Settings {}, silence, block, [&] (OmbrixProcessor& p) {
        const auto& tape = p.dsp.tapeMachine();
        // Time is the end of the current block in seconds; lastDelay is in samples and is
        // converted to milliseconds.
        csv.row ({ number (++blocks * block / kRate), number (tape.getTransport().lastDelay[0] * 1000.0 / kRate),
                   number (tape.getTransport().lastDelay[1] * 1000.0 / kRate) });
    });
    return csv.finish();
}

// The factory presets as the host shows them: every parameter's value text.
bool writeFactoryPresets (const juce::File& folder)
{
    OmbrixProcessor p;
    auto& manager = *p.presetManager;
    std::string header = "preset";
    for (const auto& parameter : kelvane::params::table())
        header += std::string (",") + parameter.id;
    CsvFile csv (folder, "factory_presets.csv", header);
    for (int i = 0; i < manager.getFactoryCount(); ++i)
    {
        // Selecting the preset applies its values, which are then read back as the host's value
        // text in table order, matching the header.
        manager.selectPreset (i);
        std::vector<std::string> row { manager.getPreset (i).name.toStdString() };
        for (const auto& parameter : kelvane::params::table())
            row.push_back (p.apvts.getParameter (parameter.id)->getCurrentValueAsText().toStdString());
        csv.row (row);
    }
    return csv.finish();
}

bool writeEditorPictures (const juce::File& folder)
{
    const struct
    {
        float scale;
        const char* name;
    } sizes[] = {
        { 0.3375f, "editor-small.png" }, { 0.45f, "editor-medium.png" }, { 0.6f, "editor-large.png" }
    };
    for (const auto& size : sizes)
    {
        OmbrixProcessor processor;
        // editorScale is set before createEditor so the editor opens at that size.
        processor.editorScale = size.scale;
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        // Runs the message loop for 100 ms so that messages queued for the new editor are handled
        // before the snapshot.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        const auto file = folder.getChildFile (size.name);
        // FileOutputStream appends to an existing file, so the old picture is deleted first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, out))
            return false;
    }
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    // The GUI initialiser sets up the message manager that the editor and the dispatch loop use.
    juce::ScopedJuceInitialiser_GUI juce;
    const std::string usage = "usage: kelvane-plotdata DATA_DIR PICTURE_DIR";
    if (argc == 2 && (std::string (argv[1]) == "--help" || std::string (argv[1]) == "-h"))
    {
        std::cout << usage << "\n  writes the figure data (CSV) to DATA_DIR and the editor pictures (PNG) to PICTURE_DIR"
                  << std::endl;
        return 0;
    }
    if (argc != 3)
    {
        std::cerr << usage << std::endl;
        // Exit code 2 means wrong usage, 1 a failed step, and 0 success or help.
        return 2;
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // Relative arguments resolve against the working directory.
    const auto data = cwd.getChildFile (juce::String::fromUTF8 (argv[1]));
    const auto pictures = cwd.getChildFile (juce::String::fromUTF8 (argv[2]));
    for (const auto& folder : { data, pictures })
        if (! folder.createDirectory())
        {
            std::cerr << "kelvane-plotdata: cannot create " << folder.getFullPathName() << std::endl;
            return 1;
        }

    const struct
    {
        const char* what;
        std::function<bool()> write;
    } steps[] = {
        { "EQ curves", [&] { return writeEqCurves (data); } },
        { "tape response", [&] { return writeTapeResponse (data); } },
        { "level sweeps", [&] { return writeLevelSweeps (data); } },
        { "noise floor", [&] { return writeNoiseFloor (data); } },
        { "wow and flutter", [&] { return writeWowFlutter (data); } },
        { "factory presets", [&] { return writeFactoryPresets (data); } },
        { "editor pictures", [&] { return writeEditorPictures (pictures); } },
    };
    // Steps run in order, and the first failure stops the program.
    for (const auto& step : steps)
    {
        std::cout << "kelvane-plotdata: " << step.what << std::endl;
        if (! step.write())
        {
            std::cerr << "kelvane-plotdata: cannot write the " << step.what << std::endl;
            return 1;
        }
    }
    return 0;
}
