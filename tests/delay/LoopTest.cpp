// The feedback loop: impulse responses over host block splits, the soft limiter, read heads,
// control blocks, numeric faults and the meter record.

#include "DelayCurves.h"
#include "DelayRig.h"

#include <gtest/gtest.h>

using namespace delaytest;
namespace ix = delay::idx;
using P = delay::EngineProbe;

namespace
{

struct Repeat
{
    int at;      ///< sample
    double l, r; ///< nominal heights
    int trips;   ///< times the repeat went through the DC blocker
};

struct ImpulseCase
{
    const char* name;
    Settings s;
    float inL, inR;
    std::vector<Repeat> repeats;
    bool exactZeroElsewhere; ///< no feedback: nothing at all between the repeats
};

// tl = 100 ms = 4800 samples at 48 kHz.
std::vector<ImpulseCase> impulseCases()
{
    const auto fb50 = Settings::clean(100, 50);
    return {
        {"Digital 50 %: 1, 0.5, 0.25",
         fb50,
         1,
         1,
         {{4800, 1, 1, 0}, {9600, .5, .5, 1}, {14400, .25, .25, 2}},
         false},
        {"feedback 0: exactly one repeat", Settings::clean(100, 0), 1, 1, {{4800, 1, 1, 0}}, true},
        {"ping-pong: left 1/2, right 1/4, left 1/8",
         Settings(fb50).set(ix::mode, delay::pingPong),
         1,
         0,
         {{4800, .5, 0, 0}, {9600, 0, .25, 1}, {14400, .125, 0, 2}},
         false},
        {"stereo, left only: repeats stay left",
         fb50,
         1,
         0,
         {{4800, 1, 0, 0}, {9600, .5, 0, 1}, {14400, .25, 0, 2}},
         false},
        {"width 0: half height on both sides",
         Settings(fb50).set(ix::width, 0),
         1,
         0,
         {{4800, .5, .5, 0}, {9600, .25, .25, 1}, {14400, .125, .125, 2}},
         false},
        {"width 200 %: 1.5 and -0.5",
         Settings(fb50).set(ix::width, 200),
         1,
         0,
         {{4800, 1.5, -.5, 0}, {9600, .75, -.25, 1}, {14400, .375, -.125, 2}},
         false},
        {"dual, spread 100: right at twice the time",
         Settings::clean(100, 0).set(ix::mode, delay::dual).set(ix::spread, 100),
         1,
         1,
         {{4800, 1, 0, 0}, {9600, 0, 1, 0}},
         true},
    };
}
} // namespace

TEST(DelayLoop, ImpulseResponsesOverBlockSplits)
{
    // Heights: each trip through the DC blocker takes dcShare = 1 - e^(-2 pi 5 / fs) = 6.5e-4 of the
    // repeat (0.0057 dB); a repeat after k trips may lie up to 1.5 k dcShare below nominal. Between
    // repeats only the blocker's own tail (< 1e-3) may sound.
    const int n = 16000;
    const double share = dcShare(fs48);
    for (const auto& c : impulseCases())
    {
        SCOPED_TRACE(c.name);
        std::vector<float> inL((size_t)n), inR((size_t)n);
        inL[0] = c.inL;
        inR[0] = c.inR;
        std::array<std::vector<float>, 2> first;
        for (const auto& split : anySplit)
        {
            SCOPED_TRACE(split.name);
            Rig rig(c.s);
            const auto out = rig.play(inL, inR, blocksOf(split, n));
            if (first[0].empty())
            {
                first = out;
                for (int i = 0; i < n; ++i)
                {
                    double wantL = 0, wantR = 0;
                    int trips = 0;
                    for (const auto& r : c.repeats)
                        if (r.at == i)
                        {
                            wantL = r.l;
                            wantR = r.r;
                            trips = r.trips;
                        }
                    const double tol = c.exactZeroElsewhere ? 0.0 : 1e-3;
                    const double tolL = wantL != 0 ? std::abs(wantL) * 1.5 * trips * share + 1e-7 : tol;
                    const double tolR = wantR != 0 ? std::abs(wantR) * 1.5 * trips * share + 1e-7 : tol;
                    ASSERT_NEAR(out[0][(size_t)i], wantL, tolL) << "left, sample " << i;
                    ASSERT_NEAR(out[1][(size_t)i], wantR, tolR) << "right, sample " << i;
                }
            }
            else
            {
                ASSERT_EQ(out[0], first[0]);
                ASSERT_EQ(out[1], first[1]);
            }
        }
    }
}

