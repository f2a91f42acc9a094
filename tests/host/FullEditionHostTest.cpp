// The full edition as a host sees it, through JUCE's VST3 and LV2 hosting: its eighteen
// parameters, its factory presets (the VST3 program list, the LV2 bundle's presets), its state,
// its sound against the delay engine's own (native_render), every parameter automated at once;
// and both editions side by side in this one process.

#include "HostRig.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <map>

namespace
{
using namespace hostrig;

struct Format
{
    const char* name;
    std::function<std::unique_ptr<juce::AudioPluginFormat>()> make;
    const char* fullPath;
    const char* vellPath;
    bool bypassIsExtra; ///< the LV2 host adds a bypass of its own (the lv2:enabled port)
    bool ownTexts;      ///< the host shows the plug-in's own texts (VST3); LV2 hosts format numbers
    bool bitExact;      ///< the output is the engine's to the bit (otherwise to float rounding)
};

const Format formats[] = {
    {"VST3", [] { return std::make_unique<juce::VST3PluginFormat>(); }, ZK_FULL_VST3_PATH, ZK_VST3_PATH,
     false, true, false},
    {"LV2", [] { return std::make_unique<juce::LV2PluginFormat>(); }, ZK_FULL_LV2_PATH, ZK_LV2_PATH, true,
     false, true},
};

void PrintTo(const Format& f, std::ostream* os)
{
    *os << f.name;
}

std::unique_ptr<juce::AudioPluginInstance> loadFrom(const Format& format, const char* path,
                                                    juce::PluginDescription* found = nullptr)
{
    auto f = format.make();
    juce::OwnedArray<juce::PluginDescription> types;
    f->findAllTypesForFile(types, juce::File(path).getFullPathName());
    if (types.isEmpty()) return nullptr;
    if (found != nullptr) *found = *types[0];
    juce::String error;
    auto instance = f->createInstanceFromDescription(*types[0], rate, block, error);
    EXPECT_TRUE(error.isEmpty()) << error;
    return instance;
}

/** The setting ids in the host's order, with the names the host shows. */
const std::pair<const char*, const char*> settings[] = {
    {"time", "Time"},        {"tempo", "Tempo"},        {"feedback", "Feedback"}, {"lowcut", "Low Cut"},
    {"highcut", "High Cut"}, {"duck", "Ducking"},       {"mix", "Mix"},           {"out", "Output"},
    {"spread", "Spread"},    {"moddepth", "Mod Depth"}, {"modrate", "Mod Rate"},  {"width", "Width"},
    {"flavour", "Flavour"},  {"mode", "Mode"},          {"div", "Note"},          {"sync", "Sync"},
    {"hold", "Hold"},        {"bypass", "Bypass"}};

const std::map<juce::String, juce::StringArray> optionsOf{
    {"flavour", {"Digital", "Tape", "Analog", "Diffuse"}},
    {"mode", {"Stereo", "Ping-pong", "Dual"}},
    {"div", {"1/2", "1/4", "1/8", "1/8 D", "1/8 T", "1/16"}},
    {"sync", {"Off", "On"}},
    {"hold", {"Off", "On"}},
    {"bypass", {"Off", "On"}}};

/** The text a number shows as: whole from 100 up, one decimal from 10, else two. */
juce::String numberText(float v)
{
    const float a = std::abs(v);
    if (a >= 100.0f) return juce::String((int)std::nearbyint(v));
    return juce::String(v, a >= 10.0f ? 1 : 2);
}

/** The factory presets, as the plug-in's own table has them (native_render --presets). */
juce::var factoryPresets()
{
    juce::ChildProcess child;
    // standard output only: a build with JUCE's assertions on prints its banner on standard error
    if (!child.start(juce::StringArray{ZK_NATIVE_RENDER, "--presets"}, juce::ChildProcess::wantStdOut))
        return {};
    const auto text = child.readAllProcessOutput();
    return juce::JSON::parse(text);
}

struct FullHost : testing::TestWithParam<Format>
{
    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        return loadFrom(GetParam(), GetParam().fullPath, &description);
    }

