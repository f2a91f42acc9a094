// The soak: the built VST3 and LV2 in JUCE's own plug-in hosting, run faster than real time at
// every sample rate hosts use, with block sizes from 1 to 8192 changing between calls, random
// automation of all five parameters, random state save and restore, and input that mixes
// silence, full-scale noise, DC, denormals and bursts of NaN and infinity.
//
// Invariants, checked on every sample and at every restore:
// - every output sample is finite and |y| <= 64: the dry path cleans its input to +-64 (NaN -> 0,
//   infinity -> +-64) and every mix, bypass and output stage is a convex blend of that with the
//   repeats, which the loop's soft limiter holds under 1.5 and its guard under 4;
// - while the input stays within full scale, |y| <= 4 (the repeats' bound, above the dry 1);
// - a saved state restored and saved again gives the same bytes, and the same parameter values;
// - the heap in use does not grow from one pass over the rates to the next (within 1 MB). Through
//   JUCE's LV2 hosting it creeps up by 60 to 120 B with every state the host loads (each restore,
//   and each prepareToPlay, which makes a new instance from the saved state): the host's copy of
//   sord counts every node it ever made in its world, freed or not, and grows its node table by
//   8 B for each. That is the host's memory; the plug-in's own, instances and round trips alike,
//   is counted exactly in tests/lv2/Lv2HeapTest.cpp;
// - time per sample stays near its median (reported; asserted only within a generous factor).
//
// ZK_SOAK_SECONDS (audio per rate and pass, default 4) and ZK_SOAK_PASSES (passes over the
// seven rates, default 2) set the length: a short run for ctest; scripts/soak.sh runs an hour.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <malloc.h>
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/allocator_interface.h>
#endif
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>

namespace
{
const double rates[] = {8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0};
constexpr int largestBlock = 8192;

struct Format
{
    const char* name;
    std::function<std::unique_ptr<juce::AudioPluginFormat>()> make;
    const char* path;
};

const Format formats[] = {
    {"VST3", [] { return std::make_unique<juce::VST3PluginFormat>(); }, ZK_VST3_PATH},
    {"LV2", [] { return std::make_unique<juce::LV2PluginFormat>(); }, ZK_LV2_PATH},
};

void PrintTo(const Format& f, std::ostream* os)
{
    *os << f.name;
}

/** Audio seconds per rate and pass, and passes over the rates (ZK_SOAK_SECONDS, ZK_SOAK_PASSES). */
double fromEnvironment(const char* name, double fallback, double least)
{
    const char* env = std::getenv(name);
    return env != nullptr ? std::max(least, std::atof(env)) : fallback;
}

/** A transport that wanders: tempo, play and stop, position. */
struct Transport : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm(bpm);
        info.setTimeInSamples(0); // JUCE's VST3 hosting requires a time in samples
        info.setIsPlaying(playing);
        info.setPpqPosition(ppq);
        return info;
    }
    double bpm = 120.0, ppq = 0.0;
    bool playing = true;
};

enum class Input
{
    silence,
    noise,    ///< full-scale uniform noise
    dc,       ///< a constant in -1..1
    denormal, ///< magnitudes around 1e-40, and a quiet signal decaying into them
    music,    ///< quiet noise with clicks: repeats to feed the loop
    nan,      ///< NaN bursts inside quiet noise
    inf,      ///< +-infinity bursts inside quiet noise
    count
};
const char* const inputNames[] = {"silence", "noise", "dc", "denormal", "music", "nan", "inf"};

/** The input, segment by segment: each segment one kind, 20 ms to 1.5 s long. */
struct Source
{
    explicit Source(uint32_t seed) : random(seed) {}

    void fill(float* left, float* right, int n, double rate)
    {
        for (int i = 0; i < n; ++i)
        {
            if (left_ <= 0)
            {
                kind = (Input)(random() % (uint32_t)Input::count);
                left_ = (long)(rate * std::uniform_real_distribution<double>(0.02, 1.5)(random));
                dc = std::uniform_real_distribution<float>(-1.0f, 1.0f)(random);
                decay = 1.0f;
            }
            --left_;
            for (float* out : {left, right})
                out[i] = sample(out == right);
        }
    }

