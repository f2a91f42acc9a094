// The eighteen settings, how raw values are read, delay times, line sizes and tail lengths.

#include "DelayRig.h"

#include <gtest/gtest.h>

using namespace delaytest;
using delay::idx::count;
namespace ix = delay::idx;
using S = zk::SettingSpec;

// Compares the settings list field by field, in index order, since the engine and these tests
// reach each value by its position. The rows must therefore stand in the order of the delay::idx
// constants, one for each index below count.
TEST(DelaySettings, ListMatchesTheTable)
{
    struct Row
    {
        const char* id;
        const char* label;
        int type;
        float min, max, def;
        const char* unit;
        int scale;
        juce::StringArray options;
    };
    // For a choice, max is the last option's index and def is an index too: Flavour has four
    // options, so max is 3, and its default 1 is Tape. Reordering options changes what a stored
    // number means.
    const Row rows[] = {
        {"time", "TIME", S::number, 1, 2000, 380, "ms", S::time, {}},
        {"tempo", "TEMPO", S::number, 40, 240, 120, "BPM", S::linear, {}},
        {"feedback", "FEEDBACK", S::number, 0, 110, 42, "%", S::linear, {}},
        {"lowcut", "LOW CUT", S::number, 20, 2000, 120, "Hz", S::logarithmic, {}},
        {"highcut", "HIGH CUT", S::number, 500, 20000, 7000, "Hz", S::logarithmic, {}},
        {"duck", "DUCKING", S::number, 0, 100, 0, "%", S::linear, {}},
        {"mix", "MIX", S::number, 0, 100, 28, "%", S::linear, {}},
        {"out", "OUTPUT", S::number, -24, 24, 0, "dB", S::decibel, {}},
        {"spread", "SPREAD", S::number, -100, 100, 50, "", S::linear, {}},
        {"moddepth", "MOD DEPTH", S::number, 0, 100, 0, "%", S::linear, {}},
        {"modrate", "MOD RATE", S::number, 0.05f, 10, 0.6f, "Hz", S::logarithmic, {}},
        {"width", "WIDTH", S::number, 0, 200, 100, "%", S::linear, {}},
        {"flavour", "Flavour", S::choice, 0, 3, 1, "", S::fromUnit, {"Digital", "Tape", "Analog", "Diffuse"}},
        {"mode", "Mode", S::choice, 0, 2, 0, "", S::fromUnit, {"Stereo", "Ping-pong", "Dual"}},
        {"div", "Note", S::choice, 0, 5, 2, "", S::fromUnit, {"1/2", "1/4", "1/8", "1/8 D", "1/8 T", "1/16"}},
        {"sync", "Sync", S::toggle, 0, 1, 0, "", S::fromUnit, {}},
        {"hold", "Hold", S::toggle, 0, 1, 0, "", S::fromUnit, {}},
        {"bypass", "Bypass", S::toggle, 0, 1, 0, "", S::fromUnit, {}},
    };
    const auto list = delay::settingsList();
    // Stops the test on a wrong length, because the loop below indexes the list up to count.
    ASSERT_EQ(list.size(), (size_t)count);
    for (int i = 0; i < count; ++i)
    {
        SCOPED_TRACE(rows[i].id);
        const auto& s = list[(size_t)i];
        EXPECT_EQ(s.id, rows[i].id);
        EXPECT_EQ(s.label, rows[i].label);
        EXPECT_EQ(s.type, rows[i].type);
        EXPECT_EQ(s.min, rows[i].min);
        EXPECT_EQ(s.max, rows[i].max);
        EXPECT_EQ(s.def, rows[i].def);
        EXPECT_EQ(s.unit, rows[i].unit);
        EXPECT_EQ(s.scale, rows[i].scale);
        EXPECT_EQ(s.options, rows[i].options);
    }
    // Ties ids to the named constants: the loop above compares positions only and would not notice
    // a constant pointing at the wrong row.
    EXPECT_EQ(zk::settingIndexOf(list, "mix"), ix::mix);
    EXPECT_EQ(zk::settingIndexOf(list, "out"), ix::out);
    EXPECT_EQ(zk::settingIndexOf(list, "bypass"), ix::bypass);
}