    static std::vector<juce::AudioProcessorParameter*> own(juce::AudioPluginInstance& plugin)
    {
        std::vector<juce::AudioProcessorParameter*> result;
        for (auto* p : plugin.getParameters())
            if ((!GetParam().bypassIsExtra || p != plugin.getBypassParameter()) &&
                p->getName(64) != "Program")
                result.push_back(p);
        return result;
    }

    static juce::AudioProcessorParameter* parameter(juce::AudioPluginInstance& plugin, const juce::String& id)
    {
        for (const auto& [sid, name] : settings)
            if (id == sid)
                for (auto* p : own(plugin))
                    if (p->getName(64) == name) return p;
        ADD_FAILURE() << "no parameter for " << id;
        return nullptr;
    }

    static void setPlain(juce::AudioPluginInstance& plugin, const juce::String& id, float value)
    {
        auto* p = parameter(plugin, id);
        if (p == nullptr) return;
        // a step of a list (a choice or a switch) by its place; a number as the user types it
        const auto options = optionsOf.find(id);
        if (options != optionsOf.end())
            p->setValueNotifyingHost(value / (float)(options->second.size() - 1));
        else
            p->setValueNotifyingHost(p->getValueForText(juce::String(value)));
    }

    /** What the host shows stands for the plain value (exactly the plug-in's text through VST3). */
    static void expectShows(juce::AudioProcessorParameter* p, const juce::String& id, float value)
    {
        const auto shown = p->getCurrentValueAsText();
        const auto options = optionsOf.find(id);
        if (options != optionsOf.end())
        {
            EXPECT_EQ(shown, options->second[(int)value]) << id;
        }
        else if (GetParam().ownTexts)
        {
            EXPECT_EQ(shown, numberText(value)) << id;
        }
        else
        {
            EXPECT_NEAR(shown.getFloatValue(), value, 1e-3f * std::max(1.0f, std::abs(value)))
                << id << " " << shown;
        }
    }

    juce::PluginDescription description;
};
} // namespace

TEST_P(FullHost, ShowsItsEighteenParametersWithTheirRangesAndLists)
{
    auto plugin = load();
    ASSERT_NE(plugin, nullptr) << "no plug-in at " << GetParam().fullPath;
    EXPECT_EQ(description.name, "Orvale Delay");
    EXPECT_EQ(description.manufacturerName, "Quellsound");
    juce::StringArray names, expected;
    for (auto* p : own(*plugin))
        names.add(p->getName(64));
    for (const auto& [id, name] : settings)
        expected.add(name);
    EXPECT_EQ(names.joinIntoString(","), expected.joinIntoString(","));

    struct Range
    {
        const char* id;
        float def, lo, hi;
        const char* unit;
    };
    const Range ranges[] = {
        {"time", 380, 1, 2000, "ms"},    {"tempo", 120, 40, 240, "BPM"},      {"feedback", 42, 0, 110, "%"},
        {"lowcut", 120, 20, 2000, "Hz"}, {"highcut", 7000, 500, 20000, "Hz"}, {"duck", 0, 0, 100, "%"},
        {"mix", 28, 0, 100, "%"},        {"out", 0, -24, 24, "dB"},           {"spread", 50, -100, 100, ""},
        {"moddepth", 0, 0, 100, "%"},    {"modrate", 0.6f, 0.05f, 10, "Hz"},  {"width", 100, 0, 200, "%"}};
    const bool exact = GetParam().ownTexts;
    for (const auto& r : ranges)
    {
        SCOPED_TRACE(r.id);
        auto* p = parameter(*plugin, r.id);
        ASSERT_NE(p, nullptr);
        EXPECT_FALSE(p->isDiscrete());
        for (const auto& [t, v] : {std::pair{p->getDefaultValue(), r.def}, {0.0f, r.lo}, {1.0f, r.hi}})
        {
            if (exact)
            {
                EXPECT_EQ(p->getText(t, 64), numberText(v));
            }
            else
            {
                EXPECT_NEAR(p->getText(t, 64).getFloatValue(), v, 1e-3f * std::max(1.0f, std::abs(v)));
            }
        }
        if (exact)
        {
            EXPECT_EQ(p->getLabel(), r.unit);
        }
    }
    // the logarithmic and time scales the plug-in maps itself (through VST3)
    if (exact)
    {
        EXPECT_EQ(parameter(*plugin, "highcut")->getText(0.5f, 64), "3162");
        EXPECT_EQ(parameter(*plugin, "time")->getText(0.5f, 64), "44.7");
        EXPECT_EQ(parameter(*plugin, "out")->getText(0.5f, 64), "0.00");
    }
    for (const auto& [id, options] : optionsOf)
    {
        SCOPED_TRACE(id);
        auto* p = parameter(*plugin, id);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(p->isDiscrete());
        ASSERT_EQ(p->getNumSteps(), options.size());
        for (int i = 0; i < options.size(); ++i)
            EXPECT_EQ(p->getText((float)i / (float)(options.size() - 1), 64), options[i]) << "step " << i;
    }
    if (!GetParam().bypassIsExtra)
    {
        EXPECT_EQ(plugin->getBypassParameter(), parameter(*plugin, "bypass"));
    }
}

