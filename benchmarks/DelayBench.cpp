// Cost of the delay engine per stereo frame at 48 kHz, 512-sample blocks of noise: for the Vell
// edition's settings and for each flavour x mode, through the whole engine (frame included) and
// through the delay loop alone. Prints a table; each figure is the best of several runs, so that a
// busy machine disturbs it as little as possible.
//
//   delay_bench [runs (default 7)] [blocks per run (default 400)]

#include "DelayBenchRig.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace delaybench;

namespace
{
const char* const flavourNames[] = {"Digital", "Tape", "Analog", "Diffuse"};
const char* const modeNames[] = {"Stereo", "Ping-pong", "Dual"};

/** Best time per stereo frame in ns over `runs` runs of `blocks` host blocks. */
template <class Step> double bestNs(Step step, int runs, int blocks)
{
    double best = 1e300;
    int b = 0;
    for (int r = 0; r < runs; ++r)
    {
        const auto t0 = std::chrono::steady_clock::now();
        for (int k = 0; k < blocks; ++k)
            step(b++);
        const auto t1 = std::chrono::steady_clock::now();
        best =
            std::min(best, std::chrono::duration<double, std::nano>(t1 - t0).count() / (blocks * blockSize));
    }
    return best;
}

void row(const std::string& name, int flavour, int mode, int runs, int blocks)
{
    Bench bench(vellSettings(flavour, mode));
    const double whole = bestNs([&](int b) { bench.process(b); }, runs, blocks);
    const double loop = bestNs([&](int b) { bench.run(b); }, runs, blocks);
    const double frameNs = 1e9 / rate;
    std::printf("%-22s %9.1f %10.0fx %9.1f %10.0fx\n", name.c_str(), whole, frameNs / whole, loop,
                frameNs / loop);
}
} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 7;
    const int blocks = argc > 2 ? std::atoi(argv[2]) : 400;
    std::printf("48 kHz, 512-sample blocks of noise; best of %d runs of %d blocks\n", runs, blocks);
    std::printf("%-22s %9s %11s %9s %11s\n", "settings", "whole ns", "x realtime", "loop ns", "x realtime");
    row("Vell (Tape, Stereo)", delay::tape, delay::stereo, runs, blocks);
    for (int f = 0; f < 4; ++f)
        for (int m = 0; m < 3; ++m)
            row(std::string(flavourNames[f]) + " / " + modeNames[m], f, m, runs, blocks);
    return 0;
}
