// Benchmarks of the channel engine and the whole processor callback, measured against a "floor":
// a kernel that performs the design's multiply-add count per stereo sample as independent
// two-lane vector operations. It stays as it is, so that figures compare across rounds; note that
// it is not the processor's peak: its accumulators and constants need eighteen vector registers,
// x86-64 has sixteen, and the three accumulators kept on the stack make it wait (on the reference
// machine about half the multiply pipes' rate; docs/performance.md).
//
// Every timing reports
//   ns_per_sample   thread CPU time per stereo host sample, in nanoseconds
//   core_pct        percentage of one core the work takes in real time at its sample rate
//   x_floor         ns_per_sample divided by the floor's, re-measured just before each benchmark,
//                   so that figures compare across noisy runs (across machines only roughly: the
//                   floor's own pace depends on the processor's registers, see above).
//
// The floor's operation count, per stereo host sample (flops = multiplies + adds, per lane):
//   each oversampling section step (transposed direct form II, 5 multiplies, 4 adds)      9
//   a six-section cascade                                                                54
//   up- and down-sampler of the mixer stage and of the tape stage (4 cascades)          216
//   mixer input amplifier, both stages with their state update                           46
//   tone filter, inverting stage and servo                                              25
//   tape record sub-sample: drive, slope term, magnetisation curve (two 16-term
//   polynomials by Estrin's scheme, 33 each, plus the octave scaling), bandwidth, knee   95
//   per lane per sub-sample                                                             382
//   x 8 sub-samples x 2 lanes                                                          6112
// The host-rate stages (transport, noise, output amplifier; about 300 more) are left out, as are
// the rail and ceiling curves' exponentials and logarithms, which run only when clipping. The
// kernel rounds the count up to 6144 flops = 1536 two-lane (mul, add) pairs per stereo sample, done
// as SSE2 mulpd + addpd on 16 independent accumulators (no fused multiply-add, so that the floor
// stays comparable across rounds, although the wider builds now fuse).
//
// Also measured, once per process: the processor's memory without an editor, and the time to
// construct an editor with both knob film strips composed (first in the process, again after the
// first has closed, and while another editor holds the shared strips).
#include "BenchSupport.h"
#include "dsp/OmbrixDSP.h"
#include "plugin/PluginProcessor.h"
#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <emmintrin.h>
#include <malloc.h>
#include <memory>

namespace
{
constexpr int kFloorPairsPerSample = 1536;
constexpr int kFloorAccumulators = 16;
static_assert (kFloorPairsPerSample % kFloorAccumulators == 0);

double threadSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double> (ts.tv_sec) + 1e-9 * static_cast<double> (ts.tv_nsec);
}

volatile double floorSink = 0.0;

// The floor's work for numSamples stereo samples.
__attribute__ ((noinline)) void floorKernel (int numSamples)
{
    __m128d acc[kFloorAccumulators];
    for (int k = 0; k < kFloorAccumulators; ++k)
        acc[k] = _mm_set_pd (0.01 * k, 0.02 * k);
    // acc <- acc * m + c converges to c / (1 - m): bounded, never denormal.
    const __m128d m = _mm_set1_pd (0.999999);
    const __m128d c = _mm_set1_pd (1.0e-7);

    const int rounds = numSamples * (kFloorPairsPerSample / kFloorAccumulators);
    for (int r = 0; r < rounds; ++r)
    {
#pragma GCC unroll 16
        for (int k = 0; k < kFloorAccumulators; ++k)
            acc[k] = _mm_add_pd (_mm_mul_pd (acc[k], m), c);
    }

    __m128d sum = acc[0];
    for (int k = 1; k < kFloorAccumulators; ++k)
        sum = _mm_add_pd (sum, acc[k]);
    floorSink = _mm_cvtsd_f64 (sum);
}

// Best of a few short runs of the floor, in ns per stereo sample.
double measureFloorNs()
{
    constexpr int samples = 4096;
    floorKernel (samples);
    double best = 1e30;
    for (int run = 0; run < 5; ++run)
    {
        const double t0 = threadSeconds();
        floorKernel (samples);
        best = std::min (best, (threadSeconds() - t0) * 1e9 / samples);
    }
    return best;
}

void report (benchmark::State& state, double seconds, double samples, double rate, double floorNs)
{
    const double ns = seconds * 1e9 / samples;
    state.counters["ns_per_sample"] = ns;
    state.counters["core_pct"] = ns * rate * 1e-7;
    state.counters["x_floor"] = ns / floorNs;
}

