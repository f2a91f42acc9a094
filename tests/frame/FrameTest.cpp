/*
 * Runs a recording engine inside the frame's processor and checks what the frame adds around it:
 * input cleaning, chunking, latency alignment, gating, bypass, metering and message routing. The
 * fixture holds the settings and host info; a test prepares the probe, fills a buffer and
 * processes it in place. The frame calls back into the probe, which notes what it was given and
 * multiplies the samples by a known gain, so the expected output can be worked out by hand. State
 * carries over from block to block within a test, so the order of the process calls matters.
 */
#include "ZkFx.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;

// settings of the probe's list: mix (%), out (dB), bypass
enum
{
    // These index the fixture's settings list, so their order has to match the order of its
    // initial values: mix, out, bypass.
    mixAt,
    outAt,
    bypassAt,
    count
};

/** An engine on the frame that records what the frame hands it and whose output is its input
    times `wetGain` (or anything a test puts in `poison`). */
struct Probe : zk::fx::Processor
{
    // Passing -1 as the mix index stands for a settings list without a mix.
    explicit Probe(int mixIndex = mixAt) : Processor(count, mixIndex, outAt, bypassAt) {}

    int latencyInSamples = 0;
    double wetGain = 2.0;
    int poison = -1; ///< index within the next chunk that comes out as NaN
    int resets = 0, starts = 0, changes = 0;
    std::vector<int> chunks;
    std::vector<double> ppqSeen;
    std::vector<double> seenL, seenR, dryL_, gates;
    // Compares pointers, not samples: true when both sides were handed the same channel, as with a
    // mono buffer.
    bool afterOutputSameChannel = false;

    void start() override { ++starts; }
    void reset() override { ++resets; }
    int latencyFor() override { return latencyInSamples; }
    void changed() override { ++changes; }
    void run(double* l, double* r, int n) override
    {
        chunks.push_back(n);
        // Read inside run because the frame moves the position on between the chunks of one block.
        ppqSeen.push_back(host.ppq);
        for (int i = 0; i < n; ++i)
        {
            // Noted before the gain is applied, so these are the engine's input, not its output.
            seenL.push_back(l[i]);
            seenR.push_back(r[i]);
            dryL_.push_back(dryL[i]);
            l[i] *= wetGain;
            r[i] *= wetGain;
        }
        if (poison >= 0 && poison < n) l[poison] = std::numeric_limits<double>::quiet_NaN();
        // One shot: cleared after whichever chunk runs next, even if the index lay beyond that
        // chunk's end.
        poison = -1;
    }
    void afterOutput(float* l, float* r, int) override { afterOutputSameChannel = (l == r); }
};

struct Frame : testing::Test
{
    // gtest builds a new fixture for each test, so a test may change these freely. The defaults
    // are fully wet, 0 dB, not bypassed.
    std::vector<float> settings{100.0f, 0.0f, 0.0f};
    zk::HostInfo host;

    void process(Probe& p, juce::AudioBuffer<float>& b) { p.process(b, settings.data(), host); }

    static juce::AudioBuffer<float> constant(int channels, int n, float value)
    {
        juce::AudioBuffer<float> b(channels, n);
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill(b.getWritePointer(c), value, n);
        return b;
    }
};
} // namespace

TEST(FrameCleaning, InputSampleTable)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Infinities clamp to the limit of 64 with their sign, while NaN and magnitudes below 1e-20
    // become 0. 1e-19f lies above that threshold and must come through exactly.
    const std::pair<float, double> cases[] = {
        {inf, 64.0},    {-inf, -64.0},   {std::nanf(""), 0.0},
        {1e-21f, 0.0},  {-1e-21f, 0.0},  {1e-19f, (double)1e-19f},
        {100.0f, 64.0}, {-0.25f, -0.25}, {0.0f, 0.0},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(zk::fx::Processor::clean(in), out) << in;
}

