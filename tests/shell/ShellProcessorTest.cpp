/*
 * Drives a ShellProcessor the way a host does and reads from a Recording what reached the engine.
 * Each test sets up a description and, where needed, the bus layout, then prepares, processes a
 * block and compares the recorded calls, buffers and host information with the output and the
 * meters. The Recording has to outlive the processor, because the engine keeps a reference to it.
 * Changes to the description go before construction, and changes to the layout go before
 * prepareToPlay.
 */
#include "RecordingEngine.h"
#include "ZkShellProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

using zk::test::Recording;

namespace
{
constexpr double rate = 48000.0;

// Sample i is 0.001 * (i + 1), and the other channels carry the negated ramp. No sample is 0 and
// the sides differ in sign, so a cleared, shifted or swapped channel shows up in a comparison.
juce::AudioBuffer<float> ramp(int channels, int n)
{
    juce::AudioBuffer<float> b(channels, n);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            b.setSample(c, i, 0.001f * (float)(i + 1) * (c == 0 ? 1.0f : -1.0f));
    return b;
}

/** Accepts any layout, so a test can give the main output more channels than the shell uses. */
struct WideShell : zk::ShellProcessor
{
    using zk::ShellProcessor::ShellProcessor;
    bool isBusesLayoutSupported(const BusesLayout&) const override { return true; }
};

class FakePlayHead : public juce::AudioPlayHead
{
public:
    // Empty until a test assigns it, which stands for a host that has a play head but reports
    // nothing.
    juce::Optional<PositionInfo> position;
    juce::Optional<PositionInfo> getPosition() const override { return position; }
};
} // namespace

TEST(ShellProcessor, CallOrderAndBuses)
{
    Recording rec;
    // Set before prepareToPlay, since that is where the shell asks the engine for its latency and
    // passes it on to the host.
    rec.latencyInSamples = 7;
    zk::ShellProcessor p(zk::test::describe(rec));
    EXPECT_EQ(p.getName(), "Orvale Delay Vell");
    EXPECT_EQ(p.getTotalNumInputChannels(), 2);
    EXPECT_EQ(p.getTotalNumOutputChannels(), 2);
    EXPECT_EQ(p.getBypassParameter(), p.parameterTree.getParameter("bypass"));
    EXPECT_FALSE(p.acceptsMidi());

    p.prepareToPlay(rate, 256);
    EXPECT_EQ(rec.sampleRate, rate);
    EXPECT_EQ(rec.blockSize, 256);
    EXPECT_EQ(rec.channels, 2);
    EXPECT_EQ(p.getLatencySamples(), 7);

    auto buffer = ramp(2, 64);
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
    // The latency is computed first and read afterwards, both during prepare. setSidechain comes
    // before process in the block, and it is called even without a side-chain, with null pointers,
    // so the engine cannot keep old ones. No "midi" call appears because the description does not
    // ask for MIDI.
    const std::vector<std::string> expected{"prepare", "computeLatency", "latency", "setSidechain",
                                            "process"};
    EXPECT_EQ(rec.calls, expected);
    EXPECT_EQ(rec.sideLeft, nullptr);
    // Settings arrive as plain values in list order: gain 3 dB, option index 1, bypass off.
    EXPECT_EQ(rec.settings, (std::vector<float>{3.0f, 1.0f, 0.0f}));
}

TEST(ShellProcessor, MonoInputFeedsBothChannels)
{
    Recording rec;
    zk::ShellProcessor p(zk::test::describe(rec));
    auto layout = p.getBusesLayout();
    // The output stays stereo, so the host's buffer still has two channels although only the first
    // one holds input.
    layout.inputBuses.getReference(0) = juce::AudioChannelSet::mono();
    ASSERT_TRUE(p.setBusesLayout(layout));
    p.prepareToPlay(rate, 128);

    auto buffer = ramp(2, 128);
    buffer.applyGain(1, 0, 128, 7.0f); // whatever the host left in the second channel
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
    ASSERT_EQ(rec.bufferChannels, 2);
    EXPECT_EQ(rec.input[0], rec.input[1]);
    // Sample 9 of the first channel is 0.001 * 10. Without the copy, the second channel would hold
    // -0.07 here.
    EXPECT_FLOAT_EQ(rec.input[1][9], 0.010f);
}

