/*
 * Converts knob positions into decibel text and typed text back into positions, for the input
 * gain, the two tone-network bands, the fader and the gain-mode switch. The tone bands and the
 * upper half of the input gain have no closed-form inverse, so typed decibels are found by
 * bisection over the forward function; this relies on decibels rising with position. The lower
 * input-gain half and the fader invert their own formulas directly. Every decibel value is printed
 * through db1.
 */
#include "plugin/ParamText.h"
#include "dsp/MixerInput.h"
#include "dsp/MixerTone.h"
#include <cmath>

namespace
{
namespace tone = kelvane::dsp::ToneNetwork;

// Offsets that make the knob centres read exactly 0 dB, and the values the knob ends read.
constexpr double kLowCentreOffsetDb = 0.19215371954126226;
constexpr double kHighCentreOffsetDb = -0.2364653763392251;
constexpr double kLowMinDb = -9.140552065035012, kLowMaxDb = 9.533427080588625;
constexpr double kHighMinDb = -10.704900588589066, kHighMaxDb = 10.232655504500965;

// The number a user typed: only digits, point and signs are kept, read from the front.
double numberIn (const juce::String& text)
{
    // Signs are kept wherever they stand, so "+6.0 dB" becomes "+6.0" and reads 6.0; text with no
    // digits reads as 0.
    return text.retainCharacters ("0123456789.+-").getDoubleValue();
}

double clampUnit (double x) { return juce::jlimit (0.0, 1.0, x); }

double networkDb (double pL, double pH, double frequency)
{
    // The magnitude is taken at an angular frequency in radians per second, made here from a
    // frequency in hertz.
    const double omega = juce::MathConstants<double>::twoPi * frequency;
    return 20.0 * std::log10 (tone::magnitude (tone::analogue (pL, pH), omega));
}

double eqLowDb (double v)
{
    // The low band is read at 100 Hz with the high control held at 0.515.
    return networkDb (tone::lowTaper (v), 0.515, 100.0) + kLowCentreOffsetDb;
}

double eqHighDb (double v)
{
    // The high band is read at 10 kHz with the low control held at 0.488.
    return networkDb (0.488, tone::highTaper (v), 10000.0) + kHighCentreOffsetDb;
}

// Decibels of the upper half of the input-gain knob, from the pot position u (0…1).
double micGainDb (double u)
{
    return 20.0 * std::log10 (kelvane::dsp::inputStageGain (juce::jlimit (0.0, 1.0, u)));
}

// 60 halvings of 0…1 towards the position whose decibel value is `target` (dB rising with the
// position); returns the final interval.
template <typename DbOfPosition>
std::pair<double, double> bisect (double target, DbOfPosition&& db)
{
    double lo = 0.0, hi = 1.0;
    for (int step = 0; step < 60; ++step)
    {
        const double mid = (lo + hi) / 2.0;
        // Each step keeps db(lo) below the target and db(hi) at or above it, and halves the
        // interval. After 60 steps it is 2^-60 wide, far finer than the knob's 0.001 step.
        if (db (mid) < target)
            lo = mid;
        else
            hi = mid;
    }
    return { lo, hi };
}

float eqValue (const juce::String& text, double minDb, double maxDb, double (*db) (double))
{
    const double d = numberIn (text);
    // Values at or beyond the knob-end readings give the ends directly, since the bisection could
    // only approach them.
    if (d <= minDb)
        return 0.0f;
    if (d >= maxDb)
        return 1.0f;
    const auto [lo, hi] = bisect (d, db);
    return static_cast<float> (clampUnit ((lo + hi) / 2.0));
}
} // namespace

juce::String BWParamText::db1 (double x)
{
    // Values that would round to zero print without a sign, so neither "-0.0" nor "+0.0" appears.
    // For example, x = 0.04 prints "0.0 dB".
    if (std::abs (x) < 0.05)
        return "0.0 dB";
    return juce::String (x > 0.0 ? "+" : "") + juce::String (x, 1) + " dB";
}

