// The built plug-ins as a host sees them: found, named, with the edition's five parameters,
// processing audio into tempo-synced repeats, bypassing, surviving bad input and restoring state.

#include "HostRig.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cmath>
#include <optional>

namespace
{
using namespace hostrig;

struct Format
{
    const char* name;
    std::function<std::unique_ptr<juce::AudioPluginFormat>()> make;
    const char* path;
    const char* category; ///< the plug-in's category as this host reports it
    const char* version;  ///< nullptr: this host does not report one
    const char* uri;      ///< the identifier the host stores in sessions (nullptr: the bundle path)
    /** The host's bypass is a port of the wrapper's own, not one of the plug-in's parameters. */
    bool bypassIsExtra;
    /** The host shows the plug-in's own value texts and its own normalised scale. */
    bool ownTexts;
    bool reportsTail;
};

// The LV2 bundle files the plug-in as an lv2:DelayPlugin and has a port designated lv2:enabled,
// which JUCE's LV2 host shows as an extra, inverted "Bypass" (the instance's bypass parameter);
// it bypasses beside the plug-in's own "Bypass" without moving it. The LV2 host formats numbers
// itself from the ranges in the bundle and reports neither version nor tail. It hands parameter
// values to the plug-in's control ports only while processing, and prepareToPlay makes a new
// plug-in instance from the saved state: so the tests move parameters once audio is prepared,
// as a host's automation does.
const Format formats[] = {
    {"VST3", [] { return std::make_unique<juce::VST3PluginFormat>(); }, ZK_VST3_PATH, "Fx|Delay", "0.2.0",
     nullptr, false, true, true},
    {"LV2", [] { return std::make_unique<juce::LV2PluginFormat>(); }, ZK_LV2_PATH, "Delay Plugin", nullptr,
     "urn:quellsound:orvale-delay-vell", true, false, false},
};

void PrintTo(const Format& f, std::ostream* os)
{
    *os << f.name;
}

/** The host's transport: playing at a steady tempo. */
struct SteadyHead : juce::AudioPlayHead
{
    explicit SteadyHead(double beatsPerMinute = 120.0) : bpm(beatsPerMinute) {}
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm(bpm);
        info.setIsPlaying(true);
        info.setTimeInSamples(0); // JUCE's VST3 hosting requires a time in samples
        return info;
    }
    double bpm;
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

    /** The plug-in's own parameters, in the host's order (without a bypass the wrapper adds). */
    static std::vector<juce::AudioProcessorParameter*> own(juce::AudioPluginInstance& plugin)
    {
        std::vector<juce::AudioProcessorParameter*> result;
        for (auto* p : plugin.getParameters())
            if (!GetParam().bypassIsExtra || p != plugin.getBypassParameter()) result.push_back(p);
        return result;
    }

    static juce::AudioProcessorParameter* parameter(juce::AudioPluginInstance& plugin, const char* name)
    {
        for (auto* p : own(plugin))
            if (p->getName(64) == name) return p;
        ADD_FAILURE() << "no parameter " << name;
        return nullptr;
    }

    /** Moves a parameter the way a host's automation does, by the value its text stands for. */
    static void set(juce::AudioPluginInstance& plugin, const char* name, const char* text)
    {
        if (auto* p = parameter(plugin, name)) p->setValueNotifyingHost(p->getValueForText(text));
    }

    juce::PluginDescription description;
};

/** What the host shows for each parameter: the plug-in's own texts (verbatim through VST3). */
struct ParameterFacts
{
    const char* name;
    const char* options; ///< the texts of every step, "|"-separated; nullptr: continuous
    const char* atDefault;
    const char* atMinimum;
    const char* atMaximum;
    const char* atMiddle; ///< nullptr: not checked (a discrete midpoint falls between steps)
};