TEST_P(FullHost, EachPresetRecallsItsValues)
{
    const auto presets = factoryPresets();
    ASSERT_TRUE(presets.isArray()) << "native_render --presets gave no table";
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    const Playing playing(*plugin);
    ASSERT_EQ(plugin->getNumPrograms(), presets.size());
    // the VST3 list keeps the menu's order; an LV2 host lists the bundle's presets its own way
    std::map<juce::String, int> programOf;
    for (int i = 0; i < plugin->getNumPrograms(); ++i)
        programOf[plugin->getProgramName(i)] = i;
    parameter(*plugin, "bypass")->setValueNotifyingHost(1.0f);
    render(*plugin, noise(2 * block, 0.1f, 99)); // an LV2 host writes its ports while it plays
    for (int k = presets.size() - 1; k >= 0; --k)
    {
        const auto& preset = presets[k];
        const auto name = preset["name"].toString();
        SCOPED_TRACE(name);
        ASSERT_EQ(programOf.count(name), 1u);
        if (GetParam().ownTexts)
        {
            EXPECT_EQ(programOf[name], k);
        }
        plugin->setCurrentProgram(programOf[name]);
        render(*plugin, noise(2 * block, 0.1f, k)); // an LV2 host hands the ports over while playing
        for (const auto& property : preset["values"].getDynamicObject()->getProperties())
            expectShows(parameter(*plugin, property.name.toString()), property.name.toString(),
                        (float)(double)property.value);
        // a preset leaves the bypass as the user has it
        EXPECT_EQ(parameter(*plugin, "bypass")->getCurrentValueAsText(), "On");
    }
}

TEST_P(FullHost, RestoresEverySettingInAFreshInstance)
{
    const std::pair<const char*, float> changes[] = {
        {"feedback", 68.75f}, {"mix", 75.0f},      {"duck", 25.0f},   {"out", -3.0f},
        {"spread", -25.0f},   {"moddepth", 50.0f}, {"width", 150.0f}, {"flavour", 3.0f},
        {"mode", 2.0f},       {"div", 4.0f},       {"sync", 1.0f},    {"hold", 1.0f}};
    juce::MemoryBlock state;
    {
        auto plugin = load();
        ASSERT_NE(plugin, nullptr);
        const Playing playing(*plugin);
        plugin->setCurrentProgram(plugin->getNumPrograms() - 1); // a preset, then changed
        render(*plugin, noise(2 * block, 0.1f, 1));
        for (const auto& [id, value] : changes)
            setPlain(*plugin, id, value);
        render(*plugin, noise(2 * block, 0.1f, 1));
        plugin->getStateInformation(state);
    }
    auto fresh = load();
    ASSERT_NE(fresh, nullptr);
    fresh->setStateInformation(state.getData(), (int)state.getSize());
    const Playing playing(*fresh);
    render(*fresh, noise(2 * block, 0.1f, 2));
    for (const auto& [id, value] : changes)
        expectShows(parameter(*fresh, id), id, value);
    // through VST3 the restored instance has the preset chosen again, and the host's program
    // parameter, set back to it, leaves the changed values alone
    if (GetParam().ownTexts)
    {
        EXPECT_EQ(fresh->getCurrentProgram(), fresh->getNumPrograms() - 1);
        for (const auto& [id, value] : changes)
            expectShows(parameter(*fresh, id), id, value);
    }
}

