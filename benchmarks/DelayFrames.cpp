// Runs a fixed number of 512-sample blocks through the delay engine, for instruction counts under
// callgrind (benchmarks/delay-callgrind.sh runs it at two lengths and takes the difference).
//
//   delay_frames <blocks> [whole|loop|plain] [flavour 0..3] [mode 0..2] [ID=VALUE ...]
//
// "plain" is the loop with every block through the engine's plain per-sample loop; ID=VALUE sets
// any other setting by its id (width=150, duck=50, hold=1 ...).

#include "DelayBenchRig.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace delaybench;

namespace delay
{
/** The engine's test hook, here only to choose the plain loop. */
struct EngineProbe
{
    static void usePlainLoop(Engine& e, bool on) { e.plainLoop = on; }
};
} // namespace delay

int main(int argc, char** argv)
{
    const int blocks = argc > 1 ? std::atoi(argv[1]) : 1000;
    const bool plain = argc > 2 && std::strcmp(argv[2], "plain") == 0;
    const bool loop = plain || (argc > 2 && std::strcmp(argv[2], "loop") == 0);
    const int flavour = argc > 3 ? std::atoi(argv[3]) : delay::tape;
    const int mode = argc > 4 ? std::atoi(argv[4]) : delay::stereo;
    auto values = vellSettings(flavour, mode);
    const auto list = delay::settingsList();
    for (int a = 5; a < argc; ++a)
    {
        const juce::String arg(argv[a]);
        const int at = zk::settingIndexOf(list, arg.upToFirstOccurrenceOf("=", false, false));
        if (at < 0 || !arg.contains("="))
        {
            std::fprintf(stderr, "delay_frames: no setting %s\n", argv[a]);
            return 2;
        }
        values[(size_t)at] = arg.fromFirstOccurrenceOf("=", false, false).getFloatValue();
    }
    Bench bench(values);
    delay::EngineProbe::usePlainLoop(bench.engine, plain);
    double sum = 0;
    for (int b = 0; b < blocks; ++b)
    {
        if (loop)
        {
            bench.run(b);
            sum += bench.raw[0][0];
        }
        else
        {
            bench.process(b);
            sum += bench.buffer.getSample(0, 0);
        }
    }
    std::printf("%d blocks, checksum %.9g\n", blocks, sum);
    return 0;
}