const ParameterFacts parameterFacts[] = {
    {"Note", "1/2|1/4|1/8|1/8 D|1/8 T|1/16", "1/8", "1/2", "1/16", nullptr},
    {"Feedback", nullptr, "42.0", "0.00", "110", "55.0"},
    {"Tone", nullptr, "7000", "500", "20000", "3162"}, // logarithmic: the middle is sqrt(500 x 20000)
    {"Mix", nullptr, "28.0", "0.00", "100", "50.0"},
    {"Bypass", "Off|On", "Off", "Off", "On", nullptr},
};

/** Texts the host formatted itself stand for the same number as the plug-in's own. */
void expectShown(const juce::String& shown, const char* expected, bool exact)
{
    if (exact)
        EXPECT_EQ(shown, expected);
    else
        EXPECT_FLOAT_EQ(shown.getFloatValue(), juce::String(expected).getFloatValue()) << shown;
}

/** Index of the largest |x| in [from, to). */
size_t loudest(const std::vector<float>& x, size_t from, size_t to)
{
    size_t best = from;
    for (size_t i = from; i < to; ++i)
        if (std::abs(x[i]) > std::abs(x[best])) best = i;
    return best;
}
} // namespace

TEST_P(Host, LoadsWithTheEditionsIdentityAndParameters)
{
    auto plugin = load();
    ASSERT_NE(plugin, nullptr) << "no plug-in found at " << GetParam().path;
    EXPECT_EQ(description.name, "Orvale Delay Vell");
    EXPECT_EQ(plugin->getName(), "Orvale Delay Vell");
    EXPECT_EQ(description.manufacturerName, "Quellsound");
    EXPECT_EQ(description.category, GetParam().category);
    EXPECT_EQ(description.version, GetParam().version != nullptr ? GetParam().version : "");
    if (GetParam().uri != nullptr)
    {
        EXPECT_EQ(description.fileOrIdentifier, GetParam().uri);
    }
    EXPECT_FALSE(description.isInstrument);

    juce::StringArray names;
    for (auto* p : own(*plugin))
        names.add(p->getName(64));
    EXPECT_EQ(names.joinIntoString(","), "Note,Feedback,Tone,Mix,Bypass");
    if (GetParam().bypassIsExtra)
    {
        // six in all: the five and the enabled port's bypass
        auto* extra = plugin->getBypassParameter();
        ASSERT_NE(extra, nullptr);
        EXPECT_EQ(plugin->getParameters().size(), 6);
        EXPECT_EQ(extra->getName(64), "Bypass");
    }
    else
    {
        EXPECT_EQ(plugin->getBypassParameter(), parameter(*plugin, "Bypass"));
    }
}

TEST_P(Host, ShowsEachParametersRangeDefaultAndTexts)
{
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    const bool exact = GetParam().ownTexts;
    for (const auto& facts : parameterFacts)
    {
        SCOPED_TRACE(facts.name);
        auto* p = parameter(*plugin, facts.name);
        ASSERT_NE(p, nullptr);
        expectShown(p->getCurrentValueAsText(), facts.atDefault, exact);
        expectShown(p->getText(p->getDefaultValue(), 64), facts.atDefault, exact);
        expectShown(p->getText(0.0f, 64), facts.atMinimum, exact);
        expectShown(p->getText(1.0f, 64), facts.atMaximum, exact);
        if (facts.atMiddle != nullptr && exact)
        {
            EXPECT_EQ(p->getText(0.5f, 64), facts.atMiddle);
        }

        EXPECT_EQ(p->isDiscrete(), facts.options != nullptr);
        if (facts.options == nullptr) continue;
        const auto options = juce::StringArray::fromTokens(facts.options, "|", "");
        ASSERT_EQ(p->getNumSteps(), options.size());
        for (int i = 0; i < options.size(); ++i)
            EXPECT_EQ(p->getText((float)i / (float)(options.size() - 1), 64), options[i]) << "step " << i;
    }
}