TEST_F(Frame, MonoBufferFeedsBothSidesAndWritesOnlyChannelZero)
{
    Probe p;
    p.prepare(rate, 64, 1);
    auto b = constant(1, 64, 0.25f);
    process(p, b);
    EXPECT_EQ(p.seenL, p.seenR);
    EXPECT_TRUE(p.afterOutputSameChannel);
    EXPECT_FLOAT_EQ(b.getSample(0, 10), 0.5f);
}

TEST_F(Frame, ChunksAndSongPosition)
{
    Probe p;
    p.prepare(rate, 300, 2);
    host.playing = true;
    host.hasPosition = true;
    host.bpm = 120.0;
    host.ppq = 4.0;
    auto b = constant(2, 300, 0.1f);
    process(p, b);
    // Chunks hold at most 128 samples, so 300 splits into 128 + 128 + 44.
    EXPECT_EQ(p.chunks, (std::vector<int>{128, 128, 44}));
    // Quarter notes per sample: 120 / 60 / 48000 = 1/24000, so the second chunk starts at about
    // 4.00533.
    const double perSample = 120.0 / 60.0 / rate;
    ASSERT_EQ(p.ppqSeen.size(), 3u);
    EXPECT_DOUBLE_EQ(p.ppqSeen[0], 4.0);
    EXPECT_NEAR(p.ppqSeen[1], 4.0 + 128 * perSample, 1e-12);
    EXPECT_NEAR(p.ppqSeen[2], 4.0 + 256 * perSample, 1e-12);

    host.playing = false; // stopped: the position stays where the host put it
    p.ppqSeen.clear();
    process(p, b);
    EXPECT_EQ(p.ppqSeen, (std::vector<double>{4.0, 4.0, 4.0}));
}

TEST_F(Frame, LatencyFromTheFirstBlockIsTakenAtOnce)
{
    Probe p;
    p.latencyInSamples = 300;
    p.wetGain = 1.0;
    settings[mixAt] = 0.0f; // dry only: shows the alignment
    p.prepare(rate, 128, 2);
    EXPECT_EQ(p.computeLatency(settings.data()), 300);
    p.prepare(rate, 128, 2);
    juce::AudioBuffer<float> b(2, 128);
    std::vector<float> out;
    for (int block = 0; block < 4; ++block)
    {
        for (int i = 0; i < 128; ++i)
            for (int c = 0; c < 2; ++c)
                b.setSample(c, i, (float)(block * 128 + i + 1) / 1000.0f);
        process(p, b);
        if (block == 0)
        {
            EXPECT_EQ(p.latency(), 300);
        }
        out.insert(out.end(), b.getReadPointer(0), b.getReadPointer(0) + 128);
    }
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(out[(size_t)i], 0.0f) << i;
    // Output sample 300 is the first input, 0.001, at full level; a fade-in would scale it down.
    for (int i = 300; i < 512; ++i)
        ASSERT_FLOAT_EQ(out[(size_t)i], (float)(i - 300 + 1) / 1000.0f) << i; // no fade
}