TEST(DelayLoop, VellSettingsAreIndependentOfSplitsInMultiplesOf64)
{
    // Tape's wander, the ramps and the glides are worked out per control block of 64 samples, so only
    // host blocks that are multiples of 64 keep the control grid (and the output) unchanged. A block
    // of, say, 100 samples runs control blocks of 64 and 36 and moves the wander differently.
    const Split splits[] = {{"64", 64, 0, 0, 1, 0},
                            {"128", 128, 0, 0, 1, 0},
                            {"192", 192, 0, 0, 1, 0},
                            {"512", 512, 0, 0, 1, 0},
                            {"random multiples of 64", 0, 64, 2048, 64, 7}};
    const int n = 48000;
    const auto in = noise(n, 42, 0.5f);
    std::array<std::vector<float>, 2> first;
    for (const auto& split : splits)
    {
        SCOPED_TRACE(split.name);
        Rig rig(Settings::vell());
        const auto out = rig.play(in, in, blocksOf(split, n));
        if (first[0].empty())
            first = out;
        else
        {
            ASSERT_EQ(out[0], first[0]);
            ASSERT_EQ(out[1], first[1]);
        }
    }
}

TEST(DelayLoop, LimiterTakesALoudSampleDownTo1_4997)
{
    RawEngine e;
    e.prepare(fs48, 4096, 2);
    const auto s = Settings::clean(100, 0);
    e.use(s.data());
    std::vector<double> L(4864), R(4864);
    L[0] = R[0] = 3.0;
    for (int o = 0; o < 4864; o += 128)
        e.run(L.data() + o, R.data() + o, 128);
    const float limited = (float)(1.0 + 0.5 * std::tanh(4.0));
    EXPECT_NEAR(limited, 1.4997, 5e-5);
    EXPECT_EQ(P::line(e, 0)[0], limited); // what was written for sample 0
    EXPECT_EQ(L[4800], (double)limited);  // and heard one delay later
    EXPECT_EQ(R[4800], (double)limited);
    juce::DynamicObject rec;
    e.report(rec);
    EXPECT_NEAR((double)rec.getProperty("lim"), 3.0 - limited, 1e-6);
}

TEST(DelayLoop, LimitedRepeatOverBlockSplits)
{
    const float limited = (float)(1.0 + 0.5 * std::tanh(4.0));
    std::vector<float> in(9600);
    in[0] = 3.0f;
    for (const auto& split : anySplit)
    {
        Rig rig(Settings::clean(100, 0));
        const auto out = rig.play(in, in, blocksOf(split, 9600));
        EXPECT_EQ(out[0][4800], limited) << split.name;
        EXPECT_NEAR(rig.reported("lim"), 3.0 - limited, 1e-6) << split.name;
    }
}