TEST(ShellProcessor, ExtraOutputChannelsAreCleared)
{
    Recording rec;
    // The ordinary shell refuses a quadraphonic layout, so the wide variant is needed to get four
    // channels as far as processBlock.
    WideShell p(zk::test::describe(rec));
    auto layout = p.getBusesLayout();
    layout.outputBuses.getReference(0) = juce::AudioChannelSet::quadraphonic();
    ASSERT_TRUE(p.setBusesLayout(layout));
    p.prepareToPlay(rate, 64);

    juce::AudioBuffer<float> buffer(4, 64);
    buffer.clear();
    // Every channel starts non-zero, so silence in the last two proves that the shell cleared
    // them.
    for (int c = 0; c < 4; ++c)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 0.25f, 64);
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
    EXPECT_EQ(rec.bufferChannels, 2); // the engine sees the two main channels only
    EXPECT_EQ(buffer.getMagnitude(2, 0, 64), 0.0f);
    EXPECT_EQ(buffer.getMagnitude(3, 0, 64), 0.0f);
    EXPECT_EQ(buffer.getSample(0, 10), 0.25f);
}

// With the shell's own bypass on from the start, the output is the dry path: this shows what the
// dry copy holds (non-finite input replaced by 0, delayed by the engine's latency).
TEST(ShellProcessor, DryPathIsCleanedAndAligned)
{
    for (const int latencyInSamples : {0, 3})
    {
        Recording rec;
        rec.latencyInSamples = latencyInSamples;
        // The engine writes 0.9 over the buffer. Seeing the input afterwards means that the dry
        // copy was taken before the engine ran.
        rec.overwrite = true;
        rec.fill = 0.9f;
        auto d = zk::test::describe(rec);
        // Setting 2 is the bypass switch. With it on from the start even sample 0 must be dry, so
        // a fade from the engine's output would fail here.
        d.settings[2].def = 1.0f;
        zk::ShellProcessor p(d);
        p.prepareToPlay(rate, 16);

        juce::AudioBuffer<float> buffer(2, 16);
        for (int i = 0; i < 16; ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample(c, i, 0.5f + 0.01f * (float)i);
        // The two channels get their bad samples at different places, so cleaning one channel by
        // the state of the other would be noticed.
        buffer.setSample(0, 2, std::numeric_limits<float>::quiet_NaN());
        buffer.setSample(1, 4, std::numeric_limits<float>::infinity());
        juce::MidiBuffer midi;
        p.processBlock(buffer, midi);

        for (int i = 0; i < 16; ++i)
        {
            // The dry path is late by the latency. With 3 samples, output 0 to 2 is silence and
            // output 5 shows input 2, the NaN on the left, which must read 0 there while the right
            // still carries 0.52.
            const int src = i - latencyInSamples;
            const float expected = src < 0 ? 0.0f : 0.5f + 0.01f * (float)src;
            EXPECT_FLOAT_EQ(buffer.getSample(0, i), src == 2 ? 0.0f : expected) << i;
            EXPECT_FLOAT_EQ(buffer.getSample(1, i), src == 4 ? 0.0f : expected) << i;
        }
    }
}

TEST(ShellProcessor, EngineOutputIsSanitisedAndBypassInEngineKeepsTheShellOut)
{
    Recording rec;
    rec.overwrite = true;
    rec.fill = std::numeric_limits<float>::quiet_NaN();
    auto d = zk::test::describe(rec);
    d.settings[2].def = 1.0f; // bypass on, but the engine does the bypass itself
    d.bypassInEngine = true;
    zk::ShellProcessor p(d);
    p.prepareToPlay(rate, 32);
    auto buffer = ramp(2, 32);
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
    // Had the shell applied its own bypass, the ramp would be heard. Silence means that the
    // engine's NaN output was used and replaced by 0.
    EXPECT_EQ(buffer.getMagnitude(0, 32), 0.0f);
    // The meter has to be computed after the cleaning: a single NaN in the sum would make the
    // level NaN.
    EXPECT_EQ(p.rms.load(), 0.0f);
}

TEST(ShellProcessor, EmptyAndOversizedBlocks)
{
    Recording rec;
    zk::ShellProcessor p(zk::test::describe(rec));
    p.prepareToPlay(rate, 64);
    juce::MidiBuffer midi;

    // A block without samples must neither reach the engine nor touch the meters.
    juce::AudioBuffer<float> empty(2, 0);
    p.processBlock(empty, midi);
    EXPECT_EQ(rec.processCalls, 0);
    EXPECT_EQ(p.peak.load(), 0.0f);

    // Far longer than the 64 samples announced in prepareToPlay. The block goes to the engine in
    // one call and is not split, so an engine must cope with more samples than it was prepared
    // for.
    auto big = ramp(2, 1000);
    p.processBlock(big, midi);
    EXPECT_EQ(rec.processCalls, 1);
    EXPECT_EQ(rec.bufferSamples, 1000);
    EXPECT_FLOAT_EQ(big.getSample(0, 999), 1.0f);
    EXPECT_FLOAT_EQ(p.peak.load(), 1.0f);
}

TEST(ShellProcessor, PeakIsReadAndReset)
{
    Recording rec;
    zk::ShellProcessor p(zk::test::describe(rec));
    p.prepareToPlay(rate, 64);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer(2, 64);
    buffer.clear();
    buffer.setSample(1, 5, -0.5f);
    p.processBlock(buffer, midi);
    // The peak is the largest magnitude over both channels, so -0.5 counts as 0.5. Reading it with
    // exchange starts a new measurement; a plain load would leave the old peak standing.
    EXPECT_FLOAT_EQ(p.peak.exchange(0.0f), 0.5f);
    EXPECT_EQ(p.peak.exchange(0.0f), 0.0f);
    // The mean is taken over both channels together, 2 * 64 = 128 samples, which gives sqrt(0.25 /
    // 128), about 0.044.
    EXPECT_NEAR(p.rms.load(), std::sqrt(0.25 / 128.0), 1e-7);
}

TEST(ShellProcessor, HostInfoWithoutPlayHead)
{
    Recording rec;
    zk::ShellProcessor p(zk::test::describe(rec));
    p.prepareToPlay(rate, 64);
    // A value other than the fallback is put in first, so finding 120 afterwards proves that the
    // block wrote it.
    p.hostBpm = 77.0f;
    auto buffer = ramp(2, 64);
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
    EXPECT_EQ(rec.host.bpm, 120.0);
    EXPECT_FALSE(rec.host.hasBpm);
    EXPECT_FALSE(rec.host.playing);
    EXPECT_FALSE(rec.host.hasPosition);
    EXPECT_EQ(rec.host.timeSigNumerator, 4);
    EXPECT_EQ(rec.host.timeSigDenominator, 4);
    EXPECT_EQ(p.hostBpm.load(), 120.0f);
}

TEST(ShellProcessor, HostInfoValidityTable)
{
    struct Case
    {
        const char* name;
        juce::Optional<double> bpm, ppq;
        int num, den;
        double expectBpm;
        bool expectHasBpm, expectHasPosition;
        int expectNum, expectDen;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each field is judged on its own: a bad tempo falls back to 120 and clears hasBpm but leaves
    // the position usable, and the other way round. Position 0 is valid. The metre is replaced as
    // a pair, so 7/12 becomes 4/4 and not 7/4. A numerator of 64 is still accepted, 0 and 65 are
    // not. The empty braces stand for a position that the host did not report.
    const Case cases[] = {
        {"plain", 90.0, 12.5, 7, 8, 90.0, true, true, 7, 8},
        {"tempo 0.5", 0.5, 1.0, 3, 4, 120.0, false, true, 3, 4},
        {"tempo NaN", nan, 1.0, 4, 4, 120.0, false, true, 4, 4},
        {"tempo infinite", inf, {}, 4, 4, 120.0, false, false, 4, 4},
        {"position NaN", 140.0, nan, 4, 4, 140.0, true, false, 4, 4},
        {"metre 7/12", 100.0, 0.0, 7, 12, 100.0, true, true, 4, 4},
        {"metre 0/4", 100.0, 0.0, 0, 4, 100.0, true, true, 4, 4},
        {"metre 64/32", 100.0, 0.0, 64, 32, 100.0, true, true, 64, 32},
        {"metre 65/4", 100.0, 0.0, 65, 4, 100.0, true, true, 4, 4},
    };
    for (const auto& c : cases)
    {
        FakePlayHead head;
        juce::AudioPlayHead::PositionInfo info;
        info.setBpm(c.bpm);
        info.setPpqPosition(c.ppq);
        info.setTimeSignature(juce::AudioPlayHead::TimeSignature{c.num, c.den});
        info.setIsPlaying(true);
        head.position = info;
        const auto h = zk::ShellProcessor::hostInfoFrom(&head);
        EXPECT_EQ(h.bpm, c.expectBpm) << c.name;
        EXPECT_EQ(h.hasBpm, c.expectHasBpm) << c.name;
        EXPECT_EQ(h.hasPosition, c.expectHasPosition) << c.name;
        EXPECT_EQ(h.timeSigNumerator, c.expectNum) << c.name;
        EXPECT_EQ(h.timeSigDenominator, c.expectDen) << c.name;
        EXPECT_TRUE(h.playing) << c.name;
    }
    // Different from having no play head at all: the pointer is valid but getPosition returns
    // nothing, and the same fallbacks apply.
    FakePlayHead silent;
    EXPECT_FALSE(zk::ShellProcessor::hostInfoFrom(&silent).playing);
    EXPECT_EQ(zk::ShellProcessor::hostInfoFrom(&silent).bpm, 120.0);
}

TEST(ShellProcessor, LayoutRules)
{
    Recording rec;
    zk::ShellProcessor p(zk::test::describe(rec));
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto quad = juce::AudioChannelSet::quadraphonic();
    // JUCE refuses a layout whose number of buses differs from the processor's, so exactly one
    // input and one output bus are added, as this shell has no side-chain.
    auto layout = [](juce::AudioChannelSet in, juce::AudioChannelSet out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add(in);
        l.outputBuses.add(out);
        return l;
    };
    EXPECT_TRUE(p.checkBusesLayoutSupported(layout(stereo, stereo)));
    EXPECT_TRUE(p.checkBusesLayoutSupported(layout(mono, stereo)));
    EXPECT_TRUE(p.checkBusesLayoutSupported(layout(mono, mono)));
    // Mono may be widened to stereo, but stereo input is not folded down to mono.
    EXPECT_FALSE(p.checkBusesLayoutSupported(layout(stereo, mono)));
    EXPECT_FALSE(p.checkBusesLayoutSupported(layout(quad, quad)));
}

TEST(ShellProcessor, TailAsksTheEngineWithCurrentValues)
{
    Recording rec;
    zk::ShellProcessor p(zk::test::describe(rec));
    // Asked before prepareToPlay, so the engine must be able to answer without being prepared.
    EXPECT_EQ(p.getTailLengthSeconds(), 3.0); // the recording engine answers with setting 0
    // The text is cut to 8000 characters rather than refused.
    p.setUiText(juce::String::repeatedString("x", 9000));
    EXPECT_EQ(p.getUiText().length(), 8000);
}

TEST(ShellProcessor, MidiPaths)
{
    struct Case
    {
        const char* name;
        bool midiEffect, wantsMidi, synth;
        std::vector<std::string> calls; // after prepare
        bool silentInput;               // the engine starts from a cleared buffer
    };
    // Each of the three flags makes the shell accept MIDI and hand it to the engine before the
    // audio. A synth gets a cleared buffer, as it has no input to pass on. For a MIDI effect the
    // audio part is skipped altogether.
    const Case cases[] = {
        {"effect", false, false, false, {"setSidechain", "process"}, false},
        {"wants MIDI", false, true, false, {"midi", "setSidechain", "process"}, false},
        {"synth", false, false, true, {"midi", "setSidechain", "process"}, true},
        {"MIDI effect", true, false, false, {"midi"}, true},
    };
    for (const auto& c : cases)
    {
        Recording rec;
        auto d = zk::test::describe(rec);
        d.isMidiEffect = c.midiEffect;
        d.wantsMidi = c.wantsMidi;
        d.isSynth = c.synth;
        zk::ShellProcessor p(d);
        EXPECT_EQ(p.acceptsMidi(), c.midiEffect || c.wantsMidi || c.synth) << c.name;
        EXPECT_EQ(p.isMidiEffect(), c.midiEffect) << c.name;
        p.prepareToPlay(rate, 64);
        // Drops what prepareToPlay recorded, so the tables can list the calls of the block alone.
        rec.calls.clear();

        auto buffer = ramp(2, 64);
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)0), 1); // velocity 0: not a note
        midi.addEvent(juce::MidiMessage::noteOn(1, 62, 0.5f), 3);
        p.processBlock(buffer, midi);
        EXPECT_EQ(rec.calls, c.calls) << c.name;
        // Sample 10 of the ramp is 0.011, so 0 can only come from clearing. If process was not
        // called, no input was recorded; the MIDI effect therefore counts as not silent, which the
        // next line allows for.
        const bool engineSawSilence = !rec.input.empty() && rec.input[0][10] == 0.0f;
        EXPECT_EQ(engineSawSilence, c.silentInput && !c.midiEffect) << c.name;
        // a MIDI effect's only meter: the first real note-on lights it
        EXPECT_EQ(p.peak.load() == 1.0f, c.midiEffect) << c.name;
    }
}