TEST_P(FullHost, SoundsAsTheDelayEngineInEveryFlavourAndMode)
{
    // settings every host maps onto the same floats (whole steps of their normalised ranges)
    const std::pair<const char*, float> common[] = {
        {"feedback", 68.75f}, {"mix", 75.0f},    {"duck", 25.0f}, {"out", -3.0f}, {"spread", -25.0f},
        {"moddepth", 50.0f},  {"width", 150.0f}, {"div", 2.0f},   {"sync", 1.0f}};
    const auto input = noise(24000, 0.4f, 9);
    const auto folder = juce::File::createTempFile("full-sound");
    ASSERT_TRUE(folder.createDirectory());
    const auto inFile = folder.getChildFile("in.f32"), outFile = folder.getChildFile("out.f32");
    {
        juce::FileOutputStream out(inFile);
        for (const auto& channel : input)
            out.write(channel.data(), channel.size() * sizeof(float));
    }
    for (int flavour = 0; flavour < 4; ++flavour)
        for (int mode = 0; mode < 3; ++mode)
        {
            SCOPED_TRACE("flavour " + juce::String(flavour) + ", mode " + juce::String(mode));
            juce::String job = "rate 48000\nblock " + juce::String(block) + "\nat 0";
            for (const auto& [id, value] : common)
                job << " " << id << " " << juce::String(value);
            job << " flavour " << flavour << " mode " << mode << "\n";
            const auto jobFile = folder.getChildFile("job.txt");
            ASSERT_TRUE(jobFile.replaceWithText(job));
            juce::ChildProcess engine;
            ASSERT_TRUE(engine.start(juce::StringArray{ZK_NATIVE_RENDER, jobFile.getFullPathName(),
                                                       inFile.getFullPathName(), outFile.getFullPathName()}));
            engine.waitForProcessToFinish(60000);
            ASSERT_EQ(engine.getExitCode(), 0u);
            juce::MemoryBlock expected;
            ASSERT_TRUE(outFile.loadFileAsData(expected));
            ASSERT_EQ(expected.getSize(), 2 * input[0].size() * sizeof(float));
            const auto* reference = static_cast<const float*>(expected.getData());

            auto plugin = load();
            ASSERT_NE(plugin, nullptr);
            const Playing playing(*plugin);
            for (const auto& [id, value] : common)
                setPlain(*plugin, id, value);
            setPlain(*plugin, "flavour", (float)flavour);
            setPlain(*plugin, "mode", (float)mode);
            const auto output = render(*plugin, input);
            float largest = 0.0f, apart = 0.0f;
            for (size_t c = 0; c < 2; ++c)
                for (size_t i = 0; i < output[c].size(); ++i)
                {
                    const float expectedSample = reference[c * output[c].size() + i];
                    largest = std::max(largest, std::abs(expectedSample));
                    apart = std::max(apart, std::abs(output[c][i] - expectedSample));
                }
            EXPECT_GT(largest, 0.05f);
            // the LV2 entry hands the engine the host's own buffers and values: the same bits; the
            // VST3 wrapper's path rounds differently by a float step here and there
            EXPECT_LE(apart, GetParam().bitExact ? 0.0f : 4.0f * FLT_EPSILON * largest);
        }
    folder.deleteRecursively();
}