TEST_F(Frame, LatencyChangeWhileRunningFadesSwitchesWaitsAndReturns)
{
    Probe p;
    p.wetGain = 1.0;
    p.prepare(rate, 128, 2);
    auto b = constant(2, 128, 0.5f);
    process(p, b); // running at latency 0
    const int resetsBefore = p.resets;

    p.latencyInSamples = 300;
    // gate at the end of each chunk, read from the last output sample (G = x^2 (3 - 2x))
    auto gateOut = [](float y) { return y / 0.5f; };
    auto smooth = [](double x) { return x * x * (3.0 - 2.0 * x); };
    // The gate moves over 480 samples, 10 ms at 48 kHz. x runs 0.733, 0.467, 0.2, then is held at
    // 0, so the fade down takes four chunks.
    const double step = 128.0 / 480.0;
    double x = 1.0;
    for (int chunk = 0; chunk < 4; ++chunk)
    {
        // Processing overwrites the buffer, so it is refilled; otherwise the gate would be applied
        // to already faded samples.
        b = constant(2, 128, 0.5f);
        process(p, b);
        x = std::max(0.0, x - step);
        EXPECT_NEAR(gateOut(b.getSample(0, 127)), smooth(x), 1e-6) << chunk;
        // The old latency stays in force until the gate has closed, including the chunk in which
        // it reaches 0.
        EXPECT_EQ(p.latency(), 0);
    }
    EXPECT_EQ(x, 0.0);
    // the next chunk switches and stays down; the wait counts the 300 samples down
    b = constant(2, 128, 0.5f);
    process(p, b);
    EXPECT_EQ(p.latency(), 300);
    EXPECT_EQ(p.resets, resetsBefore + 1);
    EXPECT_EQ(b.getMagnitude(0, 128), 0.0f);
    for (int chunk = 0; chunk < 2; ++chunk) // wait 300 -> 172 -> 44: still down
    {
        b = constant(2, 128, 0.5f);
        process(p, b);
        EXPECT_EQ(b.getMagnitude(0, 128), 0.0f) << chunk;
    }
    // 44 - 128 is below 0, so this chunk takes the first step up: x = 0.267 gives a gate of about
    // 0.175.
    b = constant(2, 128, 0.5f); // wait reaches <= 0: fade up begins
    process(p, b);
    EXPECT_GT(b.getSample(0, 127), 0.0f);
    EXPECT_NEAR(gateOut(b.getSample(0, 127)), smooth(step), 1e-6);
    // Three more steps bring x to 1 (0.533, 0.8, then capped), so the last chunk runs fully open.
    for (int chunk = 0; chunk < 4; ++chunk)
    {
        b = constant(2, 128, 0.5f);
        process(p, b);
    }
    EXPECT_FLOAT_EQ(b.getSample(0, 127), 0.5f);
}

TEST_F(Frame, FaultySampleIsSilencedAndTheEngineResetOnce)
{
    Probe p;
    p.prepare(rate, 128, 2);
    auto b = constant(2, 128, 0.25f);
    process(p, b);
    const int resetsBefore = p.resets;
    p.poison = 17;
    b = constant(2, 128, 0.25f);
    process(p, b);
    EXPECT_EQ(p.resets, resetsBefore + 1);
    for (int i = 0; i < 128; ++i)
    {
        // The NaN is put in the left channel alone, yet both channels are silent at that sample,
        // and the rest of the chunk still comes out as 2 x 0.25.
        const float expected = i == 17 ? 0.0f : 0.5f;
        ASSERT_EQ(b.getSample(0, i), expected) << i;
        ASSERT_EQ(b.getSample(1, i), expected) << i;
    }
    b = constant(2, 128, 0.25f);
    process(p, b);
    // No further reset: one bad sample costs one reset, and the next block plays normally.
    EXPECT_EQ(p.resets, resetsBefore + 1);
    EXPECT_FLOAT_EQ(b.getSample(0, 64), 0.5f);
}

TEST_F(Frame, BypassIsTheAlignedDryAtUnityAndGlides)
{
    Probe p;
    settings = {50.0f, -12.0f, 1.0f};
    p.prepare(rate, 128, 2);
    auto b = constant(2, 128, 0.3f);
    process(p, b);
    EXPECT_FLOAT_EQ(b.getSample(0, 5), 0.3f); // bypass from the first block: no glide in

    settings[bypassAt] = 0.0f; // release: glides towards mix 50 % of (dry, 2 x dry) at -12 dB
    b = constant(2, 128, 0.3f);
    process(p, b);
    // One chunk of a 20 ms glide: 128 / 960 gives k of about 0.125, so bypass is still about 0.875
    // at the end of the block.
    const double k = 1.0 - std::exp(-128.0 / (rate * 0.02));
    const double byp = 1.0 - k;
    const double gain = std::pow(10.0, -12.0 / 20.0);
    const double wet = 0.5 * (1.0 - byp);
    // Bypass pulls the gain towards 1 and the wet share towards 0. Here g is about 0.907 and wet
    // about 0.062, giving an output near 0.289.
    const double g = gain + byp * (1.0 - gain);
    EXPECT_NEAR(b.getSample(0, 127), (0.3 + wet * (0.6 - 0.3)) * g, 1e-6);
}

