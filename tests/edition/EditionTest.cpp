// The edition: its five host parameters, the map onto the delay's eighteen settings, the front
// engine that applies it, and the shell's meters over the edition's output.

#include "DelaySettings.h"
#include "FullEdition.h"
#include "Plugin.h"
#include "ZkShellProcessor.h"
#include "ZkVellEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
/** Records the inner settings arrays it is handed. */
struct InnerProbe : zk::Engine
{
    // The vector belongs to the test, not to the probe, so it has to outlive the engine that holds
    // the probe; in the test below it is declared before that engine and so destroyed after it.
    std::vector<float>* seen;
    explicit InnerProbe(std::vector<float>* s) : seen(s) {}
    void prepare(double, int, int) override {}
    void process(juce::AudioBuffer<float>&, const float* s, const zk::HostInfo&) override
    {
        // Assigning replaces what an earlier block left, so only the latest array stays. Eighteen
        // floats are read whatever the caller has, so a shorter array would be read past its end.
        seen->assign(s, s + 18);
    }
    // Slot 2 is the feedback in the inner array but the tone in the outer one, so the returned
    // number tells which of the two arrays reached this method.
    double tailSeconds(const float* s) override { return s[2]; }
    int latency() override { return 0; }
    int computeLatency(const float*) override { return 0; }
    void update(const float*) override {}
    void fillReport(juce::DynamicObject&) override {}
    void setSidechain(const float*, const float*) override {}
    void handleMessage(const juce::var&) override {}
    juce::String saveState() override { return {}; }
    void handleMidi(juce::MidiBuffer&, int, const float*, const zk::HostInfo&) override {}
    void loadState(const juce::String&) override {}
};
} // namespace

TEST(Edition, DescriptionListsFiveParameters)
{
    const auto d = vell::makeDescription();
    EXPECT_EQ(d.designWidth, 900);
    EXPECT_EQ(d.designHeight, 560);
    EXPECT_TRUE(d.bypassInEngine);
    EXPECT_FALSE(d.sidechain || d.wantsMidi || d.isSynth || d.isMidiEffect);
    ASSERT_EQ(d.settings.size(), 5u);
    // The order matters beyond this test: the outer arrays in the tests below are plain floats in
    // this order, note, feedback, tone, mix, bypass.
    const char* ids[] = {"div", "feedback", "highcut", "mix", "bypass"};
    const char* labels[] = {"Note", "Feedback", "Tone", "Mix", "Bypass"};
    // The note's value is an index into its options, so the default 2 is 1/8, the third entry of
    // the list checked below.
    const float defaults[] = {2, 42, 7000, 28, 0};
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(d.settings[i].id, ids[i]);
        EXPECT_EQ(d.settings[i].label, labels[i]);
        EXPECT_EQ(d.settings[i].def, defaults[i]);
    }
    EXPECT_EQ(zk::resolvedScale(d.settings[2]), zk::SettingSpec::logarithmic);
    EXPECT_EQ(d.settings[0].options.joinIntoString(","), "1/2,1/4,1/8,1/8 D,1/8 T,1/16");
}

TEST(Edition, MapWidensFiveValuesIntoEighteen)
{
    const auto map = vell::makeSettingsMap();
    ASSERT_EQ(map.fixed.size(), delay::settingsList().size());
    const float outer[] = {3, 55, 2500, 40, 0};
    // Filled with -1, which no expected slot holds, so a slot the map failed to write would show.
    std::vector<float> inner(18, -1.0f);
    map.apply(outer, inner.data());
    // In the engine's order the outer values land in slots 14 (note 3), 2 (feedback 55), 4 (high
    // cut 2500), 6 (mix 40) and 17 (bypass 0). The other thirteen have no outer value behind them,
    // among them tempo 120 in slot 1, spread 50 in slot 8 and sync 1 in slot 15.
    const std::vector<float> expected{380, 120, 55, 120, 2500, 0, 40, 0, 50, 0, 0.6f, 100, 1, 0, 3, 1, 0, 0};
    EXPECT_EQ(inner, expected);
}

TEST(Edition, FrontEngineForwardsTheWidenedArray)
{
    std::vector<float> seen;
    // The front engine takes ownership of the probe, so the test looks at what arrived through the
    // vector.
    zk::VellEngine front(vell::makeSettingsMap(), std::make_unique<InnerProbe>(&seen));
    const float outer[] = {1, 99, 800, 10, 1};
    // The samples are left unset: a new JUCE buffer holds undefined data, and the probe reads none
    // of it.
    juce::AudioBuffer<float> buffer(2, 8);
    front.process(buffer, outer, {});
    // Stops here if nothing arrived, since the lines below index into the vector.
    ASSERT_EQ(seen.size(), 18u);
    EXPECT_EQ(seen[14], 1.0f);
    EXPECT_EQ(seen[2], 99.0f);
    EXPECT_EQ(seen[4], 800.0f);
    EXPECT_EQ(seen[6], 10.0f);
    EXPECT_EQ(seen[17], 1.0f);
    // 99 is the outer feedback seen in inner slot 2; the outer array passed on as it stands would
    // give its own slot 2, the tone's 800.
    EXPECT_EQ(front.tailSeconds(outer), 99.0);
}

