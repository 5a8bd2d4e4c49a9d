#pragma once
#include <vector>

// Shared by the benchmark and the callgrind workload.
namespace kelvane::bench
{
// Points HOME and XDG_CONFIG_HOME at a fresh temporary folder, so the processor's preset manager
// never reads or writes the real user's presets. Returns the folder (removed by removeTemporaryHome).
const char* useTemporaryHome();
void removeTemporaryHome();

// A programme-like stereo signal around -16 dBFS: two tones per channel and a little noise.
struct Programme
{
    std::vector<float> left, right;
    Programme (double sampleRate, int numSamples);
};
} // namespace kelvane::bench
