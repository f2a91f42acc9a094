// The dry path shared by the shell and the frame: the input comes out delayed by exactly the
// latency whatever the block sizes (also blocks longer than the ring), cleaned on the way in,
// silent after a latency change; the mix rule applied per sample and for a whole block.

#include "ZkDryWetMixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(DryWetMixer, DelaysByTheLatencyAcrossBlocksOfAnySize)
{
    const auto input = [](int t)
    { return t % 11 == 5 ? std::numeric_limits<float>::quiet_NaN() : 0.5f + 0.01f * t; };
    for (const int latency : {0, 1, 3, 5, 64})
    {
        zk::DryWetMixer<float> mixer;
        mixer.prepare(latency, 40);
        mixer.setLatency(latency);
        int t = 0;
        for (const int n : {1, 7, 40, 3, 16, 40})
        {
            float left[40], right[40];
            for (int i = 0; i < n; ++i)
            {
                left[i] = input(t + i);
                right[i] = -input(t + i);
            }
            const float* const in[] = {left, right};
            mixer.pushDrySamples(in, 2, n, [](float x) { return std::isfinite(x) ? x : 0.0f; });
            for (int i = 0; i < n; ++i, ++t)
            {
                const int source = t - latency;
                const float want = source < 0 || source % 11 == 5 ? 0.0f : input(source);
                ASSERT_EQ(mixer.dry(0)[i], want) << "latency " << latency << ", sample " << t;
                ASSERT_EQ(mixer.dry(1)[i], -want) << "latency " << latency << ", sample " << t;
            }
        }
    }
}

TEST(DryWetMixer, ANewLatencyStartsFromSilence)
{
    zk::DryWetMixer<double> mixer;
    mixer.prepare(8, 8);
    mixer.setLatency(2);
    const double ones[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    const double* const in[] = {ones, ones};
    const auto same = [](double x) { return x; };
    mixer.pushDrySamples(in, 2, 8, same);
    mixer.setLatency(3);
    mixer.pushDrySamples(in, 2, 8, same);
    EXPECT_EQ(mixer.latency(), 3);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(mixer.dry(1)[i], i < 3 ? 0.0 : 1.0) << i;
    mixer.setLatency(100); // held to the room prepared
    EXPECT_EQ(mixer.latency(), 8);
}

TEST(DryWetMixer, MixesProcessedIntoDry)
{
    zk::DryWetMixer<double> mixer;
    mixer.prepare(0, 4);
    const double dry[4] = {1, 1, -2, 0.5};
    const double* const in[] = {dry, dry};
    mixer.pushDrySamples(in, 2, 4, [](double x) { return x; });
    // (dry + wet (processed - dry)) gain gate
    double left[4] = {3, 3, 2, 0.5}, right[4] = {3, 3, 2, 0.5};
    double* const processed[] = {left, right};
    const zk::DryWetMix mixes[] = {{0.25, 2, 0.5}, {0, 1, 1}, {1, 1, 1}, {0.5, 4, 1}};
    mixer.mixWetSamples(processed, 2, 4, [&](int i) { return mixes[i]; });
    const double want[] = {1.5, 1, 2, 2};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(left[i], want[i]) << i;
        EXPECT_EQ(right[i], want[i]) << i;
    }

    // one mix for the block, written as floats; an out-of-range pair comes out silent
    double l[4] = {3, 3, 1e12, 0.5}, r[4] = {3, 3, 0, 0.5};
    float outL[4], outR[4];
    bool inRange = true;
    double sumSquares = 0.0;
    const double peak =
        mixer.mixWetSamplesInto(l, r, outL, outR, 4, {0.25, 2, 0.5}, 1e9, inRange, sumSquares);
    EXPECT_FALSE(inRange);
    EXPECT_EQ(outL[0], 1.5f);
    EXPECT_EQ(outL[2], 0.0f);
    EXPECT_EQ(outR[2], 0.0f);
    EXPECT_EQ(peak, 1.5);
    double want2 = 0.0;
    for (int i = 0; i < 4; ++i)
        want2 += (double)outL[i] * outL[i] + (double)outR[i] * outR[i];
    EXPECT_DOUBLE_EQ(sumSquares, want2);
}