    float sample(bool right)
    {
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        const float quiet = 0.1f * unit(random);
        switch (kind)
        {
        case Input::silence:
            return 0.0f;
        case Input::noise:
            return unit(random);
        case Input::dc:
            return right ? -dc : dc;
        case Input::denormal:
            decay *= 0.999f;
            return (random() % 2 == 0 ? 1e-40f * unit(random) : decay * 1e-30f * unit(random));
        case Input::music:
            return random() % 4000 == 0 ? 0.9f : quiet;
        case Input::nan:
            return random() % 500 < 40 ? std::numeric_limits<float>::quiet_NaN() : quiet;
        case Input::inf:
            return random() % 500 < 40
                       ? (random() % 2 == 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::infinity()
                       : quiet;
        case Input::count:
            break;
        }
        return 0.0f;
    }

    /** Whether the block just filled stayed within full scale. */
    Input kind = Input::silence;
    std::mt19937 random;
    long left_ = 0;
    float dc = 0.0f, decay = 1.0f;
};

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZK_SOAK_SANITIZER_HEAP 1
#endif
#endif

/** Bytes the program holds from malloc, in the arenas and in mapped chunks (under a sanitizer,
    which brings its own allocator, the bytes that allocator has handed out). */
size_t heapInUse()
{
#ifdef ZK_SOAK_SANITIZER_HEAP
    return __sanitizer_get_current_allocated_bytes();
#else
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

struct Figures
{
    double audioSeconds = 0.0, cpuSeconds = 0.0;
    long blocks = 0, samples = 0, restores = 0, automation = 0;
    float largest = 0.0f, largestWithinFullScale = 0.0f;
    std::vector<double> nsPerSample[(int)Input::count]; ///< blocks of 256 samples and more
};

struct Soak : testing::TestWithParam<Format>
{
    std::unique_ptr<juce::AudioPluginInstance> load(double rate)
    {
        auto format = GetParam().make();
        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile(found, juce::File(GetParam().path).getFullPathName());
        if (found.isEmpty()) return nullptr;
        juce::String error;
        return format->createInstanceFromDescription(*found[0], rate, largestBlock, error);
    }
};

/** Saves, restores the same bytes, saves again: the two blocks must be the same and every
    parameter must show what it showed before (texts: the host keeps a discrete parameter's
    unsnapped automation value until it reads the plug-in's again). */
void roundTrip(juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock first, second;
    plugin.getStateInformation(first);
    juce::StringArray before;
    for (auto* p : plugin.getParameters())
        before.add(p->getCurrentValueAsText());
    plugin.setStateInformation(first.getData(), (int)first.getSize());
    plugin.getStateInformation(second);
    ASSERT_EQ(first, second) << "a restored state saves differently";
    const auto params = plugin.getParameters();
    for (int i = 0; i < before.size(); ++i)
        ASSERT_EQ(params[i]->getCurrentValueAsText(), before[i]) << params[i]->getName(32);
}

double median(std::vector<double> v)
{
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + (long)v.size() / 2, v.end());
    return v[v.size() / 2];
}
} // namespace

