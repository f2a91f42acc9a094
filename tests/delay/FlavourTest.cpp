// The four repeat flavours: the curves, the analog corner, the diffuser, the tape wander and the
// click-free switch between flavours.

#include "DelayCurves.h"
#include "DelayFlavours.h"
#include "DelayRig.h"
#include "DelaySine.h"

#include <gtest/gtest.h>

using namespace delaytest;
namespace ix = delay::idx;
using P = delay::EngineProbe;

TEST(DelayFlavours, TanhIsWithin1e9OfTheReference)
{
    // A log sweep over 1e-300 .. 1e3 both signs, plus uniform draws from a replayable seed.
    // Required: relative error under 1e-9. Measured: 2e-13 within +-12.5, 2.8e-11 beyond.
    double worst = 0, worstInside = 0;
    const auto check = [&](double x)
    {
        const long double ref = tanhl((long double)x);
        const double got = delay::tanh(x);
        const double rel = ref == 0 ? std::abs(got) : (double)fabsl((got - ref) / ref);
        worst = std::max(worst, rel);
        if (std::abs(x) <= 12.5) worstInside = std::max(worstInside, rel);
    };
    for (double x = 1e-300; x < 1e3; x *= 1.001)
    {
        check(x);
        check(-x);
    }
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> d(-20, 20);
    for (int i = 0; i < 200000; ++i)
        check(d(rng));
    EXPECT_LT(worst, 3e-11);
    EXPECT_LT(worstInside, 5e-13);
    EXPECT_EQ(delay::tanh(0.0), 0.0);
    EXPECT_TRUE(std::isnan(delay::tanh(std::nan(""))));
    EXPECT_EQ(delay::tanh(INFINITY), delay::tanh(12.5));
    EXPECT_EQ(delay::tanh(-0.3), -delay::tanh(0.3));
}