TEST_P(Host, ReportsNoLatencyAndTheTailOfItsRepeats)
{
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    const Playing playing(*plugin);
    EXPECT_EQ(plugin->getLatencySamples(), 0);
    // 1/8 at the fixed 120 BPM with feedback 42 %: until the repeats fall below -60 dB
    if (GetParam().reportsTail)
    {
        EXPECT_NEAR(plugin->getTailLengthSeconds(), 2.2407, 1e-3);
    }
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

TEST_P(Host, TimesTheFirstRepeatByTheHostTempoAndTheNote)
{
    struct Case
    {
        const char* what;
        std::optional<double> bpm; ///< none: no play head at all
        int note;                  ///< option index of "Note"
        const char* noteText;
        size_t repeat; ///< samples from the impulse to its first repeat at 48 kHz
    };
    const Case cases[] = {
        {"no play head: 1/8 at the fixed 120 BPM", std::nullopt, 2, "1/8", 12000},
        {"100 BPM from the host: 1/8 D", 100.0, 3, "1/8 D", 21600},
    };
    const size_t window = 200; // the tape's speed wanders a little
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto plugin = load();
        ASSERT_NE(plugin, nullptr);
        SteadyHead head(c.bpm.value_or(120.0));
        plugin->setPlayHead(c.bpm ? &head : nullptr);
        const Playing playing(*plugin);
        auto* note = parameter(*plugin, "Note");
        ASSERT_NE(note, nullptr);
        note->setValueNotifyingHost((float)c.note / 5.0f);
        EXPECT_EQ(note->getCurrentValueAsText(), c.noteText);

        render(*plugin, silence((size_t)rate)); // a second for the heads to settle at the note time
        auto input = silence(c.repeat + 4 * window);
        input[0][0] = input[1][0] = 1.0f;
        const auto output = render(*plugin, input);
        for (const auto& y : output)
        {
            const size_t peak = loudest(y, 1, y.size());
            EXPECT_NEAR((double)peak, (double)c.repeat, (double)window);
            const size_t before = loudest(y, 1, c.repeat - window);
            EXPECT_LT(std::abs(y[before]), 0.1f * std::abs(y[peak])) << "at " << before;
        }
    }
}

TEST_P(Host, BypassGivesTheInputBack)
{
    // the host's bypass, and where the host adds one of its own, the plug-in's "Bypass" alone
    for (const bool hostSwitch : {true, false})
    {
        if (!hostSwitch && !GetParam().bypassIsExtra) continue; // the same parameter
        SCOPED_TRACE(hostSwitch ? "the host's bypass" : "the plug-in's Bypass");
        auto plugin = load();
        ASSERT_NE(plugin, nullptr);
        auto* bypass = hostSwitch ? plugin->getBypassParameter() : parameter(*plugin, "Bypass");
        ASSERT_NE(bypass, nullptr);
        EXPECT_EQ(bypass->getName(64), "Bypass");

        // switched on while playing, as a host does; the bypass glides in with a 20 ms time constant
        const Playing playing(*plugin);
        const auto running = noise((size_t)rate / 2, 0.5f, 1), bypassed = noise((size_t)rate / 2, 0.5f, 2);
        const auto wet = render(*plugin, running);
        bypass->setValueNotifyingHost(1.0f);
        EXPECT_EQ(bypass->getCurrentValueAsText(), "On");
        const auto output = render(*plugin, bypassed);
        // what the plug-in shows: a bypass the host adds leaves the plug-in's own switch alone
        EXPECT_EQ(parameter(*plugin, "Bypass")->getCurrentValueAsText(),
                  GetParam().bypassIsExtra && hostSwitch ? "Off" : "On");

        auto largestDifference =
            [](const std::vector<float>& a, const std::vector<float>& b, double from, double to)
        {
            float d = 0.0f;
            for (size_t i = (size_t)(from * rate); i < (size_t)(to * rate); ++i)
                d = std::max(d, std::abs(a[i] - b[i]));
            return d;
        };
        for (size_t c = 0; c < 2; ++c)
        {
            SCOPED_TRACE(c == 0 ? "left" : "right");
            const float echoes = largestDifference(wet[c], running[c], 0.3, 0.5);
            EXPECT_GT(echoes, 0.05f); // running, the output is not the input
            // after 100 ms (five time constants) under e^-4 of the difference is left, after 250 ms none
            EXPECT_LT(largestDifference(output[c], bypassed[c], 0.1, 0.25), std::exp(-4.0f) * echoes);
            EXPECT_EQ(largestDifference(output[c], bypassed[c], 0.25, 0.5), 0.0f);
        }
    }
}