void BM_Floor (benchmark::State& state)
{
    const double floorNs = measureFloorNs();
    const int block = 512;
    double seconds = 0.0, samples = 0.0;
    for (auto _ : state)
    {
        const double t0 = threadSeconds();
        floorKernel (block);
        seconds += threadSeconds() - t0;
        samples += block;
    }
    report (state, seconds, samples, 48000.0, floorNs);
}

// Arguments: sample rate, tape in (1) or out (0), block size.
void runEngine (benchmark::State& state, OmbrixDSP::InstructionSet set)
{
    const double rate = static_cast<double> (state.range (0));
    const int block = static_cast<int> (state.range (2));
    auto engine = std::make_unique<OmbrixDSP>();
    engine->instructionSet = set;
    engine->tapeIn = state.range (1) != 0;
    engine->prepare (rate);

    const kelvane::bench::Programme programme (rate, block * 64);
    std::vector<float> left (static_cast<size_t> (block)), right (static_cast<size_t> (block));
    // Settle the smoothers and the tape transport before timing.
    for (int b = 0; b < 64; ++b)
    {
        std::copy_n (programme.left.data() + b * block, block, left.data());
        std::copy_n (programme.right.data() + b * block, block, right.data());
        engine->processBlock (left.data(), right.data(), block);
    }

    const double floorNs = measureFloorNs();
    double seconds = 0.0, samples = 0.0;
    int b = 0;
    for (auto _ : state)
    {
        std::copy_n (programme.left.data() + b * block, block, left.data());
        std::copy_n (programme.right.data() + b * block, block, right.data());
        b = (b + 1) % 64;
        const double t0 = threadSeconds();
        engine->processBlock (left.data(), right.data(), block);
        seconds += threadSeconds() - t0;
        samples += block;
        benchmark::DoNotOptimize (left.data());
    }
    report (state, seconds, samples, rate, floorNs);
}

// The engine with the build of its processing code that this processor takes.
void BM_Engine (benchmark::State& state)
{
    runEngine (state, OmbrixDSP::bestInstructionSet());
}

// The baseline build, for comparison where the AVX build is taken.
void BM_EngineBaselineBuild (benchmark::State& state)
{
    runEngine (state, OmbrixDSP::InstructionSet::baseline);
}

// The whole callback as a host calls it (control copies, automatic-gain target, engine), on the
// processor as `configure` leaves it, with a programme at `level`.
template <typename Configure>
void runProcessor (benchmark::State& state, double rate, int block, double level, Configure configure)
{
    auto processor = std::make_unique<OmbrixProcessor>();
    configure (*processor);
    processor->setPlayConfigDetails (2, 2, rate, block);
    processor->prepareToPlay (rate, block);

    const kelvane::bench::Programme programme (rate, block * 64, level);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    auto fill = [&] (int b) {
        buffer.copyFrom (0, 0, programme.left.data() + b * block, block);
        buffer.copyFrom (1, 0, programme.right.data() + b * block, block);
    };
    for (int b = 0; b < 64; ++b)
    {
        fill (b);
        processor->processBlock (buffer, midi);
    }

    const double floorNs = measureFloorNs();
    double seconds = 0.0, samples = 0.0;
    int b = 0;
    for (auto _ : state)
    {
        fill (b);
        b = (b + 1) % 64;
        const double t0 = threadSeconds();
        processor->processBlock (buffer, midi);
        seconds += threadSeconds() - t0;
        samples += block;
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    report (state, seconds, samples, rate, floorNs);
    processor->releaseResources();
}

// Arguments: sample rate, tape in (1) or out (0), block size; default settings.
void BM_Processor (benchmark::State& state)
{
    const bool tapeIn = state.range (1) != 0;
    runProcessor (state, static_cast<double> (state.range (0)), static_cast<int> (state.range (2)), 1.0,
                  [tapeIn] (OmbrixProcessor& processor) {
                      if (auto* tape = processor.apvts.getParameter ("tapeIn"))
                          tape->setValueNotifyingHost (tapeIn ? 1.0f : 0.0f);
                  });
}

// Driven, as the product is meant to be used: a driven setting (kelvane::bench::applyDrivenSetting;
// -1 is the default settings) on the music-level programme, 48 kHz, blocks of 512.
void BM_ProcessorDriven (benchmark::State& state)
{
    const int setting = static_cast<int> (state.range (0));
    runProcessor (state, 48000.0, 512, kelvane::bench::kMusicLevel, [setting] (OmbrixProcessor& processor) {
        if (setting >= 0)
            kelvane::bench::applyDrivenSetting (processor, setting);
    });
    state.SetLabel (setting >= 0 ? kelvane::bench::drivenSettingName (setting) : "default");
}

void drivenArguments (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "setting" });
    for (int setting = -1; setting < kelvane::bench::numDrivenSettings(); ++setting)
        b->Args ({ setting });
}

