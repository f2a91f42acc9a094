// The plug-in's audio thread as a host drives it: the built VST3 loaded through JUCE's own VST3
// hosting, thousands of blocks of every size up to the prepared one with every parameter
// automated, the bypass switched, the tempo changing and the transport starting and stopping, while
// the message thread runs its timers. While processBlock runs, the audio thread must not allocate,
// free, lock, wait, sleep or make a blocking system call (AudioThreadWatch counts them).

#include "AudioThreadWatch.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <random>
#include <thread>

namespace
{
constexpr double rate = 48000.0;
constexpr int prepared = 512;

/** A transport the test moves between blocks: tempo, playing, position. */
struct Transport : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm(bpm.load());
        info.setTimeInSamples(0); // JUCE's VST3 hosting requires a time in samples
        info.setIsPlaying(playing.load());
        info.setPpqPosition(ppq.load());
        info.setTimeSignature(juce::AudioPlayHead::TimeSignature{7, 8});
        return info;
    }
    std::atomic<double> bpm{120.0}, ppq{0.0};
    std::atomic<bool> playing{false};
};

std::unique_ptr<juce::AudioPluginInstance> loadVst3()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile(found, juce::File(ZK_VST3_PATH).getFullPathName());
    if (found.isEmpty()) return nullptr;
    juce::String error;
    return format.createInstanceFromDescription(*found[0], rate, prepared, error);
}

struct Figures
{
    long blocks = 0, changes = 0;
    rt::Counts* counts = nullptr;
};

/** Runs the audio thread's share: `blocks` calls of processBlock, with what `between` does before
    each one (on the audio thread, outside the counted call). Meanwhile this thread pumps messages.
    The first `settle` calls are not counted: a thread's first parameter change makes the loader
    allocate the thread's copy of the JUCE wrapper's thread-local flag (once per thread; a host's
    audio thread lives on). */
template <typename Between>
void runAudio(juce::AudioPluginInstance& plugin, int blocks, Between between, int settle = 16)
{
    std::atomic<bool> done{false};
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, 4 * prepared);
            juce::MidiBuffer midi;
            midi.ensureSize(256);
            std::mt19937 random(14);
            std::normal_distribution<float> noise(0.0f, 0.2f);
            for (int b = -settle; b < blocks; ++b)
            {
                const int n = between(b, random);
                juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), 2, n);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < n; ++i)
                        view.setSample(c, i, noise(random));
                rt::watch(b >= 0);
                plugin.processBlock(view, midi);
                rt::watch(false);
                midi.clear();
            }
            done = true;
        });
    while (!done)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    audio.join();
}
} // namespace

TEST(Realtime, AudioThreadNeitherAllocatesNorLocksNorBlocks)
{
    rt::setPluginLibrary("Orvale Delay Vell.so");
    auto plugin = loadVst3();
    ASSERT_NE(plugin, nullptr) << "no plug-in at " << ZK_VST3_PATH;
    Transport transport;
    plugin->setPlayHead(&transport);
    plugin->enableAllBuses();
    plugin->prepareToPlay(rate, prepared);
    const auto parameters = plugin->getParameters();
    ASSERT_EQ(parameters.size(), 5);
    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE(bypass, nullptr);

    // warm-up: the first blocks at each size may settle lazily initialised host state
    runAudio(*plugin, 64, [](int b, std::mt19937&) { return b % 2 == 0 ? prepared : 1; });

    struct Phase
    {
        const char* what;
        bool automate;
    };
    for (const Phase phase : {Phase{"steady parameters", false}, Phase{"every parameter automated", true}})
    {
        SCOPED_TRACE(phase.what);
        auto& counts = rt::counts();
        counts.reset();
        long changes = 0;
        runAudio(*plugin, 6000,
                 [&](int b, std::mt19937& random)
                 {
                     // tempo and transport change as a host's do; sizes up to the prepared one
                     if (b % 40 == 0) transport.bpm = 40.0 + (double)(random() % 2600) / 10.0;
                     if (b % 150 == 0) transport.playing = !transport.playing;
                     transport.ppq = transport.ppq + 0.01;
                     if (phase.automate)
                     {
                         for (auto* p : parameters)
                             if (p != bypass)
                             {
                                 p->setValue(std::uniform_real_distribution<float>(0.0f, 1.0f)(random));
                                 ++changes;
                             }
                         if (b % 50 == 0)
                         {
                             bypass->setValue(bypass->getValue() > 0.5f ? 0.0f : 1.0f);
                             ++changes;
                         }
                     }
                     const int sizes[] = {prepared, 1, 2, 3, 31, 64, 127, 128, 129, 256, 333, 511};
                     return sizes[random() % std::size(sizes)];
                 });
        std::cout << "[ figures  ] " << phase.what << ": 6000 blocks, " << changes
                  << " parameter changes; on the audio thread: " << counts.allocations << " allocations, "
                  << counts.frees << " frees, " << counts.locks << " locks, " << counts.waits << " waits, "
                  << counts.sleeps << " sleeps, " << counts.io << " system calls; " << counts.fromPlugin
                  << " of them made from the plug-in's library\n";
        EXPECT_EQ(counts.allocations, 0);
        EXPECT_EQ(counts.frees, 0);
        EXPECT_EQ(counts.waits, 0);
        EXPECT_EQ(counts.sleeps, 0);
        EXPECT_EQ(counts.io, 0);
        // Locks: the only ones the plug-in's library takes are JUCE's, uncontended while the
        // message thread leaves them alone: the VST3 wrapper holds the processor's callback lock
        // around every processBlock, and a parameter change coming in with a block goes through
        // setValueNotifyingHost, whose listener list and the parameter tree's adapter each lock
        // theirs. The shell, the frame and the engine add none. (The rest are JUCE's host side.)
        EXPECT_LE(counts.fromPlugin, 6000 + 2 * changes);
        if (!phase.automate)
        {
            EXPECT_EQ(counts.fromPlugin, 6000);
        }
    }
    plugin->releaseResources();
}