TEST(DelayFlavours, Curves)
{
    struct Case
    {
        const char* name;
        double got, want, tolerance;
    };
    const Case cases[] = {
        {"saturator 0.1", delay::saturate(0.1), 0.0995, 5e-5},
        {"saturator 1.0", delay::saturate(1.0), 0.6947, 5e-5},
        {"saturator quiet: unity gain", delay::saturate(1e-4) / 1e-4, 1.0, 1e-7},
        {"limiter 3.0", delay::limit(3.0), 1.4997, 5e-5},
        {"limiter -3.0", delay::limit(-3.0), -1.4997, 5e-5},
        {"limiter below full scale", delay::limit(0.999), 0.999, 0},
        {"limiter 1e6 stays below 1.5", delay::limit(1e6), 1.5, 1e-10},
        {"corner 300 ms", delay::bbdCut(300), 4500, 1e-9},
        {"corner 1000 ms", delay::bbdCut(1000), 2464.8, 0.05},
        {"corner 100 ms: held at 6500", delay::bbdCut(100), 6500, 0},
        {"corner 143.8 ms", delay::bbdCut(143.8), 6500, 0.5},
        {"corner 1255.2 ms", delay::bbdCut(1255.2), 2200, 0.5},
        {"corner 2000 ms: held at 2200", delay::bbdCut(2000), 2200, 0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(c.got, c.want, c.tolerance) << c.name;
    EXPECT_LT(delay::limit(1e6), 1.5);
}

TEST(DelayFlavours, AnalogCornerFollowsTheHeads)
{
    Rig rig(Settings::clean(1000, 0).set(ix::flavour, delay::analog));
    rig.idle(64);
    EXPECT_NEAR(P::fBbd(rig.engine), 2464.8, 0.05);
    rig.s.set(ix::time, 300);
    double worst = 0;
    for (int b = 0; b < 2000; ++b)
    {
        // each block sets the corner from the heads as they stand at its start
        const double ms = (P::dA(rig.engine, 0) + P::dA(rig.engine, 1)) * 500 / fs48;
        rig.idle(64);
        worst = std::max(worst, std::abs(P::fBbd(rig.engine) - delay::bbdCut(ms)));
    }
    EXPECT_LE(worst, 1.0);
    EXPECT_NEAR(P::fBbd(rig.engine), 4500, 1.0);
}

TEST(DelayFlavours, DiffuseFirstOutputAndBound)
{
    // One impulse: at tl the stage gives (-0.55)^4 of it, then nothing until the shortest left
    // all-pass (254 samples at 48 kHz) adds its first echo.
    Rig rig(Settings::clean(100, 0).set(ix::flavour, delay::diffuse));
    std::vector<float> in(6000), zero(6000);
    in[0] = 1;
    const auto out = rig.play(in, zero, blocksOf({"64", 64, 0, 0, 1, 0}, 6000));
    for (const auto& split : anySplit)
    {
        Rig again(Settings::clean(100, 0).set(ix::flavour, delay::diffuse));
        ASSERT_EQ(again.play(in, zero, blocksOf(split, 6000)), out) << split.name;
    }
    EXPECT_NEAR(out[0][4800], 0.09150625, 1e-7);
    for (int i = 4801; i < 4800 + 254; ++i)
        ASSERT_EQ(out[0][(size_t)i], 0.0f) << i;
    EXPECT_NE(out[0][4800 + 254], 0.0f);
    for (int i = 0; i < 6000; ++i)
        ASSERT_EQ(out[1][(size_t)i], 0.0f);

    // Loud noise with feedback 110 %: the stage never gives more than 1.5 (filters out of the path).
    Rig loud(Settings::clean(30, 110).set(ix::flavour, delay::diffuse));
    const auto n = noise(96000, 11, 64.0f);
    const auto o = loud.play(n, n, blocksOf({"512", 512, 0, 0, 1, 0}, 96000));
    double peak = 0;
    for (int c = 0; c < 2; ++c)
        for (float v : o[(size_t)c])
            peak = std::max(peak, (double)std::abs(v));
    EXPECT_LE(peak, 1.5);
    EXPECT_GT(peak, 1.0);
}

TEST(DelayFlavours, TapeWanderScalesWithShortDelaysOnly)
{
    // Largest modulation offset over two seconds with no modulation depth: Tape wanders, half as far
    // at 100 ms as at 200 ms or more; other flavours do not wander at all.
    const auto wander = [](float ms, int flavour)
    {
        Rig rig(Settings::clean(ms, 0).set(ix::flavour, (float)flavour));
        double most = 0;
        for (int b = 0; b < 1500; ++b)
        {
            rig.idle(64);
            most = std::max(most, std::abs(P::off(rig.engine, 0)));
            EXPECT_EQ(P::off(rig.engine, 0), P::off(rig.engine, 1)); // both sides together
        }
        return most;
    };
    const double w100 = wander(100, delay::tape), w200 = wander(200, delay::tape),
                 w800 = wander(800, delay::tape);
    EXPECT_GT(w200, 10.0); // about 0.7 ms at 48 kHz
    EXPECT_DOUBLE_EQ(w100 / w200, 0.5);
    EXPECT_EQ(w800, w200);
    for (int flavour : {delay::digital, delay::analog, delay::diffuse})
        EXPECT_EQ(wander(200, flavour), 0.0) << flavour;
}

TEST(DelayFlavours, SwitchFadesOutSwitchesAndFadesIn)
{
    // 64-sample blocks at 48 kHz: the fade moves by 64 / 240 per control block. This test samples the
    // fade after every control block, so it needs host blocks of exactly 64.
    Rig rig(Settings::clean(100, 50).set(ix::flavour, delay::tape));
    const auto in = noise(9600, 21, 0.5f);
    for (int o = 0; o < 9600; o += 64)
        rig.block(in.data() + o, in.data() + o, 64);
    ASSERT_NE(P::t1(rig.engine, 0), 0.0);

    // Tape -> Digital: the tape state is cleared at the switch.
    rig.s.set(ix::flavour, delay::digital);
    std::vector<double> fades;
    std::vector<int> fls;
    for (int b = 0; b < 9; ++b)
    {
        rig.block(in.data(), in.data(), 64);
        fades.push_back(P::fade(rig.engine));
        fls.push_back((int)rig.reported("fl"));
    }
    const std::vector<double> want = {0.7333, 0.4667, 0.2, 0, 0.2667, 0.5333, 0.8, 1, 1};
    const std::vector<int> wantFl = {1, 1, 1, 1, 0, 0, 0, 0, 0};
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(fades[i], want[i], 1e-4) << i;
    EXPECT_EQ(fls, wantFl);
    EXPECT_EQ(P::t1(rig.engine, 0), 0.0);
    EXPECT_EQ(P::t2(rig.engine, 1), 0.0);

    // Digital -> Tape while the heads crossfade to a new time: the switch jumps them to their places.
    rig.s.set(ix::flavour, delay::tape).set(ix::time, 150);
    for (int b = 0; b < 4; ++b)
        rig.block(in.data(), in.data(), 64);
    EXPECT_GT(P::xf(rig.engine, 0), 0.0); // Digital still crossfading towards 150 ms
    rig.block(in.data(), in.data(), 64);  // starts at fade 0: switch
    EXPECT_EQ(P::fl(rig.engine), delay::tape);
    EXPECT_EQ(P::xf(rig.engine, 0), 0.0);
    EXPECT_EQ(P::dA(rig.engine, 0), 7200.0);
    EXPECT_NEAR(P::fade(rig.engine), 0.2667, 1e-4);
}

TEST(DelayFlavours, ChosenAndUnchosenWithinTheFadeNeverSwitches)
{
    Rig rig(Settings::clean(100, 50).set(ix::flavour, delay::tape));
    rig.idle(640);
    double lowest = 1;
    std::vector<int> fls;
    for (int b = 0; b < 8; ++b)
    {
        rig.s.set(ix::flavour, b == 0 ? delay::digital : delay::tape); // Digital for 1.33 ms
        rig.idle(64);
        lowest = std::min(lowest, P::fade(rig.engine));
        fls.push_back((int)rig.reported("fl"));
    }
    EXPECT_NEAR(lowest, 0.7333, 1e-4);
    EXPECT_EQ(P::fade(rig.engine), 1.0);
    EXPECT_EQ(fls, std::vector<int>(8, delay::tape));
}

TEST(DelayFlavours, TapeLosesHighsAndVeryLowsOnEachTrip)
{
    // One trip (feedback 0, loop filters out of the path) of a quiet sine, against a 1 kHz sine: the
    // 6.5 kHz and 40 Hz one-poles take about 3 dB each at their corners (2.7 and 3.0 dB here).
    const auto loss = [](double hz)
    {
        Rig rig(Settings::clean(100, 0).set(ix::flavour, delay::tape));
        const int n = 57600;
        std::vector<float> in((size_t)n);
        for (int i = 0; i < n; ++i)
            in[(size_t)i] = (float)(0.01 * std::sin(2 * M_PI * hz * i / fs48));
        const auto out = rig.play(in, in, blocksOf({"512", 512, 0, 0, 1, 0}, n));
        double a = 0, b = 0;
        for (int i = 24000; i < n; ++i)
        {
            a += (double)out[0][(size_t)i] * out[0][(size_t)i];
            b += (double)in[(size_t)i] * in[(size_t)i];
        }
        return 10 * std::log10(a / b);
    };
    const double ref = loss(1000);
    struct Case
    {
        double hz, lo, hi;
    };
    for (const Case c : {Case{6500, -3.3, -2.3}, Case{40, -3.5, -2.5}})
    {
        const double d = loss(c.hz) - ref;
        EXPECT_GT(d, c.lo) << c.hz;
        EXPECT_LT(d, c.hi) << c.hz;
    }
}

TEST(DelayFlavours, AnalogCompanderSqueezesAttacksOnly)
{
    // A step after silence, one trip (feedback 0, loop filters out of the path), 300 ms (corner
    // 4500 Hz). Quiet, it passes within 0.1 %; loud, the attack is squeezed (the envelope has not
    // risen yet) and the repeat settles at 0.5 x 0.9428 (the compander's ceiling at that level).
    const auto repeat = [](float level)
    {
        Rig rig(Settings::clean(300, 0).set(ix::flavour, delay::analog));
        const int n = 19200;
        std::vector<float> in((size_t)n, level);
        return rig.play(in, in, blocksOf({"256", 256, 0, 0, 1, 0}, n))[0];
    };
    const auto quiet = repeat(0.005f), loud = repeat(0.5f);
    const int t = 14400;
    EXPECT_NEAR(quiet[(size_t)t + 4000] / 0.005, 1.0, 1e-3);
    EXPECT_NEAR(loud[(size_t)t + 4000], 0.5 * 0.9428, 1e-3);
    // Normalised to their settled levels: the quiet step rings through the band limit (above 1.03),
    // the loud one lags it by more than 10 % and rises without overshoot.
    const auto qn = [&](int i) { return (double)quiet[(size_t)(t + i)] / quiet[(size_t)t + 4000]; };
    const auto ln = [&](int i) { return (double)loud[(size_t)(t + i)] / loud[(size_t)t + 4000]; };
    EXPECT_LT(ln(7), qn(7) - 0.1);
    double quietTop = 0;
    for (int i = 0; i < 4000; ++i)
    {
        quietTop = std::max(quietTop, qn(i));
        ASSERT_LE(ln(i), 1.0 + 1e-4) << i;
    }
    EXPECT_GT(quietTop, 1.03);
}

TEST(DelayFlavours, WanderSineFollowsTheLibrarySineThroughWrapsAndOtherBlockLengths)
{
    // The tape's wow and flutter phases as the control block moves them (16-sample host blocks,
    // then blocks of 64 and 36 in turn, a reset to 0 in between), through many wraps past 2 pi:
    // the turned sine stays within 5e-14 of std::sin at every block, so it cannot drift.
    const double fs = 48000.0;
    for (const double hz : {delay::wowHz, delay::flutterHz})
    {
        delay::StepSine sine;
        double ph = 0.0, worst = 0.0;
        const auto block = [&](int m)
        {
            const double step = delay::twoPi * hz * m / fs;
            const double before = ph;
            ph += step;
            if (ph > delay::twoPi) ph -= delay::twoPi;
            worst = std::max(
                worst, std::abs(sine.next(before, step, std::cos(step), std::sin(step), ph) - std::sin(ph)));
        };
        for (int b = 0; b < 200000; ++b)
            block(16);
        ph = 0.0;
        for (int b = 0; b < 100000; ++b)
            block(b % 2 == 0 ? 64 : 36);
        EXPECT_LT(worst, 5e-14) << hz << " Hz";
    }
}