TEST_F(Frame, ListWithoutMixGivesTheEngineOutputAlone)
{
    Probe p(-1);
    // Were this 0 taken as the mix, the dry 0.2 would come out instead of 0.4.
    settings = {0.0f, 0.0f, 0.0f}; // the "mix" slot is not read
    p.prepare(rate, 64, 2);
    auto b = constant(2, 64, 0.2f);
    process(p, b);
    EXPECT_FLOAT_EQ(b.getSample(0, 30), 0.4f);
}

TEST_F(Frame, MeterRecordIsReadAndReset)
{
    Probe p;
    p.prepare(rate, 64, 2);
    auto b = constant(2, 64, 0.25f);
    // Negative and on the second channel, so the input peak of 0.75 shows that magnitudes are
    // measured and both channels count.
    b.setSample(1, 3, -0.75f);
    process(p, b);
    EXPECT_EQ(p.changes, 1);
    b = constant(2, 64, 0.25f);
    b.setSample(1, 3, -0.75f);
    process(p, b); // same settings: no change reported
    EXPECT_EQ(p.changes, 1);

    juce::DynamicObject first, second;
    // Filling a report also clears the record, so the second one, with no block in between, shows
    // nothing live, zero peaks and a span of 0.
    p.fillReport(first);
    p.fillReport(second);
    const juce::StringArray keys{"type",     "inPk", "outPk", "latency", "load",
                                 "overruns", "sr",   "live",  "span"};
    // Looked up by position, so the order of the properties is checked as well as their names.
    for (int i = 0; i < keys.size(); ++i)
        EXPECT_EQ(first.getProperties().getName(i).toString(), keys[i]);
    EXPECT_EQ(first.getProperty("type").toString(), "meter");
    EXPECT_FLOAT_EQ((float)(double)first.getProperty("inPk"), 0.75f);
    EXPECT_TRUE((bool)first.getProperty("live"));
    // Samples covered since the last report: two blocks of 64.
    EXPECT_EQ((int)first.getProperty("span"), 128);
    EXPECT_EQ((double)first.getProperty("sr"), rate);
    EXPECT_FALSE((bool)second.getProperty("live"));
    EXPECT_EQ((int)second.getProperty("span"), 0);
    EXPECT_EQ((double)second.getProperty("inPk"), 0.0);
    EXPECT_EQ((double)second.getProperty("outPk"), 0.0);
    EXPECT_EQ((int)second.getProperty("overruns"), 0);
}

TEST_F(Frame, LoadIsAShareOnceASecondHasRunInAnyBlockSize)
{
    // short blocks are timed only now and then: every window must still hold a timed block
    for (const int n : {1, 16, 48, 63, 64, 100, 512})
    {
        SCOPED_TRACE(n);
        Probe p;
        p.prepare(rate, n, 2);
        auto b = constant(2, n, 0.25f);
        // The division rounds down, so one more block makes sure a full second has run: 512 gives
        // 93 + 1 blocks, or 48128 samples.
        const int blocks = (int)rate / n + 1;
        for (int i = 0; i < blocks; ++i)
            process(p, b);
        juce::DynamicObject record;
        p.fillReport(record);
        const double load = record.getProperty("load");
        EXPECT_TRUE(std::isfinite(load));
        EXPECT_GE(load, 0.0);
    }
}

TEST_F(Frame, MessagesGoToTheirHooks)
{
    struct Listener : Probe
    {
        juce::String key;
        int others = 0;
        void onSet(const juce::String& k, const juce::var&) override { key = k; }
        void message(const juce::var&) override { ++others; }
    } p;
    auto set = std::make_unique<juce::DynamicObject>();
    set->setProperty("type", "set");
    set->setProperty("k", "feedback");
    set->setProperty("v", 3);
    // release() gives up the unique_ptr's hold and the var takes over the reference-counted
    // object.
    p.handleMessage(juce::var(set.release()));
    // A bare number has no type to read, so it goes to the general hook and not to onSet.
    p.handleMessage(juce::var(5));
    EXPECT_EQ(p.key, "feedback");
    EXPECT_EQ(p.others, 1);
}