TEST(DelayLoop, PeaksReportedWhateverTheHostBlocks)
{
    // short host blocks raise the peaks over several control blocks before a report takes them
    auto in = noise(9600, 3, 0.5f);
    in[5000] = 0.9f;
    const auto peaksOf = [&](const Split& split)
    {
        Rig rig(Settings::clean(50, 50));
        rig.play(in, in, blocksOf(split, 9600));
        const auto rec = rig.report();
        std::vector<double> v;
        for (const char* k : {"inL", "inR", "wetL", "wetR"})
            v.push_back((double)rec->getProperty(k));
        return v;
    };
    const auto want = peaksOf({"512", 512, 0, 0, 1, 0});
    EXPECT_FLOAT_EQ((float)want[0], 0.9f);
    EXPECT_GT(want[2], 0.5);
    for (const int n : {1, 16, 48, 64, 333})
    {
        const auto got = peaksOf({"n", n, 0, 0, 1, 0});
        for (size_t k = 0; k < want.size(); ++k)
            EXPECT_NEAR(got[k], want[k], 1e-6) << n << " " << k;
    }
}

TEST(DelayLoop, Feedback110NeverWritesAbove1_5)
{
    // Digital with open filters hears exactly what the line holds one delay back, so the wet output
    // shows every value written. Loud noise for one second, then five seconds of silence.
    Rig rig(Settings::clean(10, 110));
    const int loud = 48000, quiet = 5 * 48000;
    auto in = noise(loud, 5, 1.0f);
    in.resize((size_t)(loud + quiet), 0.0f);
    const auto out = rig.play(in, in, blocksOf({"256", 256, 0, 0, 1, 0}, (int)in.size()));
    for (const auto& split : anySplit)
    {
        Rig again(Settings::clean(10, 110));
        ASSERT_EQ(again.play(in, in, blocksOf(split, (int)in.size())), out) << split.name;
    }
    double peak = 0;
    for (int c = 0; c < 2; ++c)
        for (float v : out[(size_t)c])
            peak = std::max(peak, (double)std::abs(v));
    EXPECT_LE(peak, 1.5);
    EXPECT_GT(peak, 1.0);
    for (int c = 0; c < 2; ++c)
        for (float v : P::line(rig.engine, c))
            ASSERT_LE(std::abs(v), 1.5f);
    // "lim": what the limiter took off since the last report; positive while the loop rings, never
    // more than the largest value that can reach it (input 1 + 1.1 x (1.5 + 1.5 of DC blocker memory))
    // minus its limited value.
    const double lim = rig.reported("lim");
    EXPECT_GT(lim, 0.0);
    EXPECT_LE(lim, 4.3 - delay::limitAbove(4.3));
    // The loop settles at the limiter's fixed point instead of growing: equal levels in the last two
    // quarter seconds.
    const auto rms = [&](size_t from)
    {
        double sum = 0;
        for (size_t i = from; i < from + 12000; ++i)
            sum += (double)out[0][i] * out[0][i];
        return std::sqrt(sum / 12000);
    };
    EXPECT_NEAR(db(rms(in.size() - 12000) / rms(in.size() - 24000)), 0.0, 0.1);
}

