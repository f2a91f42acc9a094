// Modulation, ducking and hold.

#include "DelayRig.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace delaytest;
namespace ix = delay::idx;
using P = delay::EngineProbe;

TEST(DelayStereo, ModulationSwing)
{
    // Largest offset over two LFO periods, sampled at block ends (a 64-sample step of the LFO is at
    // most 0.084 rad at 10 Hz, so the sampled peak lies within 0.1 % of the swing).
    struct Case
    {
        const char* name;
        float timeMs, rateHz;
        double swingSamples;
    };
    const Case cases[] = {
        {"0.5 Hz: 5 ms", 300, 0.5f, 240},
        {"1 Hz: 5 ms", 300, 1.0f, 240},
        {"10 Hz: 0.5 ms", 300, 10.0f, 24},
        {"10 ms delay: clipped to 4.5 ms of room", 10, 1.0f, 216},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rig rig(Settings::clean(c.timeMs, 0).set(ix::moddepth, 100).set(ix::modrate, c.rateHz));
        double most[2] = {0, 0};
        const int blocks = (int)(2.0 / c.rateHz * fs48 / 64) + 1;
        for (int b = 0; b < blocks; ++b)
        {
            rig.idle(64);
            for (int s = 0; s < 2; ++s)
                most[s] = std::max(most[s], std::abs(P::off(rig.engine, s)));
        }
        EXPECT_NEAR(most[0], c.swingSamples, c.swingSamples * 1e-3);
        EXPECT_NEAR(most[1], c.swingSamples, c.swingSamples * 1e-3);
    }
}

TEST(DelayStereo, DuckingReductions)
{
    // A steady input level (DC, so the envelope settles on it exactly), Digital, feedback 0: after
    // half a second the report and the repeats both show the reduction.
    struct Case
    {
        float duck;
        double levelDb, reductionDb;
    };
    const Case cases[] = {{100, -20, 30}, {100, -10, 30}, {100, -35, 15}, {100, -40, 10},
                          {100, -50, 0},  {100, -60, 0},  {50, -20, 15},  {0, -10, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "duck " << c.duck << " at " << c.levelDb << " dB");
        Rig rig(Settings::clean(100, 0).set(ix::duck, c.duck));
        const float level = (float)std::pow(10.0, c.levelDb / 20);
        const std::vector<float> in(24000, level);
        std::vector<float> out(24000);
        for (int o = 0; o < 24000; o += 480)
            rig.block(in.data() + o, in.data() + o, 480, out.data() + o);
        EXPECT_NEAR(rig.reported("duck"), c.reductionDb, 0.01);
        EXPECT_NEAR(db(out.back() / level), -c.reductionDb, 0.01);
    }
}

TEST(DelayStereo, DuckingLetsGoAfterTheInputStops)
{
    Rig rig(Settings::clean(100, 0).set(ix::duck, 100));
    const std::vector<float> in(480, 0.1f);
    for (int b = 0; b < 50; ++b)
        rig.block(in.data(), in.data(), 480);
    double last = rig.reported("duck");
    EXPECT_NEAR(last, 30, 0.01);
    for (int b = 0; b < 150; ++b) // 1.5 s of silence
    {
        rig.idle(480, 480);
        const double now = rig.reported("duck");
        ASSERT_LE(now, last + 1e-6);
        last = now;
    }
    EXPECT_LT(last, 0.01);
}

TEST(DelayStereo, HoldKeepsTheLoopItCaptured)
{
    // 500 ms at 48 kHz: both loops 24000 samples. Held, the repeats are periodic with the loop and
    // the input playing meanwhile never reaches them; a new time moves the heads, not the loop.
    Rig rig(Settings::clean(500, 50));
    const auto in = noise(48000 * 3, 77, 0.5f);
    int at = 0;
    const auto play = [&](int n, std::vector<float>* outL)
    {
        std::vector<float> o(480), r(480);
        for (int done = 0; done < n; done += 480, at += 480)
        {
            rig.block(in.data() + at, in.data() + at, 480, o.data(), r.data());
            if (outL) outL->insert(outL->end(), o.begin(), o.end());
        }
    };
    play(28800, nullptr);
    rig.s.set(ix::hold, 1);
    play(4800, nullptr); // hold closes in 4 ms; settle
    EXPECT_EQ(P::hold(rig.engine, 0), 24000);
    EXPECT_EQ(P::hold(rig.engine, 1), 24000);
    // one second of the left output, which must repeat every 24000 samples
    const auto playHeld = [&]
    {
        std::vector<float> held;
        play(48000, &held);
        size_t i = 0;
        while (i + 24000 < held.size() && std::abs(held[i + 24000] - held[i]) <= 1e-6f)
            ++i;
        EXPECT_EQ(i + 24000, held.size()) << "first sample off the loop: " << i;
        return held;
    };
    const auto held = playHeld();
    double energy = 0;
    for (float v : held)
        energy += (double)v * v;
    EXPECT_GT(energy, 100.0); // the loop is not silent

    rig.s.set(ix::time, 300);
    play(4800, nullptr); // the 30 ms crossfade
    EXPECT_EQ(P::dA(rig.engine, 0), 14400);
    EXPECT_EQ(P::hold(rig.engine, 0), 24000);
    playHeld();
}

TEST(DelayStereo, HoldInTheFirstBlockCapturesTheJumpedHeads)
{
    Rig rig(Settings::clean(250, 50).set(ix::hold, 1).set(ix::mode, delay::dual).set(ix::spread, 100));
    rig.idle(64);
    EXPECT_EQ(P::hold(rig.engine, 0), 12000);
    EXPECT_EQ(P::hold(rig.engine, 1), 24000);
}
