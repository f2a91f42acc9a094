// Cost of the delay engine per stereo frame at 48 kHz, 512-sample blocks of noise: for the Vell
// edition's settings and for each flavour x mode, through the whole engine (frame included) and
// through the delay loop alone. Counters: ns per stereo frame and the multiple of real time.

#include "DelayBenchRig.h"

#include <benchmark/benchmark.h>

using namespace delaybench;

namespace
{
const char* const flavourNames[] = {"Digital", "Tape", "Analog", "Diffuse"};
const char* const modeNames[] = {"Stereo", "PingPong", "Dual"};

void report(benchmark::State& state)
{
    const double frames = (double)state.iterations() * blockSize;
    state.counters["ns/frame"] =
        benchmark::Counter(frames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["xRealtime"] = benchmark::Counter(frames / rate, benchmark::Counter::kIsRate);
}

void whole(benchmark::State& state, int flavour, int mode)
{
    Bench bench(vellSettings(flavour, mode));
    int b = 0;
    for (auto _ : state)
    {
        bench.process(b++);
        benchmark::DoNotOptimize(bench.buffer.getReadPointer(0)[0]);
    }
    report(state);
}

void loopOnly(benchmark::State& state, int flavour, int mode)
{
    Bench bench(vellSettings(flavour, mode));
    int b = 0;
    for (auto _ : state)
    {
        bench.run(b++);
        benchmark::DoNotOptimize(bench.raw[0][0]);
    }
    report(state);
}

const int registered = [] {
    benchmark::RegisterBenchmark("Vell/whole", whole, (int)delay::tape, (int)delay::stereo);
    benchmark::RegisterBenchmark("Vell/loop", loopOnly, (int)delay::tape, (int)delay::stereo);
    for (int f = 0; f < 4; ++f)
        for (int m = 0; m < 3; ++m)
        {
            const std::string name = std::string(flavourNames[f]) + "/" + modeNames[m];
            benchmark::RegisterBenchmark((name + "/whole").c_str(), whole, f, m);
            benchmark::RegisterBenchmark((name + "/loop").c_str(), loopOnly, f, m);
        }
    return 0;
}();
} // namespace

BENCHMARK_MAIN();
