// The full edition: its eighteen host parameters (the delay engine's settings under the host's
// names), its factory presets as the processor's programs, and its sound, which is the delay
// engine's own. The Vell edition's single program beside it.

#include "DelayEngine.h"
#include "DelaySettings.h"
#include "FullEdition.h"
#include "Plugin.h"
#include "ZkShellProcessor.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace
{
/** Counts each parameter's gestures and changes, as a host sees them. */
struct GestureLog : juce::AudioProcessorListener
{
    // Counts by parameter index. Looking up an index that is not there yields 0, so a parameter
    // without a gesture reads as 0; an empty map means that no such callback came at all.
    std::map<int, int> begun, ended, changed;
    std::vector<int> open; ///< parameters changed outside a gesture
    std::set<int> inGesture;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override
    {
        ++changed[index];
        // Gestures are tracked for each parameter by itself: a change to one while only another's
        // gesture is running is still logged here.
        if (inGesture.count(index) == 0) open.push_back(index);
    }
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        ++begun[index];
        inGesture.insert(index);
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        ++ended[index];
        inGesture.erase(index);
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
};

float valueOf(zk::ShellProcessor& p, const juce::String& id)
{
    // JUCE returns null for an id the tree does not have, so the id must be one of the edition's.
    // The number is the plain value, not the normalised one.
    return p.parameterTree.getRawParameterValue(id)->load();
}

/** A plain value as the parameter stores it (through its normalised mapping). */
float storedAs(zk::ShellProcessor& p, const juce::String& id, float plain)
{
    auto* parameter = p.parameterTree.getParameter(id);
    // The trip to 0..1 and back can round, so a preset's value may come back slightly changed.
    // Comparing with this result lets a test ask for equality instead of a tolerance.
    return parameter->convertFrom0to1(parameter->convertTo0to1(plain));
}

// The state as bytes, so that two processors, or one processor at two moments, can be compared as
// a whole.
juce::MemoryBlock stateOf(juce::AudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

/** Stereo noise with a few loud bursts, so that ducking, the limiter and hold all have work. */
juce::AudioBuffer<float> testSignal(int length)
{
    // The fixed seed gives the same noise on every run.
    juce::AudioBuffer<float> signal(2, length);
    juce::Random random(21);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
        {
            // 4800 samples are 100 ms at 48 kHz, and the bursts take the first of each five such
            // stretches: samples 0 to 4799, 24000 to 28799 and so on. The rest is about 24 dB
            // quieter (0.05 against 0.8).
            const bool burst = (i / 4800) % 5 == 0;
            signal.setSample(c, i, (burst ? 0.8f : 0.05f) * (2.0f * random.nextFloat() - 1.0f));
        }
    return signal;
}
} // namespace

TEST(FullEdition, ListsTheEnginesEighteenSettingsUnderTheHostsNames)
{
    const auto d = full::makeDescription();
    EXPECT_EQ(d.designWidth, 900);
    EXPECT_EQ(d.designHeight, 660);
    EXPECT_TRUE(d.bypassInEngine);
    EXPECT_EQ(d.bypassId, "bypass");
    EXPECT_FALSE(d.sidechain || d.wantsMidi || d.isSynth || d.isMidiEffect);

    const auto engine = delay::settingsList();
    // The loop below reads three lists by one index, so a difference in length has to stop the
    // test first.
    ASSERT_EQ(d.settings.size(), engine.size());
    // These stand in the engine's order; a name moved within the list would be held against
    // another setting's label.
    const char* names[] = {"Time",    "Tempo",  "Feedback", "Low Cut",   "High Cut", "Ducking",
                           "Mix",     "Output", "Spread",   "Mod Depth", "Mod Rate", "Width",
                           "Flavour", "Mode",   "Note",     "Sync",      "Hold",     "Bypass"};
    for (size_t i = 0; i < engine.size(); ++i)
    {
        SCOPED_TRACE(engine[i].id);
        const auto& s = d.settings[i];
        EXPECT_EQ(s.label, names[i]);
        // everything else is the engine's own, so the engine reads every value as it stands
        EXPECT_EQ(s.id, engine[i].id);
        EXPECT_EQ(s.type, engine[i].type);
        EXPECT_EQ(s.min, engine[i].min);
        EXPECT_EQ(s.max, engine[i].max);
        EXPECT_EQ(s.def, engine[i].def);
        EXPECT_EQ(s.unit, engine[i].unit);
        // Compared as declared rather than through resolvedScale, so the two specs have to agree
        // on the raw value too.
        EXPECT_EQ(s.scale, engine[i].scale);
        EXPECT_EQ(s.options, engine[i].options);
    }
}

TEST(FullEdition, HostParametersShowUnitsScalesAndLists)
{
    zk::ShellProcessor p(full::makeDescription());
    struct Case
    {
        const char* id;
        float normalised;
        const char* text;
    };
    // The middle of a logarithmic 1 to 2000 is sqrt(1 x 2000) = 44.7. Lists divide 0..1 by their
    // last index: 0.6 of the six notes is 0.6 x 5 = 3, 1/8 D, and 0.5 of the three modes is 0.5 x
    // 2 = 1, Ping-pong.
    const Case cases[] = {
        {"time", 0.0f, "1.00"},       {"time", 1.0f, "2000"},       {"time", 0.5f, "44.7"}, // logarithmic
        {"lowcut", 0.5f, "200"},      {"highcut", 0.5f, "3162"},    {"modrate", 0.5f, "0.71"},
        {"out", 0.5f, "0.00"},        {"out", 0.0f, "-24.0"},       {"spread", 0.25f, "-50.0"},
        {"flavour", 0.0f, "Digital"}, {"flavour", 1.0f, "Diffuse"}, {"mode", 0.5f, "Ping-pong"},
        {"div", 0.6f, "1/8 D"},       {"sync", 1.0f, "On"},         {"hold", 0.0f, "Off"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.id) + " at " + juce::String(c.normalised));
        auto* parameter = p.parameterTree.getParameter(c.id);
        ASSERT_NE(parameter, nullptr);
        // 64 is the longest text allowed. The unit is not part of the text; a host gets it from
        // the label, checked below.
        EXPECT_EQ(parameter->getText(c.normalised, 64), c.text);
    }
    EXPECT_EQ(p.parameterTree.getParameter("time")->getLabel(), "ms");
    EXPECT_EQ(p.parameterTree.getParameter("tempo")->getLabel(), "BPM");
    EXPECT_EQ(p.parameterTree.getParameter("out")->getLabel(), "dB");
    EXPECT_EQ(p.getBypassParameter(), p.parameterTree.getParameter("bypass"));
    // The shell must add no parameter of its own to the edition's eighteen.
    EXPECT_EQ(p.getParameters().size(), 18);
}