TEST(Edition, TailAlwaysAtTheFixedTempo)
{
    // 1/4 at 120 BPM with feedback 42 %: 0.5 s x (1 + ln 0.001 / ln 0.42)
    const auto d = vell::makeDescription();
    auto engine = d.makeEngine();
    const float outer[] = {1, 42, 7000, 28, 0};
    // A repeat is 0.42 times the one before, so ln 0.001 / ln 0.42 = 7.96 further repeats bring
    // the level down to a thousandth (60 dB); the added 1 is the delay before the first repeat.
    // That makes 0.5 x 8.96 = 4.48 s, which the next check holds as a plain number, apart from the
    // formula.
    EXPECT_NEAR(engine->tailSeconds(outer), 0.5 * (1.0 + std::log(0.001) / std::log(0.42)), 1e-9);
    EXPECT_NEAR(engine->tailSeconds(outer), 4.48, 0.005);
}

TEST(Edition, RepeatsFollowTheHostTempoAndNote)
{
    // "1/8 D": 450 ms at 100 BPM from the host, 375 ms at the fixed 120 without one
    const auto d = vell::makeDescription();
    // A dotted eighth is three quarters of a beat: 0.75 x 60000 / 100 = 450 ms and 0.75 x 60000 /
    // 120 = 375 ms.
    for (const auto& [hasBpm, expectedMs] : {std::pair{true, 450.0}, std::pair{false, 375.0}})
    {
        auto engine = d.makeEngine();
        engine->prepare(48000.0, 256, 2);
        const float outer[] = {3, 42, 7000, 100, 0};
        zk::HostInfo host;
        host.bpm = hasBpm ? 100.0 : 120.0;
        host.hasBpm = hasBpm;
        juce::AudioBuffer<float> buffer(2, 256);
        buffer.clear();
        // One block is enough: a freshly prepared engine must report the note's time after it, not
        // a glide towards it.
        engine->process(buffer, outer, host);
        juce::DynamicObject report;
        engine->fillReport(report);
        // Both sides carry the same time although the map sets the spread to 50.
        EXPECT_NEAR((double)report.getProperty("tL"), expectedMs, 1e-3);
        EXPECT_NEAR((double)report.getProperty("tR"), expectedMs, 1e-3);
    }
}

TEST(Edition, EnginesFromOneFactoryShareNothing)
{
    const auto d = vell::makeDescription();
    auto a = d.makeEngine(), b = d.makeEngine();
    a->prepare(48000.0, 64, 2);
    b->prepare(48000.0, 64, 2);
    const float outer[] = {2, 42, 7000, 100, 0};
    juce::AudioBuffer<float> loud(2, 64), quiet(2, 64);
    // New JUCE buffers are not zeroed, and the exact 0.0 expected of the second engine needs true
    // silence.
    loud.clear();
    quiet.clear();
    // One full-scale sample on the left is all the first engine hears. That engine runs first, so
    // a peak kept in shared state could turn up in the second one's report.
    loud.setSample(0, 0, 1.0f);
    a->process(loud, outer, {});
    b->process(quiet, outer, {});
    juce::DynamicObject ra, rb;
    a->fillReport(ra);
    b->fillReport(rb);
    EXPECT_EQ((double)ra.getProperty("inPk"), 1.0);
    EXPECT_EQ((double)rb.getProperty("inPk"), 0.0);
}

