// Runs a fixed number of 512-sample blocks through the delay engine, for instruction counts under
// callgrind (benchmarks/delay-callgrind.sh runs it at two lengths and takes the difference).
//
//   delay_frames <blocks> [whole|loop] [flavour 0..3] [mode 0..2]

#include "DelayBenchRig.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace delaybench;

int main(int argc, char** argv)
{
    const int blocks = argc > 1 ? std::atoi(argv[1]) : 1000;
    const bool loop = argc > 2 && std::strcmp(argv[2], "loop") == 0;
    const int flavour = argc > 3 ? std::atoi(argv[3]) : delay::tape;
    const int mode = argc > 4 ? std::atoi(argv[4]) : delay::stereo;
    Bench bench(vellSettings(flavour, mode));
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