TEST(FullEdition, PresetsAreNamedAndTakeValuesEverySettingAccepts)
{
    const auto d = full::makeDescription();
    ASSERT_GE(d.presets.size(), 12u);
    std::set<juce::String> names;
    for (const auto& preset : d.presets)
    {
        SCOPED_TRACE(preset.name);
        // The second member of insert's result is false when the name is in the set already, which
        // is how a duplicate shows; the ids below are checked the same way.
        EXPECT_TRUE(names.insert(preset.name).second) << "twice";
        std::set<juce::String> ids;
        for (const auto& [id, value] : preset.values)
        {
            const int index = zk::settingIndexOf(d.settings, id);
            // Ends the test at an unknown id, as a negative index would read outside the settings.
            ASSERT_GE(index, 0) << id;
            const auto& spec = d.settings[(size_t)index];
            EXPECT_TRUE(ids.insert(id).second) << id << " twice";
            EXPECT_GE(value, spec.min) << id;
            EXPECT_LE(value, spec.max) << id;
            if (spec.type != zk::SettingSpec::number)
            {
                // The value of a choice is an index into its options and a switch is 0 or 1, so a
                // fraction would name neither.
                EXPECT_EQ(value, std::floor(value)) << id;
            }
        }
        // every setting but the bypass, which a preset leaves as the user has it
        EXPECT_EQ(ids.size(), d.settings.size() - 1);
        // The ids are known, distinct and one fewer than the settings, so with the bypass absent
        // they are exactly the other 17 of the 18.
        EXPECT_EQ(ids.count("bypass"), 0u);
    }
    // the first is a fresh instance's sound
    for (const auto& [id, value] : d.presets.front().values)
        EXPECT_EQ(value, d.settings[(size_t)zk::settingIndexOf(d.settings, id)].def) << id;
}