void engineArguments (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "rate", "tape", "block" });
    for (int rate : { 44100, 48000, 96000 })
        for (int tape : { 1, 0 })
            for (int block : { 32, 512 })
                b->Args ({ rate, tape, block });
}

// Memory of a processor instance without an editor: the object and everything its constructor
// allocates (parameter tree, preset manager with its factory presets). A first instance is made
// and dropped beforehand, so that process-wide singletons are not counted.
void measureInstanceMemory (double& objectBytes, double& totalBytes)
{
    std::make_unique<OmbrixProcessor>().reset();
    const auto before = mallinfo2();
    auto processor = std::make_unique<OmbrixProcessor>();
    const auto after = mallinfo2();
    objectBytes = static_cast<double> (sizeof (OmbrixProcessor));
    totalBytes = static_cast<double> (after.uordblks) - static_cast<double> (before.uordblks)
                 + static_cast<double> (after.hblkhd) - static_cast<double> (before.hblkhd);
}

double millisecondsToCreateEditor (OmbrixProcessor& processor, std::unique_ptr<juce::AudioProcessorEditor>& editor)
{
    const auto t0 = std::chrono::steady_clock::now();
    editor.reset (processor.createEditor());
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - t0).count();
}

// Instance memory, and editor construction with both knob film strips composed (wall time, since
// decoding and composing is what a user waits for): first in the process, again after the first
// editor has closed, and while another editor holds the shared strips. Measured once per process.
void BM_InstanceAndEditor (benchmark::State& state)
{
    static double objectBytes = 0.0, totalBytes = 0.0, firstMs = -1.0, againMs = -1.0, sharedMs = -1.0;
    if (firstMs < 0.0)
    {
        measureInstanceMemory (objectBytes, totalBytes);
        OmbrixProcessor a, b;
        std::unique_ptr<juce::AudioProcessorEditor> ea, eb;
        firstMs = millisecondsToCreateEditor (a, ea);
        ea.reset();
        againMs = millisecondsToCreateEditor (a, ea);
        sharedMs = millisecondsToCreateEditor (b, eb);
        eb.reset();
        ea.reset();
    }
    for (auto _ : state)
        benchmark::DoNotOptimize (firstMs);
    state.counters["object_kB"] = objectBytes / 1024.0;
    state.counters["instance_kB"] = totalBytes / 1024.0;
    state.counters["first_ms"] = firstMs;
    state.counters["again_ms"] = againMs;
    state.counters["shared_ms"] = sharedMs;
}
// Other work on a shared machine only ever adds time, so the report takes the best of the
// repetitions ("_min" rows) rather than their median.
double minimum (const std::vector<double>& v)
{
    return v.empty() ? 0.0 : *std::min_element (v.begin(), v.end());
}

BENCHMARK (BM_Floor)->Unit (benchmark::kMicrosecond)->ComputeStatistics ("min", minimum);
BENCHMARK (BM_Engine)->Apply (engineArguments)->Unit (benchmark::kMicrosecond)->ComputeStatistics ("min", minimum);
BENCHMARK (BM_EngineBaselineBuild)->ArgNames ({ "rate", "tape", "block" })->Args ({ 48000, 1, 512 })
    ->Unit (benchmark::kMicrosecond)->ComputeStatistics ("min", minimum);
BENCHMARK (BM_Processor)->Apply (engineArguments)->Unit (benchmark::kMicrosecond)->ComputeStatistics ("min", minimum);
BENCHMARK (BM_ProcessorDriven)->Apply (drivenArguments)->Unit (benchmark::kMicrosecond)->ComputeStatistics ("min", minimum);
BENCHMARK (BM_InstanceAndEditor)->Iterations (1);
} // namespace

int main (int argc, char** argv)
{
    kelvane::bench::useTemporaryHome();
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        benchmark::Initialize (&argc, argv);
        if (benchmark::ReportUnrecognizedArguments (argc, argv))
            result = 1;
        else
            benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    kelvane::bench::removeTemporaryHome();
    return result;
}
