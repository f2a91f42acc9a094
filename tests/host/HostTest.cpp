// The built plug-ins as a host sees them: found, named, with the edition's five parameters,
// processing audio into tempo-synced repeats.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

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

struct Host : testing::TestWithParam<Format>
{
    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        auto format = GetParam().make();
        juce::OwnedArray<juce::PluginDescription> found;
        const auto path = juce::File(GetParam().path).getFullPathName();
        format->findAllTypesForFile(found, path);
        if (found.isEmpty()) return nullptr;
        description = *found[0];
        juce::String error;
        auto instance = format->createInstanceFromDescription(description, rate, block, error);
        EXPECT_TRUE(error.isEmpty()) << error;
        return instance;
    }
    juce::PluginDescription description;
};

/** Always the same song position: 120 BPM, playing. */
struct SteadyHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm(120.0);
        info.setIsPlaying(true);
        return info;
    }
};
} // namespace

TEST_P(Host, LoadsWithTheEditionsIdentityAndParameters)
{
    auto plugin = load();
    ASSERT_NE(plugin, nullptr) << "no plug-in found at " << GetParam().path;
    EXPECT_EQ(description.name, "Orvale Delay Vell");
    EXPECT_EQ(description.manufacturerName, "Quellsound");
    EXPECT_FALSE(description.isInstrument);

    juce::StringArray names;
    for (auto* p : plugin->getParameters())
        names.add(p->getName(64));
    auto byName = [&plugin](const char* name) -> juce::AudioProcessorParameter*
    {
        for (auto* p : plugin->getParameters())
            if (p->getName(64) == name) return p;
        return nullptr;
    };
    if (juce::String(GetParam().name) == "VST3")
    {
        EXPECT_EQ(names.joinIntoString(","), "Note,Feedback,Tone,Mix,Bypass");
    }
    else
    {
        // JUCE's LV2 host lists the port designated as the plug-in's "enabled" switch first
        // and as a parameter of its own, beside the edition's five.
        for (const auto* name : {"Note", "Feedback", "Tone", "Mix", "Bypass"})
            EXPECT_TRUE(names.contains(name)) << name << " in " << names.joinIntoString(",");
    }
    ASSERT_NE(byName("Feedback"), nullptr);
    ASSERT_NE(byName("Note"), nullptr);
    EXPECT_FLOAT_EQ(byName("Feedback")->getCurrentValueAsText().getFloatValue(), 42.0f);
    if (juce::String(GetParam().name) == "VST3")
        EXPECT_EQ(byName("Feedback")->getCurrentValueAsText(), "42.0"); // LV2 hosts format it themselves
    EXPECT_EQ(byName("Note")->getCurrentValueAsText(), "1/8");
}

TEST_P(Host, TurnsAnImpulseIntoRepeatsAtTheNoteTime)
{
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    SteadyHead head;
    plugin->setPlayHead(&head);
    plugin->enableAllBuses();
    plugin->prepareToPlay(rate, block);
    EXPECT_EQ(plugin->getLatencySamples(), 0);

    // one second: an impulse at 0, then silence; 1/8 at 120 BPM repeats every 250 ms
    std::vector<float> left;
    juce::MidiBuffer midi;
    for (int b = 0; b < 94; ++b)
    {
        juce::AudioBuffer<float> buffer(2, block);
        buffer.clear();
        if (b == 0) buffer.setSample(0, 0, 1.0f), buffer.setSample(1, 0, 1.0f);
        plugin->processBlock(buffer, midi);
        for (int i = 0; i < block; ++i)
        {
            ASSERT_TRUE(std::isfinite(buffer.getSample(0, i)));
            left.push_back(buffer.getSample(0, i));
        }
    }
    plugin->releaseResources();

    auto energyAround = [&left](int centre)
    {
        double e = 0.0;
        for (int i = centre - 400; i < centre + 400; ++i)
            e += (double)left[(size_t)i] * left[(size_t)i];
        return e;
    };
    const int repeat = 12000;           // 250 ms at 48 kHz
    EXPECT_NEAR(left[0], 0.72f, 0.01f); // the dry share of the impulse (mix 28 %)
    const double first = energyAround(repeat), second = energyAround(2 * repeat);
    const double between = energyAround(repeat + repeat / 2);
    EXPECT_GT(first, 1e-4);
    EXPECT_GT(second, 1e-6);
    EXPECT_LT(second, first); // each repeat fainter than the one before
    EXPECT_LT(between, first * 1e-3);
}

void PrintTo(const Format& f, std::ostream* os)
{
    *os << f.name;
}

INSTANTIATE_TEST_SUITE_P(Formats, Host, testing::ValuesIn(formats),
                         [](const testing::TestParamInfo<Format>& info)
                         { return std::string(info.param.name); });