TEST(DelayLoop, DigitalHeadsCrossfadeTwiceWithoutAJump)
{
    // 100 -> 200 ms and back within 10 ms: one 30 ms crossfade to 200 ms, then one back to 100 ms.
    // A 100 Hz sine moves by at most 0.0131 per sample; a crossfade adds at most 1.5 / 1440 x 2.
    Rig rig(Settings::clean(100, 0));
    const int n = 64;
    std::vector<float> sine(n);
    long t = 0;
    float last = 0;
    double maxStep = 0;
    const auto step = [&](int blocks, std::vector<double>* tL, std::vector<double>* dB)
    {
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < n; ++i, ++t)
                sine[(size_t)i] = (float)std::sin(2 * M_PI * 100 * t / fs48);
            std::vector<float> out(n);
            rig.block(sine.data(), sine.data(), n, out.data());
            for (float v : out)
            {
                if (t > 6000) maxStep = std::max(maxStep, (double)std::abs(v - last));
                last = v;
            }
            if (tL) tL->push_back(rig.reported("tL"));
            if (dB) dB->push_back(P::xf(rig.engine, 0) > 0 ? P::dB(rig.engine, 0) : 0.0);
        }
    };
    step(150, nullptr, nullptr); // 200 ms at 100 ms
    std::vector<double> tL, dB;
    rig.s.set(ix::time, 200);
    step(7, &tL, &dB); // 448 samples, 9.3 ms
    rig.s.set(ix::time, 100);
    step(60, &tL, &dB);
    // The reported time follows the crossfade's half-way points: 200 ms from sample 720, 100 ms again
    // from 1440 + 720.
    int to200 = -1, back = -1;
    for (size_t b = 0; b < tL.size(); ++b)
    {
        if (to200 < 0 && std::abs(tL[b] - 200) < 1e-3) to200 = (int)(b + 1) * n;
        if (to200 >= 0 && back < 0 && std::abs(tL[b] - 100) < 1e-3) back = (int)(b + 1) * n;
    }
    EXPECT_NEAR(to200, 720, 64);
    EXPECT_NEAR(back, 2160, 64);
    // One crossfade towards 9600 samples, then one towards 4800, 2880 samples in all, then none.
    int fadingBlocks = 0;
    std::vector<double> targets;
    for (double d : dB)
    {
        fadingBlocks += d != 0;
        if (d != 0 && (targets.empty() || targets.back() != d)) targets.push_back(d);
    }
    EXPECT_EQ(targets, (std::vector<double>{9600, 4800}));
    EXPECT_NEAR(fadingBlocks * n, 2880, 64);
    EXPECT_EQ(P::dA(rig.engine, 0), 4800);
    EXPECT_LT(maxStep, 0.0131 + 0.0021 + 1e-4);
}

TEST(DelayLoop, TapeHeadMovesAtTheLimitThenClosesExponentially)
{
    // 100 -> 1000 ms at 48 kHz: 0.75 samples per sample until within 0.75 / gk = 4320 samples (51840
    // samples), then the remaining distance falls with the 0.12 s time constant.
    auto s = Settings::clean(100, 0).set(ix::flavour, delay::tape);
    Rig rig(s);
    rig.idle(6400);
    ASSERT_EQ(P::dA(rig.engine, 0), 4800);
    rig.s.set(ix::time, 1000);
    const double gk = 1 - std::exp(-1 / (0.12 * fs48));
    const double knee = (43200 - 0.75 / gk) / 0.75;
    long k = 0;
    for (; k + 64 <= (long)knee; k += 64)
    {
        rig.idle(64);
        ASSERT_EQ(P::dA(rig.engine, 0), 4800 + 0.75 * (double)(k + 64)) << k;
    }
    rig.idle(64);
    k += 64;
    // From the knee on: remaining(t) = 0.75 / gk x (1 - gk)^t.
    const double atKnee = 48000 - P::dA(rig.engine, 0);
    EXPECT_NEAR(atKnee, 0.75 / gk * std::pow(1 - gk, (double)k - knee), 2.0);
    rig.idle(5760); // one time constant
    EXPECT_NEAR((48000 - P::dA(rig.engine, 0)) / atKnee, std::exp(-1.0), 0.01);
    EXPECT_NEAR(rig.reported("tL"), P::dA(rig.engine, 0) / 48, 1e-3);
}

TEST(DelayLoop, FirstRunAfterResetJumps)
{
    for (int flavour : {delay::digital, delay::tape})
    {
        SCOPED_TRACE(flavour);
        Rig rig(Settings::clean(100, 0).set(ix::flavour, (float)flavour));
        rig.idle(9600);
        rig.engine.reset(); // as the frame does after a fault; time changed while stopped
        rig.s.set(ix::time, 500);
        std::vector<float> in(24064), out(24064);
        in[0] = 1;
        rig.block(in.data(), in.data(), 64, out.data());
        EXPECT_EQ(rig.reported("tL"), 500.0);
        EXPECT_EQ(P::xf(rig.engine, 0), 0.0);
        if (flavour == delay::digital)
        {
            for (int o = 64; o < 24064; o += 64)
                rig.block(in.data() + o, in.data() + o, 64, out.data() + o);
            EXPECT_EQ(out[24000], 1.0f);
            EXPECT_EQ(out[23999], 0.0f);
        }
    }
}