TEST_P(FullHost, TakesEveryParameterAutomatedAtOnce)
{
    // every block moves every parameter somewhere new, as a host's automation lanes would, for
    // twenty seconds; the output stays finite and bounded, and afterwards a preset still echoes
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    const Playing playing(*plugin);
    const auto parameters = own(*plugin);
    juce::Random random(5);
    const auto output = render(*plugin, noise(20 * (size_t)rate, 0.3f, 6),
                               [&](size_t)
                               {
                                   for (auto* p : parameters)
                                       p->setValueNotifyingHost(random.nextFloat());
                               });
    for (const auto& channel : output)
        for (const float y : channel)
        {
            ASSERT_TRUE(std::isfinite(y));
            // hot input passes the dry path (up to +24 dB of output), the repeats stay under the
            // loop's limiter
            ASSERT_LE(std::abs(y), 64.0f);
        }
    plugin->setCurrentProgram(1);
    auto impulse = noise((size_t)rate, 0.0f, 0);
    impulse[0][0] = impulse[1][0] = 1.0f;
    render(*plugin, noise((size_t)rate, 0.0f, 0));
    const auto echoes = render(*plugin, impulse);
    float late = 0.0f;
    for (size_t i = 1000; i < echoes[0].size(); ++i)
        late = std::max(late, std::abs(echoes[0][i]));
    EXPECT_GT(late, 1e-3f);
}

TEST_P(FullHost, LoadsBesideTheVellWithItsOwnIdentityAndState)
{
    juce::PluginDescription vellDescription;
    auto full = load();
    auto vell = loadFrom(GetParam(), GetParam().vellPath, &vellDescription);
    ASSERT_NE(full, nullptr);
    ASSERT_NE(vell, nullptr);
    EXPECT_EQ(vellDescription.name, "Orvale Delay Vell");
    EXPECT_NE(description.createIdentifierString(), vellDescription.createIdentifierString());
    EXPECT_NE(description.uniqueId, vellDescription.uniqueId);
    EXPECT_NE(description.fileOrIdentifier, vellDescription.fileOrIdentifier);

    auto* fullFeedback = parameter(*full, "feedback");
    juce::AudioProcessorParameter* vellFeedback = nullptr;
    for (auto* p : vell->getParameters())
        if (p->getName(64) == "Feedback") vellFeedback = p;
    ASSERT_NE(vellFeedback, nullptr);
    {
        const Playing a(*full), b(*vell);
        fullFeedback->setValueNotifyingHost(fullFeedback->getValueForText("80"));
        vellFeedback->setValueNotifyingHost(vellFeedback->getValueForText("20"));
        setPlain(*full, "mode", 1.0f);
        render(*full, noise(2 * block, 0.1f, 1));
        render(*vell, noise(2 * block, 0.1f, 2));
        EXPECT_NEAR(fullFeedback->getCurrentValueAsText().getFloatValue(), 80.0f, 1e-3f);
        EXPECT_NEAR(vellFeedback->getCurrentValueAsText().getFloatValue(), 20.0f, 1e-3f);
        EXPECT_LE(vell->getNumPrograms(), 1); // its one program, or none the host lists
        EXPECT_EQ(full->getNumPrograms(), 13);
    }
    juce::MemoryBlock fullState, vellState;
    full->getStateInformation(fullState);
    vell->getStateInformation(vellState);
    EXPECT_NE(fullState, vellState);
    auto freshFull = load();
    auto freshVell = loadFrom(GetParam(), GetParam().vellPath);
    ASSERT_NE(freshFull, nullptr);
    ASSERT_NE(freshVell, nullptr);
    freshFull->setStateInformation(fullState.getData(), (int)fullState.getSize());
    freshVell->setStateInformation(vellState.getData(), (int)vellState.getSize());
    const Playing a(*freshFull), b(*freshVell);
    render(*freshFull, noise(2 * block, 0.1f, 3));
    render(*freshVell, noise(2 * block, 0.1f, 4));
    expectShows(parameter(*freshFull, "feedback"), "feedback", 80.0f);
    expectShows(parameter(*freshFull, "mode"), "mode", 1.0f);
    for (auto* p : freshVell->getParameters())
    {
        if (p->getName(64) == "Feedback")
        {
            EXPECT_NEAR(p->getCurrentValueAsText().getFloatValue(), 20.0f, 1e-3f);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, FullHost, testing::ValuesIn(formats),
                         [](const testing::TestParamInfo<Format>& info)
                         { return std::string(info.param.name); });