TEST(Edition, ProcessorWithTheEdition)
{
    zk::ShellProcessor p(vell::makeDescription());
    // A comparison of pointers: the host's bypass has to be the very parameter in the tree, not a
    // second one beside it.
    EXPECT_EQ(p.getBypassParameter(), p.parameterTree.getParameter("bypass"));
    // 1/8 at the fixed 120 BPM with feedback 42 %
    EXPECT_NEAR(p.getTailLengthSeconds(), 2.2407, 5e-5);

    // bypass is the frame's: the output is the input itself, at unity, from the first block
    p.parameterTree.getParameter("bypass")->setValueNotifyingHost(1.0f);
    // The bypass is already on when playing is prepared, so no switch-over falls into the compared
    // blocks.
    p.prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::Random random(7);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            buffer.setSample(c, i, random.nextFloat() - 0.5f);
    // A copy of the samples, since processBlock writes its output over its input.
    juce::AudioBuffer<float> input(buffer);
    juce::MidiBuffer midi;
    for (int b = 0; b < 3; ++b)
    {
        // The output goes straight back in as the next block's input, so unity is tested on the
        // same samples three times over.
        p.processBlock(buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ(buffer.getSample(c, i), input.getSample(c, i)) << b << " " << c << " " << i;
    }
}

TEST(Edition, RepeatsAreTheNoteAtTheHostsTempoElseTheFixedOne)
{
    const auto d = vell::makeDescription();
    // The callback is called below, so the test ends here if it is not set.
    ASSERT_TRUE(d.repeatSeconds);
    const float dottedEighth[] = {3, 42, 7000, 28, 0};
    zk::HostInfo host;
    // The default host info counts as one without a tempo: 0.75 beat x 60 / 120 = 0.375 s.
    EXPECT_NEAR(d.repeatSeconds(dottedEighth, host), 0.375, 1e-12); // the fixed tempo, 120
    host.bpm = 100.0;
    host.hasBpm = true;
    EXPECT_NEAR(d.repeatSeconds(dottedEighth, host), 0.45, 1e-12);
}

TEST(Edition, TheFullEditionsRepeatsAreTheEnginesLeftDelay)
{
    const auto d = full::makeDescription();
    ASSERT_TRUE(d.repeatSeconds);
    std::vector<float> settings;
    for (const auto& spec : d.settings)
        settings.push_back(spec.def);
    // The engine's indices fit this array because the full edition lists its settings in the
    // engine's order, a rule held by the full edition's own parameter test.
    settings[(size_t)delay::idx::sync] = 0.0f;
    settings[(size_t)delay::idx::time] = 250.0f;
    zk::HostInfo host;
    host.bpm = 100.0;
    host.hasBpm = true;
    // With sync off the time is only turned from milliseconds into seconds, 250 / 1000; the host's
    // 100 BPM has no part in it.
    EXPECT_NEAR(d.repeatSeconds(settings.data(), host), 0.25, 1e-12); // free time
    // The time stays at 250 ms, so the 0.45 s below can only come from the note and the tempo.
    settings[(size_t)delay::idx::sync] = 1.0f;
    settings[(size_t)delay::idx::div] = 3.0f;
    EXPECT_NEAR(d.repeatSeconds(settings.data(), host), 0.45, 1e-12); // 1/8 D at the host's tempo
}

TEST(Edition, TheShellsMetersAreTheOutputsWhicheverSideMeasuresIt)
{
    // The frame measures the blocks it writes through its steady output pass and the shell takes
    // those figures; while mix glides the shell measures the block itself. Either way the peak
    // and RMS it publishes are those of the output.
    for (const int channels : {2, 1})
    {
        SCOPED_TRACE(testing::Message() << channels << " channel(s)");
        zk::ShellProcessor p(vell::makeDescription());
        const auto set = channels == 2 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(set);
        layout.outputBuses.add(set);
        // The layout is settled before prepareToPlay, and a refused one ends the test, as the
        // buffers below are sized for it.
        ASSERT_TRUE(p.setBusesLayout(layout));
        const int n = channels == 2 ? 512 : 100;
        p.prepareToPlay(48000.0, n);
        juce::AudioBuffer<float> buffer(channels, n);
        juce::MidiBuffer midi;
        juce::Random random(11);
        int measuredBlocks = 0, gliding = 0;
        for (int b = 0; b < 60; ++b)
        {
            // 0.9 is the normalised value. The first twenty blocks run with the mix at rest, and
            // the glide that starts here gives the stereo case its blocks measured by the shell.
            if (b == 20) p.parameterTree.getParameter("mix")->setValueNotifyingHost(0.9f); // mix glides
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    buffer.setSample(c, i, random.nextFloat() - 0.5f);
            p.processBlock(buffer, midi);
            float peak = 0.0f;
            double sum = 0.0;
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                {
                    const float x = buffer.getSample(c, i);
                    peak = std::max(peak, std::abs(x));
                    sum += (double)x * x;
                }
            // One figure for all channels: the squares are pooled and divided by channels x n,
            // which is 1024 samples for a stereo block of 512.
            const double rms = std::sqrt(sum / (channels * n));
            // Reading swaps in 0, so the next block is not compared with a peak left over from
            // this one. The peak is the magnitude of one sample and must match exactly; the RMS
            // comes from a sum whose last digits depend on the order of adding, so it gets a
            // relative tolerance.
            EXPECT_EQ(p.peak.exchange(0.0f), peak) << "block " << b;
            EXPECT_NEAR(p.rms.load(), rms, 1e-6 * rms) << "block " << b;
            // The figures written here are ignored; the returned flag tells whether the engine
            // measured the block just processed, and so which counter goes up.
            float unused = 0.0f;
            double unusedSum = 0.0;
            (p.engine->measuredOutput(unused, unusedSum) ? measuredBlocks : gliding)++;
        }
        if (channels == 2)
        {
            // Both ways have to have run, or the comparisons above would have covered only one of
            // them.
            EXPECT_GT(measuredBlocks, 30); // the steady blocks
            EXPECT_GT(gliding, 0);         // the mix's glide
        }
        else
        {
            EXPECT_EQ(measuredBlocks, 0); // one channel: the shell measures every block
        }
    }
}