TEST(DelayLoop, ControlBlocksOf64And36)
{
    // run(100) works as blocks of 64 and 36: feedback glides by e^(-64 / 960) and then e^(-36 / 960).
    RawEngine e;
    e.prepare(fs48, 4096, 2);
    auto s = Settings::clean(100, 0);
    e.use(s.data());
    std::vector<double> L(100), R(100);
    e.run(L.data(), R.data(), 64);
    s.set(ix::feedback, 100);
    e.run(L.data(), R.data(), 100);
    const double k64 = 1 - std::exp(-64 / (0.02 * fs48)), k36 = 1 - std::exp(-36 / (0.02 * fs48));
    const double after64 = k64;
    EXPECT_DOUBLE_EQ(P::fb(e), after64 + (1 - after64) * k36);
}

TEST(DelayLoop, NaNInAFilterMemoryStaysOutOfTheLines)
{
    // Raw engine: the poisoned call hears NaN, writes 0 where it would have written NaN, zeroes the
    // filter memory, fails its health check on the DC blocker and resets; the next call is clean.
    RawEngine e;
    e.prepare(fs48, 4096, 2);
    const auto s = Settings::clean(10, 50).set(ix::highcut, 7000);
    e.use(s.data());
    const auto in = noise(4800, 3, 0.5f);
    std::vector<double> L(64), R(64);
    for (int o = 0; o < 4800; o += 64)
    {
        for (int i = 0; i < 64; ++i)
            L[(size_t)i] = R[(size_t)i] = in[(size_t)(o + i)];
        e.run(L.data(), R.data(), 64);
    }
    P::poisonHighCut(e, 0);
    const int wBefore = P::w(e);
    for (int i = 0; i < 64; ++i)
        L[(size_t)i] = R[(size_t)i] = 0.25;
    e.run(L.data(), R.data(), 64);
    EXPECT_TRUE(std::isnan(L[0]));
    EXPECT_TRUE(std::isnan(L[63]));
    EXPECT_EQ(P::lp0(e, 0), 0.0);
    EXPECT_FALSE(P::primed(e)); // the health check reset the engine
    for (int c = 0; c < 2; ++c)
        for (float v : P::line(e, c))
            ASSERT_TRUE(v == 0.0f) << "the reset silenced the line";
    EXPECT_EQ(P::w(e), (wBefore + 64) & (P::size(e) - 1));
    for (int o = 0; o < 4800; o += 64)
    {
        for (int i = 0; i < 64; ++i)
            L[(size_t)i] = R[(size_t)i] = in[(size_t)(o + i)];
        e.run(L.data(), R.data(), 64);
        for (int i = 0; i < 64; ++i)
            ASSERT_TRUE(std::isfinite(L[(size_t)i]) && std::isfinite(R[(size_t)i]));
    }
    EXPECT_NE(L[63], 0.0); // repeats again
}