TEST(ShellProcessor, SideChainFollowsTheBusLayout)
{
    // The side-chain bus switched on and off after construction: the engine gets its channels (a
    // mono one on both sides) while it has any, and null pointers otherwise.
    struct Case
    {
        const char* what;
        juce::AudioChannelSet side;
        int channels; ///< 0: the engine must see no side-chain
    };
    // One processor goes through all rows in this order. The last one shows that the pointers
    // return to null after a side-chain was in use.
    const Case cases[] = {{"off", juce::AudioChannelSet::disabled(), 0},
                          {"stereo", juce::AudioChannelSet::stereo(), 2},
                          {"mono", juce::AudioChannelSet::mono(), 1},
                          {"off again", juce::AudioChannelSet::disabled(), 0}};
    Recording rec;
    auto d = zk::test::describe(rec);
    d.sidechain = true;
    zk::ShellProcessor p(d);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto layout = p.getBusesLayout();
        // Input bus 0 is the main one; bus 1 exists because the description asks for a side-chain.
        layout.inputBuses.getReference(1) = c.side;
        ASSERT_TRUE(p.setBusesLayout(layout));
        p.prepareToPlay(rate, 64);
        // The side-chain channels follow the two main ones in the same buffer, so its size changes
        // with the layout.
        juce::AudioBuffer<float> buffer(2 + c.channels, 64);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < 64; ++i)
                buffer.setSample(ch, i, 0.01f * (float)(ch + 1) + 0.0001f * (float)i);
        juce::MidiBuffer midi;
        p.processBlock(buffer, midi);
        if (c.channels == 0)
        {
            EXPECT_EQ(rec.sideLeft, nullptr);
            continue;
        }
        ASSERT_NE(rec.sideLeft, nullptr);
        ASSERT_NE(rec.sideRight, nullptr);
        // Channel 2 is the first side-chain channel: 0.01 * 3 plus 0.0001 * 5 at sample 5. The
        // recording holds addresses and not samples, so they are read while the buffer still
        // exists.
        EXPECT_EQ(rec.sideLeft[5], 0.03f + 0.0005f);
        // A stereo side-chain takes its right side from channel 3, which starts at 0.04; a mono
        // one repeats channel 2.
        EXPECT_EQ(rec.sideRight[5], c.channels == 2 ? 0.04f + 0.0005f : 0.03f + 0.0005f);
    }
}