TEST(FullEdition, EachProgramSetsItsValuesEachInAGesture)
{
    zk::ShellProcessor p(full::makeDescription());
    const auto& presets = p.description.presets;
    ASSERT_EQ(p.getNumPrograms(), (int)presets.size());
    // Switched on first, so a program that wrote the bypass back to off would be seen.
    p.parameterTree.getParameter("bypass")->setValueNotifyingHost(1.0f);
    // Going down ends on program 0, which the checks after the loop expect to stay current.
    for (int i = (int)presets.size() - 1; i >= 0; --i)
    {
        SCOPED_TRACE(presets[(size_t)i].name);
        EXPECT_EQ(p.getProgramName(i), presets[(size_t)i].name);
        GestureLog log;
        p.addListener(&log);
        p.setCurrentProgram(i);
        // The log lives for one turn of the loop and the processor keeps only a pointer to it, so
        // it must be taken off before the turn ends. A fresh log each time also keeps the counts
        // to one program.
        p.removeListener(&log);
        EXPECT_EQ(p.getCurrentProgram(), i);
        EXPECT_TRUE(log.open.empty()) << "a parameter changed outside a gesture";
        for (const auto& [id, value] : presets[(size_t)i].values)
        {
            EXPECT_EQ(valueOf(p, id), storedAs(p, id, value)) << id;
            const int index = p.settingIndexOf(id);
            // Exactly one gesture is asked for around every listed value, whether or not the
            // parameter already stood at it.
            EXPECT_EQ(log.begun[index], 1) << id;
            EXPECT_EQ(log.ended[index], 1) << id;
        }
        EXPECT_EQ(valueOf(p, "bypass"), 1.0f); // left as the user had it
    }
    // a number that is no program's changes nothing
    const auto before = stateOf(p);
    // Just below the list, the first number past it and one far past it.
    for (const int index : {-1, (int)presets.size(), 1 << 20})
    {
        p.setCurrentProgram(index);
        p.choosePreset(index);
        EXPECT_EQ(p.getCurrentProgram(), 0);
        EXPECT_EQ(p.getProgramName(index), "");
    }
    // The state also carries the program number, so equal bytes cover both the values and the
    // choice.
    EXPECT_EQ(stateOf(p), before);
}

TEST(FullEdition, ChoosingAPresetInThePlugInTellsTheHost)
{
    struct Changes : juce::AudioProcessorListener
    {
        int programChanges = 0;
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
        {
            // JUCE makes this call for other changes as well, such as latency, so only those
            // flagged as a program change are counted.
            programChanges += details.programChanged ? 1 : 0;
        }
    } changes;
    zk::ShellProcessor p(full::makeDescription());
    p.addListener(&changes);
    p.choosePreset(3);
    p.removeListener(&changes);
    EXPECT_EQ(p.getCurrentProgram(), 3);
    // One notice for the whole preset, not one for each parameter it sets.
    EXPECT_EQ(changes.programChanges, 1);
}

TEST(FullEdition, StateRoundTripKeepsEverySettingAndTheChosenPreset)
{
    zk::ShellProcessor a(full::makeDescription());
    a.setCurrentProgram(5);
    // Moved after the program was set, so a load that merely chose program 5 again would lose this
    // value.
    a.parameterTree.getParameter("width")->setValueNotifyingHost(0.9f); // the preset, changed
    const auto saved = stateOf(a);
    zk::ShellProcessor b(full::makeDescription());
    b.setStateInformation(saved.getData(), (int)saved.getSize());
    for (const auto& spec : a.description.settings)
        EXPECT_EQ(valueOf(b, spec.id), valueOf(a, spec.id)) << spec.id;
    // Saving what was just loaded must give the same bytes, so that loading and saving again does
    // not alter a session.
    EXPECT_EQ(stateOf(b), saved);
    // the program is known again, so a host's program parameter shows it (and a host setting it
    // to that program once more does not call for it again)
    EXPECT_EQ(b.getCurrentProgram(), 5);
    // a program out of the list in a damaged state is none
    auto xml = juce::AudioProcessor::getXmlFromBinary(saved.getData(), (int)saved.getSize());
    ASSERT_NE(xml, nullptr);
    // Makes sure that the attribute about to be damaged is the one that holds the program;
    // otherwise the copy would not test what it is meant to.
    ASSERT_EQ(xml->getIntAttribute("program"), 5);
    xml->setAttribute("program", 99);
    juce::MemoryBlock damaged;
    juce::AudioProcessor::copyXmlToBinary(*xml, damaged);
    zk::ShellProcessor c(full::makeDescription());
    c.setStateInformation(damaged.getData(), (int)damaged.getSize());
    EXPECT_EQ(c.getCurrentProgram(), 0);
    // Only the bad program number is dropped; the parameter values saved beside it must still be
    // loaded.
    EXPECT_EQ(valueOf(c, "width"), valueOf(a, "width"));
}