TEST(DelaySettings, RawValuesAreRead)
{
    struct Case
    {
        float v;
        int maxIndex, want;
    };
    // Ties go to the even neighbour: 0.5 gives 0, while 3.5 and 4.5 both give 4. Results are held
    // within 0..maxIndex, so 7 with maxIndex 3 gives 3 and -1 gives 0. NaN must be caught before
    // the conversion to int, which C++ leaves undefined for it, and reads as 0.
    const Case cases[] = {{1.5f, 2, 2}, {2.5f, 2, 2},  {7.0f, 3, 3},  {0.5f, 5, 0},         {3.5f, 5, 4},
                          {4.5f, 5, 4}, {-1.0f, 2, 0}, {1.49f, 2, 1}, {std::nanf(""), 3, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(delay::readChoice(c.v, c.maxIndex), c.want) << c.v;
    // Exactly one half is still off; the switch turns on only above it.
    EXPECT_FALSE(delay::readSwitch(0.5f));
    EXPECT_TRUE(delay::readSwitch(0.51f));
    // Quarter-note beats in the order of the "div" options: 1/8 D is 0.5 x 1.5 = 0.75, 1/8 T is
    // 0.5 x 2/3. The comparison is exact, so the third is written to full double precision.
    const double beats[] = {2.0, 1.0, 0.5, 0.75, 0.3333333333333333, 0.25};
    for (int d = 0; d < 6; ++d)
        EXPECT_EQ(delay::beatsOf(d), beats[d]);
}

TEST(DelaySettings, LineSizes)
{
    // Sizes are powers of two, so a position can wrap with the mask size - 1. Each must also hold
    // the longest delay, 6000 ms: at 88.2 kHz that is 529200 samples, just over 524288, hence
    // 1048576.
    const std::pair<double, int> cases[] = {{44100, 524288},  {48000, 524288},   {88200, 1048576},
                                            {96000, 1048576}, {176400, 2097152}, {192000, 2097152},
                                            {1500, 32768}};
    for (const auto& [rate, size] : cases)
        EXPECT_EQ(delay::lineSizeFor(rate), size) << rate;
}

// With feedback between 0 and 100 %, the expected tail is one delay plus the time the repeats take
// to fall by 60 dB: 0.38 x (1 + ln 1000 / -ln 0.42) = 3.4059 s. Feedback 0 gives the delay plus
// 0.1 s. Feedback of 110 % never decays and hold keeps the sound, so both give the 60 s cap. In
// Dual the longer side counts: at spread -100 the right side is shorter, so the left time stands.
TEST(DelaySettings, TailLengths)
{
    struct Case
    {
        const char* name;
        Settings s;
        double seconds, tolerance;
    };
    const Case cases[] = {
        {"defaults: 380 ms, 42 %", Settings(), 3.4059, 1e-4},
        {"sync 120 BPM 1/8, 42 %", Settings().set(ix::sync, 1), 2.2407, 1e-4},
        {"feedback 0, 380 ms", Settings().set(ix::feedback, 0), 0.48, 1e-12},
        {"feedback 110 %, 2000 ms: 60 s cap", Settings().set(ix::feedback, 110).set(ix::time, 2000), 60.0, 0},
        {"hold on", Settings().set(ix::hold, 1).set(ix::feedback, 0), 60.0, 0},
        {"dual, spread 100: twice the time", Settings().set(ix::mode, 2).set(ix::spread, 100), 6.8118, 1e-4},
        {"dual, spread -100: the left time", Settings().set(ix::mode, 2).set(ix::spread, -100), 3.4059, 1e-4},
        {"mode 2.5 reads as dual", Settings().set(ix::mode, 2.5f).set(ix::spread, 100), 6.8118, 1e-4},
        {"front engine: 1/4 at 120, 42 %", Settings().set(ix::sync, 1).set(ix::div, 1), 4.4815, 1e-4},
    };
    // Never prepared: the tail is worked out from the settings array alone, with no sample rate or
    // audio needed.
    delay::Engine e;
    for (const auto& c : cases)
        EXPECT_NEAR(e.tailSeconds(c.s.data()), c.seconds, c.tolerance) << c.name;
}

TEST(DelaySettings, DelayTimes)
{
    // Reported times after one block, in ms.
    struct Case
    {
        const char* name;
        Settings s;
        double bpm; ///< host tempo, 0 = none
        double fs, tL, tR;
    };
    // With sync on, the 380 ms set here has no effect; the time is 60000 / tempo x beats, so 1/8 T
    // at 240 BPM is 250 / 3 = 83.3333 ms.
    const auto synced = [](int div, float tempo)
    { return Settings::clean(380, 0).set(ix::sync, 1).set(ix::div, (float)div).set(ix::tempo, tempo); };
    // In Dual, spread 100 doubles the right time and -100 halves it. Digital reads at whole
    // samples, so 1 ms at 44.1 kHz becomes 44 samples, or 0.9977 ms, where Tape keeps the
    // fraction. At 1.5 kHz, 1 ms would be 1.5 samples, below the minimum of 2.
    const Case cases[] = {
        {"1/8 T at 240 BPM", synced(4, 240), 0, fs48, 83.3333, 83.3333},
        {"1/2 at 40 BPM", synced(0, 40), 0, fs48, 3000, 3000},
        {"dual spread 100: 6000 ms under the clamp", synced(0, 40).set(ix::mode, 2).set(ix::spread, 100), 0,
         fs48, 3000, 6000},
        {"dual spread -100", synced(0, 40).set(ix::mode, 2).set(ix::spread, -100), 0, fs48, 3000, 1500},
        {"host 90 BPM beats the tempo setting 120", synced(1, 120), 90, fs48, 666.6667, 666.6667},
        {"no host tempo: the setting", synced(1, 120), 0, fs48, 500, 500},
        {"1 ms at 44.1 kHz, Digital: 44 samples", Settings::clean(1, 0), 0, 44100, 44 / 44.1, 44 / 44.1},
        {"1 ms at 44.1 kHz, Tape: 44.1 samples", Settings::clean(1, 0).set(ix::flavour, delay::tape), 0,
         44100, 1.0, 1.0},
        {"1 ms at 1.5 kHz: held at 2 samples", Settings::clean(1, 0), 0, 1500, 2 / 1.5, 2 / 1.5},
        {"Stereo ignores spread", Settings::clean(200, 0).set(ix::spread, 100), 0, fs48, 200, 200},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rig rig(c.s, c.fs);
        rig.host.hasBpm = c.bpm > 0;
        // Without a host tempo, bpm still holds 120 so that a reader ignoring hasBpm is caught:
        // 1/8 T at 240 BPM would then report 166.7 ms instead of 83.3.
        rig.host.bpm = c.bpm > 0 ? c.bpm : 120.0;
        // One control block is enough, because the first run jumps to its delay time instead of
        // gliding or crossfading there.
        rig.idle(64);
        EXPECT_NEAR(rig.reported("tL"), c.tL, 1e-3);
        EXPECT_NEAR(rig.reported("tR"), c.tR, 1e-3);
        if (c.bpm > 0)
        {
            // the tail never follows the host: 1/4 at 120 BPM is 500 ms, plus 0.1 s
            EXPECT_NEAR(rig.engine.tailSeconds(c.s.data()), 0.6, 1e-12);
        }
    }
}

TEST(DelaySettings, DualRightSideStaysBelowTheClamp)
{
    // 6000 ms at 48 kHz is 288000 samples; the clamp is 524280 - 576 = 523704.
    Rig rig(Settings::clean(380, 0)
                .set(ix::sync, 1)
                .set(ix::div, 0)
                .set(ix::tempo, 40)
                .set(ix::mode, 2)
                .set(ix::spread, 100));
    rig.idle(64);
    // Index 1 is the right side: 60000 / 40 x 2 beats = 3000 ms, doubled by the spread, x 48
    // samples per ms.
    EXPECT_EQ(delay::EngineProbe::dA(rig.engine, 1), 288000.0);
    EXPECT_LT(288000.0, 524280 - 0.012 * fs48);
}

TEST(DelaySettings, ChangeTakenAfterBlocksThatSkippedTheComparison)
{
    // Unchanged settings are not compared again block after block; a change through the host's
    // array, and a latency query that lends the frame other values meanwhile, must still be seen.
    const auto in = noise(9600, 4, 0.5f);
    for (const int n : {16, 48, 64, 128})
    {
        SCOPED_TRACE(n);
        const auto run = [&](bool change, bool query)
        {
            Rig rig(Settings::clean(100, 50));
            std::array<std::vector<float>, 2> out{std::vector<float>(9600), std::vector<float>(9600)};
            for (int at = 0; at < 9600; at += n)
            {
                const int m = std::min(n, 9600 - at);
                // Only the first of these calls changes anything; later blocks set 60 again. With
                // blocks of 128 the change falls at sample 4864, the first block start past 4800.
                if (change && at >= 4800) rig.s.set(ix::time, 60);
                // The window is one block long, so the query runs exactly once, well before the
                // change. Its values differ from both of the rig's, so any that stayed behind
                // would alter the output.
                if (query && at >= 2400 && at < 2400 + n)
                    rig.engine.computeLatency(Settings::clean(300, 90).data());
                rig.block(in.data() + at, in.data() + at, m, out[0].data() + at, out[1].data() + at);
            }
            return out;
        };
        const auto changed = run(true, false);
        EXPECT_EQ(run(true, true), changed);
        // Shows that the change is audible at all; otherwise an engine that missed it in both runs
        // would pass the comparison above.
        EXPECT_NE(run(false, false), changed);
    }
}