TEST_P(Host, KeepsItsOutputFiniteThroughBadInput)
{
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 1e30f, -1e30f};
    for (const float value : bad)
    {
        SCOPED_TRACE(value);
        auto plugin = load();
        ASSERT_NE(plugin, nullptr);
        const Playing playing(*plugin);
        auto input = noise((size_t)rate, 0.5f, 3);
        for (auto& channel : input)
            std::fill_n(channel.begin() + 1000, 300, value); // across a block boundary
        const auto output = render(*plugin, input);
        const auto later = render(*plugin, noise((size_t)rate / 2, 0.5f, 4));
        for (size_t c = 0; c < 2; ++c)
        {
            float largest = 0.0f, afterwards = 0.0f;
            for (const float y : output[c])
            {
                ASSERT_TRUE(std::isfinite(y)) << "channel " << c;
                largest = std::max(largest, std::abs(y));
            }
            for (const float y : later[c])
            {
                ASSERT_TRUE(std::isfinite(y)) << "channel " << c << ", afterwards";
                afterwards = std::max(afterwards, std::abs(y));
            }
            // Hosts that mix in floating point pass hot signals on, so the dry path keeps them: input
            // is only cleaned to +-64 (+36 dBFS), and the repeats are held under 1.5 by the loop's
            // limiter. The output of garbage is bounded by that headroom, not by full scale.
            EXPECT_LE(largest, 64.0f) << "channel " << c;
            EXPECT_LE(afterwards, 4.0f) << "channel " << c;
            EXPECT_GT(afterwards, 0.1f) << "channel " << c << ": silent after the bad input";
        }
    }
}

TEST_P(Host, RestoresItsStateInAFreshInstance)
{
    struct Change
    {
        const char* name;
        const char* text;
    };
    const Change changes[] = {{"Note", "1/4"}, {"Feedback", "80"}, {"Tone", "2500"}, {"Mix", "50"}};

    juce::MemoryBlock state;
    std::vector<std::pair<float, juce::String>> saved;
    {
        auto plugin = load();
        ASSERT_NE(plugin, nullptr);
        const Playing playing(*plugin);
        for (const auto& change : changes)
            set(*plugin, change.name, change.text);
        render(*plugin, silence(2 * block));
        for (const auto& change : changes)
        {
            auto* p = parameter(*plugin, change.name);
            ASSERT_NE(p, nullptr);
            expectShown(p->getCurrentValueAsText(), change.text, std::string(change.name) == "Note");
            saved.emplace_back(p->getValue(), p->getCurrentValueAsText());
        }
        plugin->getStateInformation(state);
    }
    ASSERT_GT(state.getSize(), 0u);

    auto fresh = load();
    ASSERT_NE(fresh, nullptr);
    fresh->setStateInformation(state.getData(), (int)state.getSize());
    const Playing playing(*fresh);
    render(*fresh, silence(2 * block));
    for (size_t i = 0; i < std::size(changes); ++i)
    {
        SCOPED_TRACE(changes[i].name);
        auto* p = parameter(*fresh, changes[i].name);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getCurrentValueAsText(), saved[i].second);
        EXPECT_NEAR(p->getValue(), saved[i].first, 1e-6);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, Host, testing::ValuesIn(formats),
                         [](const testing::TestParamInfo<Format>& info)
                         { return std::string(info.param.name); });
