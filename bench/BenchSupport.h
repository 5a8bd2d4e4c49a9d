#pragma once
#include <vector>

class OmbrixProcessor;

// Shared by the benchmark and the callgrind workload.
namespace kelvane::bench
{
// Points HOME and XDG_CONFIG_HOME at a fresh temporary folder, so the processor's preset manager
// never reads or writes the real user's presets. Returns the folder (removed by removeTemporaryHome).
const char* useTemporaryHome();
void removeTemporaryHome();

// A programme-like stereo signal around -16 dBFS: two tones per channel and a little noise; `level`
// scales it (kMusicLevel: peaks near -6 dBFS, where the driven settings clip).
struct Programme
{
    std::vector<float> left, right;
    Programme (double sampleRate, int numSamples, double level = 1.0);
};

inline constexpr double kMusicLevel = 3.0;

// The driven settings: every factory preset in table order, then HOT with the input gain at 0.9 on
// the first preset's other settings. Each is run on the music-level programme.
int numDrivenSettings();
const char* drivenSettingName (int setting);
// Sets the processor's parameters as the setting gives them (as a host would).
void applyDrivenSetting (OmbrixProcessor& processor, int setting);
} // namespace kelvane::bench
