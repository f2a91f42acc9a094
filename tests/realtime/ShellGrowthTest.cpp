// The shell processor given more samples than it was prepared for, as a host that breaks its
// word does: the first such call may grow its buffers (the only allocation the audio thread may
// make), every later call up to that size runs without allocating, and the output stays finite.

#include "AudioThreadWatch.h"
#include "Plugin.h"
#include "ZkShellProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(ShellGrowth, AnOversizedBlockGrowsOnceThenRunsClean)
{
    constexpr int prepared = 512;
    zk::ShellProcessor shell(vell::makeDescription());
    shell.prepareToPlay(48000.0, prepared);
    juce::AudioBuffer<float> buffer(2, 8 * prepared);
    juce::MidiBuffer midi;
    juce::Random random(5);
    auto run = [&](int n)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample(c, i, 0.5f * (random.nextFloat() - 0.5f));
        juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), 2, n);
        rt::watch(true);
        shell.processBlock(view, midi);
        rt::watch(false);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                ASSERT_TRUE(std::isfinite(view.getSample(c, i))) << n;
    };
    for (int b = 0; b < 16; ++b)
        run(prepared);

    auto& counts = rt::counts();
    counts.reset();
    run(4 * prepared);
    const long growth = counts.allocations;
    counts.reset();
    for (int b = 0; b < 300; ++b)
        run(b % 3 == 0 ? 4 * prepared : (b % 3 == 1 ? prepared : 7));
    std::cout << "[ figures  ] first call at 4 x the prepared size: " << growth
              << " allocations; 300 calls after it: " << counts.allocations << " allocations, "
              << counts.locks << " locks\n";
    EXPECT_LE(growth, 4); // the dry buffer's storage (and its channel table), nothing else
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.frees, 0);
    EXPECT_EQ(counts.locks, 0);
    EXPECT_EQ(counts.sleeps + counts.waits + counts.io, 0);
}
