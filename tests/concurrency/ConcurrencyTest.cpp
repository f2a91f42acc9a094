// The processor and its editor used from two threads at once, as a host uses them: the audio
// thread processes blocks (with automation, tempo and transport moving) while the message thread
// reads the meters and sends the page its state, handles the page's requests, saves and restores
// the state and runs the processor's and the editor's timers. Under ThreadSanitizer (preset
// "tsan") every unsynchronised access between the two is a failure; in any build the output
// stays finite and the state stays readable.

#include "Plugin.h"
#include "ZkShellEditor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

namespace
{
/** A transport the audio thread moves between blocks. */
struct Transport : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm(bpm);
        info.setIsPlaying(playing);
        info.setPpqPosition(ppq);
        return info;
    }
    double bpm = 120.0, ppq = 0.0;
    bool playing = true;
};

const char* const pageRequests[] = {
    R"({"t":"ready"})",
    R"({"t":"grab","id":"feedback","v":true})",
    R"({"t":"set","id":"feedback","v":95})",
    R"({"t":"set","id":"mix","v":61.5})",
    R"({"t":"set","id":"highcut","v":2500})",
    R"({"t":"set","id":"div","v":4})",
    R"({"t":"grab","id":"feedback","v":false})",
    R"({"t":"set","id":"bypass","v":true})",
    R"({"t":"set","id":"bypass","v":false})",
    R"({"t":"ui","v":"{\"look\":\"dusk\"}"})",
    R"({"t":"msg","v":{"type":"set","key":"x","value":1}})",
    R"({"t":"zoom","v":1.25})",
    R"({"t":"zoom","v":1})",
};
} // namespace

TEST(Concurrency, AudioThreadAgainstTheMessageThread)
{
    zk::ShellProcessor processor(vell::makeDescription());
    Transport transport;
    processor.setPlayHead(&transport);
    constexpr int prepared = 256;
    processor.prepareToPlay(48000.0, prepared);
    auto editor = std::make_unique<zk::ShellEditor>(processor);
    std::atomic<long> messages{0};
    editor->setStateSink([&messages](const juce::var&) { ++messages; });

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::atomic<bool> finite{true};
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, prepared);
            juce::MidiBuffer midi;
            std::mt19937 random(3);
            std::uniform_real_distribution<float> unit(-0.5f, 0.5f);
            auto* feedback = processor.parameterTree.getParameter("feedback");
            while (!stop)
            {
                const int n = 1 + (int)(random() % prepared);
                juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), 2, n);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < n; ++i)
                        view.setSample(c, i, unit(random));
                if (random() % 8 == 0)
                    feedback->setValueNotifyingHost(std::uniform_real_distribution<float>(0, 1)(random));
                if (random() % 50 == 0) transport.bpm = 60.0 + (double)(random() % 120);
                transport.ppq += n / 48000.0 * transport.bpm / 60.0;
                processor.processBlock(view, midi);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < n; ++i)
                        if (!std::isfinite(view.getSample(c, i))) finite = false;
                ++blocks;
            }
        });

    // The message thread's share: for about two seconds, and on a machine too loaded to do enough
    // of both sides in that time, on until it has (within a minute), so that the counts asked for
    // below measure the work done and not the machine's speed.
    constexpr long enoughBlocks = 100, enoughRestores = 10;
    std::mt19937 random(4);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    long restores = 0;
    auto goOn = [&]
    {
        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
        if (elapsed < 2000.0) return true;
        return elapsed < 60000.0 && (blocks.load() <= enoughBlocks || restores <= enoughRestores);
    };
    while (goOn())
    {
        for (const auto* request : pageRequests)
            editor->handlePageEvent(juce::JSON::parse(request));
        editor->sendState(random() % 10 == 0);
        (void)processor.peak.exchange(0.0f);
        (void)processor.rms.load();
        if (random() % 4 == 0)
        {
            juce::MemoryBlock state;
            processor.getStateInformation(state);
            processor.setStateInformation(state.getData(), (int)state.getSize());
            ++restores;
        }
        (void)processor.getTailLengthSeconds();
        juce::Timer::callPendingTimersSynchronously(); // the processor's 50 ms and the editor's 33 ms
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop = true;
    audio.join();
    editor.reset();

    std::cout << "[ figures  ] " << blocks << " blocks against " << messages << " state messages and "
              << restores << " save and restore cycles\n";
    EXPECT_TRUE(finite);
    EXPECT_GT(blocks, enoughBlocks);
    EXPECT_GT(restores, enoughRestores);
    EXPECT_EQ(processor.stateSerial.load(), (int)restores);
}