juce::String BWParamText::inputGainText (float position, int)
{
    const double v = position;
    // The upper half maps onto a pot position of 0 to 1, so v = 0.75 gives u = 0.5.
    if (v > 0.5)
        return db1 (micGainDb ((v - 0.5) * 2.0));
    if (v <= 0.0001)
        return "-inf dB";
    // The lower half follows 8·v³. At v = 0.5 this is 1, which is 0 dB. At v = 0.25 it is 0.125,
    // about -18.1 dB.
    return db1 (20.0 * std::log10 (8.0 * (v * v * v)));
}

float BWParamText::inputGainValue (const juce::String& text)
{
    if (text.containsIgnoreCase ("inf"))
        return 0.0f;
    if (text.containsIgnoreCase ("LINE"))
        return 0.5f;

    const double d = numberIn (text);
    if (d > 0.0)
    {
        // The midpoint u of the final interval maps back to 0.5 + u/2, which is what (lo + hi)/4
        // adds.
        const auto [lo, hi] = bisect (d, micGainDb);
        return static_cast<float> (juce::jlimit (0.5, 1.0, 0.5 + (lo + hi) / 4.0));
    }
    // This inverts 8·v³. For d = -18.06, 10^(d/20) ≈ 0.125, /8 = 0.015625, and the cube root is
    // 0.25. The result is capped at 0.5 because only the lower half uses this law.
    const double v = std::cbrt (std::pow (10.0, d / 20.0) / 8.0);
    return static_cast<float> (std::min (clampUnit (v), 0.5));
}

juce::String BWParamText::eqLowTextMixer (float position)
{
    return db1 (eqLowDb (position));
}

float BWParamText::eqLowValueMixer (const juce::String& text)
{
    return eqValue (text, kLowMinDb, kLowMaxDb, eqLowDb);
}

juce::String BWParamText::eqHighTextMixer (float position)
{
    return db1 (eqHighDb (position));
}

float BWParamText::eqHighValueMixer (const juce::String& text)
{
    return eqValue (text, kHighMinDb, kHighMaxDb, eqHighDb);
}

juce::String BWParamText::faderText (float position)
{
    if (position < 0.05f)
        return "-inf dB";
    // Below 0.05 the fader is silent. a rescales 0.05…1 onto 0…1.
    const double a = (static_cast<double> (position) - 0.05) / 0.95;
    if (a >= 0.7)
        return db1 ((a - 0.7) / 0.3 * 6.0);
    const double below = 1.0 - a / 0.7;
    // Below 70 % of travel the level is -60·(1 - a/0.7)², so a = 0.35 gives -15 dB.
    return db1 (-60.0 * (below * below));
}

float BWParamText::faderValue (const juce::String& text)
{
    if (text.containsIgnoreCase ("inf"))
        return 0.0f;
    const double d = numberIn (text);
    // Inverts both fader laws. For -15 dB, the square root gives 0.5, a = 0.35, and the position
    // is 0.3825. Levels below -60 dB stop at position 0.05, and levels above +6 dB clamp to 1.
    const double a = d >= 0.0 ? d / 6.0 * 0.3 + 0.7 : (1.0 - std::sqrt (std::min (-d, 60.0) / 60.0)) * 0.7;
    return static_cast<float> (clampUnit (a * 0.95 + 0.05));
}

juce::String BWParamText::gainModeText (bool hot, int)
{
    return hot ? "HOT" : "CLEAN";
}

bool BWParamText::gainModeValue (const juce::String& text)
{
    if (text.containsIgnoreCase ("HOT"))
        return true;
    if (text.containsIgnoreCase ("CLEAN"))
        return false;
    // Numbers decide otherwise, so "1" is HOT and text with no digits reads as 0, which is CLEAN.
    return numberIn (text) >= 0.5;
}