TEST(DelayLoop, AStateThatRunsAwayIsResetWithin64SamplesWhateverTheCallLength)
{
    // Calls shorter than a control block share one health check: the reset comes once 64 samples
    // have run since the last check, and every call after it is clean.
    for (const int callLength : {1, 16, 37, 64, 128})
    {
        SCOPED_TRACE(testing::Message() << "calls of " << callLength);
        RawEngine e;
        e.prepare(fs48, 4096, 2);
        const auto s = Settings::clean(10, 50).set(ix::highcut, 7000);
        e.use(s.data());
        const auto in = noise(4800, 3, 0.5f);
        std::vector<double> L((size_t)callLength), R((size_t)callLength);
        auto call = [&](int at)
        {
            for (int i = 0; i < callLength; ++i)
                L[(size_t)i] = R[(size_t)i] = in[(size_t)((at + i) % 4800)];
            e.run(L.data(), R.data(), callLength);
        };
        int at = 0;
        for (; at < 4800; at += callLength)
            call(at);
        P::poisonHighCut(e, 0);
        int sincePoison = 0;
        while (P::primed(e) && sincePoison < 64 + callLength)
        {
            call(at);
            at += callLength;
            sincePoison += callLength;
        }
        EXPECT_FALSE(P::primed(e)) << "no reset after " << sincePoison << " samples";
        EXPECT_LE(sincePoison, std::max(64, callLength) + callLength);
        for (int k = 0; k < 4800 / callLength; ++k, at += callLength)
        {
            call(at);
            for (int i = 0; i < callLength; ++i)
                ASSERT_TRUE(std::isfinite(L[(size_t)i]) && std::isfinite(R[(size_t)i])) << "call " << k;
        }
    }
}

TEST(DelayLoop, NaNInAFilterMemoryIsSilencedByTheFrame)
{
    Rig rig(Settings::clean(10, 50).set(ix::highcut, 7000));
    const auto in = noise(4800, 3, 0.5f);
    for (int o = 0; o < 4800; o += 64)
        rig.block(in.data() + o, in.data() + o, 64);
    P::poisonHighCut(rig.engine, 0);
    std::vector<float> outL(64), outR(64);
    rig.block(in.data(), in.data(), 64, outL.data(), outR.data());
    for (int i = 0; i < 64; ++i)
    {
        ASSERT_EQ(outL[(size_t)i], 0.0f);
        ASSERT_EQ(outR[(size_t)i], 0.0f);
    }
    bool repeats = false;
    for (int o = 0; o < 4800; o += 64)
    {
        rig.block(in.data() + o, in.data() + o, 64, outL.data(), outR.data());
        for (int i = 0; i < 64; ++i)
        {
            ASSERT_TRUE(std::isfinite(outL[(size_t)i]) && std::isfinite(outR[(size_t)i]));
            repeats |= outL[(size_t)i] != 0.0f;
        }
    }
    EXPECT_TRUE(repeats);
}

TEST(DelayLoop, ReportReadTwiceWithoutAudio)
{
    Rig rig(Settings::clean(250, 50).set(ix::flavour, delay::tape).set(ix::duck, 100));
    const auto in = noise(24000, 8, 0.5f);
    for (int o = 0; o < 24000; o += 480)
        rig.block(in.data() + o, in.data() + o, 480);
    const auto a = rig.report(), b = rig.report();
    const char* keys[] = {"fl", "duck", "tL", "tR", "wetL", "wetR", "inL", "inR", "lim"};
    for (const char* k : keys)
        ASSERT_TRUE(a->hasProperty(k)) << k;
    EXPECT_TRUE(a->getProperty("fl").isInt());
    EXPECT_EQ((int)a->getProperty("fl"), 1);
    EXPECT_GT((double)a->getProperty("wetL"), 0.0);
    EXPECT_NEAR((double)a->getProperty("inL"), 0.5, 1e-3);
    EXPECT_GT((double)a->getProperty("duck"), 10.0);
    for (const char* k : {"wetL", "wetR", "inL", "inR", "lim"})
        EXPECT_EQ((double)b->getProperty(k), 0.0) << k;
    for (const char* k : {"fl", "duck", "tL", "tR"})
        EXPECT_EQ(b->getProperty(k), a->getProperty(k)) << k;
    // The meter record keeps the frame's keys first, then the engine's.
    juce::DynamicObject rec;
    rig.engine.fillReport(rec);
    const auto& props = rec.getProperties();
    ASSERT_EQ(props.size(), 18);
    EXPECT_EQ(props.getName(9).toString(), "fl");
    EXPECT_EQ(props.getName(17).toString(), "lim");
}