TEST_P(Soak, SurvivesEveryRateBlockSizeAutomationStateAndInput)
{
    const double seconds = fromEnvironment("ZK_SOAK_SECONDS", 4.0, 0.05);
    const int passes = (int)fromEnvironment("ZK_SOAK_PASSES", 2.0, 2.0);
    Figures f;
    std::mt19937 random(20261221);
    Source source(7);
    Transport transport;
    juce::AudioBuffer<float> buffer(2, largestBlock);
    juce::MidiBuffer midi;
    size_t heapAfterFirstPass = 0, largestHeap = 0;

    auto plugin = load(rates[0]);
    ASSERT_NE(plugin, nullptr) << "no plug-in at " << GetParam().path;
    plugin->setPlayHead(&transport);
    plugin->enableAllBuses();
    const auto params = plugin->getParameters();

    for (int pass = 0; pass < passes; ++pass)
    {
        for (const double rate : rates)
        {
            SCOPED_TRACE("pass " + std::to_string(pass) + " at " + std::to_string((int)rate) + " Hz");
            plugin->prepareToPlay(rate, largestBlock);
            const long total = (long)(seconds * rate);
            for (long done = 0; done < total;)
            {
                // block sizes: often small or odd, sometimes the largest
                const int pick = (int)(random() % 8);
                const int n = (int)std::min<long>(
                    total - done,
                    pick == 0 ? largestBlock
                              : (pick < 3 ? 1 + (int)(random() % 64) : 1 + (int)(random() % largestBlock)));
                // a save and restore between blocks, when the last block has carried the last
                // automation to the plug-in (JUCE's host hands a parameter move to the plug-in
                // with the next block, and to its controller on a later message-thread tick)
                if (random() % 40 == 0)
                {
                    roundTrip(*plugin);
                    ++f.restores;
                }
                if (random() % 3 == 0)
                    for (auto* p : params)
                        if (random() % 2 == 0)
                        {
                            p->setValue(std::uniform_real_distribution<float>(0.0f, 1.0f)(random));
                            ++f.automation;
                        }
                if (random() % 100 == 0) transport.bpm = 30.0 + (double)(random() % 2700) / 10.0;
                if (random() % 150 == 0) transport.playing = !transport.playing;
                transport.ppq += n / rate * transport.bpm / 60.0;

                juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), 2, n);
                source.fill(view.getWritePointer(0), view.getWritePointer(1), n, rate);
                bool withinFullScale = true;
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < n; ++i)
                        withinFullScale = withinFullScale && std::abs(view.getSample(c, i)) <= 1.0f;

                const auto start = juce::Time::getHighResolutionTicks();
                plugin->processBlock(view, midi);
                const auto ticks = juce::Time::getHighResolutionTicks() - start;
                midi.clear();

                const double secondsTaken = juce::Time::highResolutionTicksToSeconds(ticks);
                f.cpuSeconds += secondsTaken;
                if (n >= 256) f.nsPerSample[(int)source.kind].push_back(1e9 * secondsTaken / n);
                float largest = 0.0f;
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < n; ++i)
                    {
                        const float y = view.getSample(c, i);
                        ASSERT_TRUE(std::isfinite(y)) << "sample " << i << " of a block of " << n;
                        largest = std::max(largest, std::abs(y));
                    }
                ASSERT_LE(largest, 64.0f) << inputNames[(int)source.kind];
                if (withinFullScale)
                {
                    ASSERT_LE(largest, 4.0f) << inputNames[(int)source.kind];
                    f.largestWithinFullScale = std::max(f.largestWithinFullScale, largest);
                }
                f.largest = std::max(f.largest, largest);
                done += n;
                ++f.blocks;
                f.samples += n;
            }
            f.audioSeconds += (double)total / rate;
            plugin->releaseResources();
        }
#if JUCE_MODAL_LOOPS_PERMITTED
        // the host's own messages (parameter and state notices) are handled between passes, as a
        // host's message thread would; otherwise they pile up and read as growth
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
#endif
        // the heap less this test's own timing records, which grow with every block
        size_t timings = 0;
        for (const auto& v : f.nsPerSample)
            timings += v.capacity() * sizeof(double);
        const size_t held = heapInUse() - timings;
        if (pass == 0) heapAfterFirstPass = held;
        largestHeap = std::max(largestHeap, held);
    }
    size_t timings = 0;
    for (const auto& v : f.nsPerSample)
        timings += v.capacity() * sizeof(double);
    const size_t heapAtEnd = heapInUse() - timings;

    // time per sample by input kind, against the median of all blocks
    std::vector<double> all;
    for (const auto& v : f.nsPerSample)
        all.insert(all.end(), v.begin(), v.end());
    const double overall = median(all);
    double worstRatio = 0.0;
    std::cout << "[ figures  ] " << GetParam().name << ": " << f.audioSeconds << " s of audio in "
              << f.cpuSeconds << " s of processing (" << f.audioSeconds / std::max(1e-9, f.cpuSeconds)
              << " x real time), " << f.blocks << " blocks, " << f.automation << " parameter moves, "
              << f.restores << " state round trips; largest |y| " << f.largest
              << " (within full scale: " << f.largestWithinFullScale << "); heap in use after pass 1 "
              << heapAfterFirstPass << " B, at the end " << heapAtEnd << " B (largest " << largestHeap
              << " B, " << ((double)heapAtEnd - (double)heapAfterFirstPass) / (passes - 1)
              << " B per pass after the first); median " << overall << " ns per sample";
    for (int k = 0; k < (int)Input::count; ++k)
    {
        const double m = median(f.nsPerSample[k]);
        if (overall > 0.0 && m > 0.0) worstRatio = std::max(worstRatio, m / overall);
        std::cout << "; " << inputNames[k] << " x" << (overall > 0.0 ? m / overall : 0.0);
    }
    std::cout << "\n";

    EXPECT_LE(largestHeap, heapAfterFirstPass + (1u << 20)) << "the heap grew from pass to pass";
    // wall time is not a test's business; this only catches a denormal stall of an order of
    // magnitude (the kinds' medians sit within a few tens of percent of each other)
    EXPECT_LT(worstRatio, 10.0);
}

INSTANTIATE_TEST_SUITE_P(Formats, Soak, testing::ValuesIn(formats),
                         [](const testing::TestParamInfo<Format>& info)
                         { return std::string(info.param.name); });