TEST(FullEdition, VellKeepsItsSingleProgramAndItsState)
{
    zk::ShellProcessor p(vell::makeDescription());
    EXPECT_EQ(p.getNumPrograms(), 1);
    EXPECT_EQ(p.getCurrentProgram(), 0);
    EXPECT_EQ(p.getProgramName(0), "Default");
    // Moved before program 0 is chosen, to show that the single program carries no values:
    // choosing it must not bring the feedback back to its default.
    p.parameterTree.getParameter("feedback")->setValueNotifyingHost(0.7f);
    const auto before = stateOf(p);
    GestureLog log;
    p.addListener(&log);
    p.setCurrentProgram(0);
    p.choosePreset(0);
    p.removeListener(&log);
    // Even a write of an unchanged value that reached the listener would leave an entry here.
    EXPECT_TRUE(log.changed.empty());
    EXPECT_EQ(stateOf(p), before);
}

TEST(FullEdition, SoundsAsTheDelayEngineWithTheSameSettings)
{
    // through the shell (parameters, settings array, sanitising) against the engine driven by hand
    const int block = 256, blocks = 188, length = block * blocks;
    // 188 x 256 = 48128 samples, a little over a second, made once so that all the combinations
    // get the same input.
    const auto input = testSignal(length);
    for (int flavour = 0; flavour < 4; ++flavour)
        for (int mode = 0; mode < 3; ++mode)
        {
            SCOPED_TRACE("flavour " + juce::String(flavour) + ", mode " + juce::String(mode));
            // The shell and the engine below are made anew for each of the twelve pairs of flavour
            // and mode, so no repeats from the pair before are left in either.
            zk::ShellProcessor shell(full::makeDescription());
            // settings away from their defaults, so that every route is seen to arrive
            const std::pair<const char*, float> plain[] = {
                {"time", 90.0f},      {"feedback", 70.0f}, {"lowcut", 300.0f}, {"highcut", 5000.0f},
                {"duck", 40.0f},      {"mix", 60.0f},      {"out", -3.0f},     {"spread", -40.0f},
                {"moddepth", 30.0f},  {"modrate", 2.0f},   {"width", 150.0f},  {"flavour", (float)flavour},
                {"mode", (float)mode}};
            for (const auto& [id, value] : plain)
            {
                auto* parameter = shell.parameterTree.getParameter(id);
                // The parameter takes normalised values, so the plain number is converted with the
                // parameter's own mapping.
                parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
            }
            std::vector<float> settings(18);
            // Taken from the shell after the values went through the parameters, so the engine
            // below gets the very same rounded floats; the plain numbers above could differ in the
            // last bits and break the exact comparison.
            shell.snapshotSettings(settings.data());

            delay::Engine engine;
            shell.prepareToPlay(48000.0, block);
            engine.prepare(48000.0, block, 2);
            engine.computeLatency(settings.data());
            juce::MidiBuffer midi;
            for (int b = 0; b < blocks; ++b)
            {
                const int start = b * block;
                // hold caught half-way, released a little later
                if (b == blocks / 2 || b == 3 * blocks / 4)
                {
                    auto* hold = shell.parameterTree.getParameter("hold");
                    hold->setValueNotifyingHost(b == blocks / 2 ? 1.0f : 0.0f);
                    // Taken again so that the engine gets the switch in the same block as the
                    // shell. Hold goes on at block 94 (sample 24064, inside the second burst) and
                    // off at block 141 (sample 36096).
                    shell.snapshotSettings(settings.data());
                }
                // Both sides write their output over their input, so each needs its own copy of
                // the block.
                juce::AudioBuffer<float> viaShell(2, block), direct(2, block);
                for (int c = 0; c < 2; ++c)
                {
                    viaShell.copyFrom(c, 0, input, c, start, block);
                    direct.copyFrom(c, 0, input, c, start, block);
                }
                shell.processBlock(viaShell, midi);
                // The empty host info gives the engine no host tempo; the shell has not been given
                // a play head either, so the two sides match in this too.
                engine.process(direct, settings.data(), {});
                // Equality is exact: the shell must add nothing of its own, not even rounding.
                // ASSERT leaves the whole test at the first difference, so the pairs after it are
                // not run.
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < block; ++i)
                        ASSERT_EQ(viaShell.getSample(c, i), direct.getSample(c, i))
                            << "channel " << c << ", sample " << start + i;
            }
        }
}
