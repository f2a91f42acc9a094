// The processor's state as the page receives it ("zkState"): members and their order, types by
// setting type, the peak taken once, and when a message is full.

#include "EditorRig.h"
#include "shell/RecordingEngine.h"

using zk::test::EditorRig;
using zk::test::keysOf;

namespace
{
const std::vector<std::string> plainKeys{"p",   "x",       "peak", "rms",    "clip",
                                         "bpm", "playing", "ppq",  "hasPos", "shown"};

std::vector<std::string> fullKeys()
{
    auto keys = plainKeys;
    keys.insert(keys.end(), {"ui", "sr", "standalone"});
    return keys;
}

/** Makes processors as if loaded by the given wrapper. */
struct AsWrapper
{
    explicit AsWrapper(juce::AudioProcessor::WrapperType type)
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin(type);
    }
    ~AsWrapper()
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    }
};
} // namespace

TEST(StateMessages, PlainAndFullMembersInOrder)
{
    EditorRig rig;
    rig.editor->sendState(true);
    EXPECT_TRUE(rig.sent.empty()); // not ready yet
    rig.request(R"({"t":"ready"})");
    rig.editor->sendState(false);
    ASSERT_EQ(rig.sent.size(), 2u);
    EXPECT_EQ(keysOf(rig.sent[0]), fullKeys());
    EXPECT_EQ(keysOf(rig.sent[1]), plainKeys);

    const auto& full = rig.sent[0];
    EXPECT_EQ(keysOf(full["p"]), (std::vector<std::string>{"div", "feedback", "highcut", "mix", "bypass"}));
    EXPECT_TRUE(full["p"]["div"].isInt());
    EXPECT_EQ((int)full["p"]["div"], 2);
    EXPECT_TRUE(full["p"]["feedback"].isDouble());
    EXPECT_FLOAT_EQ((float)(double)full["p"]["highcut"], 7000.0f);
    EXPECT_TRUE(full["p"]["bypass"].isBool());
    EXPECT_FALSE((bool)full["p"]["bypass"]);
    EXPECT_TRUE(full["x"].getDynamicObject() != nullptr);
    // nothing processed yet
    EXPECT_EQ(full["peak"], juce::var(0.0));
    EXPECT_EQ(full["bpm"], juce::var(120.0));
    EXPECT_EQ(full["playing"], juce::var(false));
    EXPECT_EQ(full["ppq"], juce::var(0.0));
    EXPECT_EQ(full["hasPos"], juce::var(false));
    EXPECT_EQ(full["shown"], juce::var(true)); // a program with a sink counts as shown
    EXPECT_EQ(full["clip"], juce::var(1.0));
    EXPECT_EQ(full["ui"], juce::var(juce::String()));
    EXPECT_EQ(full["sr"], juce::var(0.0));

    rig.request(R"({"t":"set","id":"bypass","v":true})");
    rig.request(R"({"t":"set","id":"div","v":5})");
    rig.editor->sendState(false);
    EXPECT_EQ(rig.sent.back()["p"]["bypass"], juce::var(true));
    EXPECT_EQ(rig.sent.back()["p"]["div"], juce::var(5));
}

TEST(StateMessages, PeakIsTakenOnce)
{
    zk::test::Recording rec; // its engine passes the input through
    EditorRig rig(zk::test::describe(rec));
    rig.processor.setRateAndBufferSizeDetails(48000.0, 64); // as a host does before preparing
    rig.processor.prepareToPlay(48000.0, 64);
    juce::AudioBuffer<float> block(2, 64);
    block.clear();
    block.setSample(0, 10, -1.0f);
    juce::MidiBuffer midi;
    rig.processor.processBlock(block, midi);
    block.clear();
    rig.processor.processBlock(block, midi); // silence after it: the peak stays until taken

    rig.request(R"({"t":"ready"})");
    rig.editor->sendState(false);
    ASSERT_EQ(rig.sent.size(), 2u);
    EXPECT_EQ(rig.sent[0]["peak"], juce::var(1.0));
    EXPECT_EQ(rig.sent[1]["peak"], juce::var(0.0));
    EXPECT_EQ(rig.sent[0]["sr"], juce::var(48000.0));
}

TEST(StateMessages, StandaloneOnlyInTheStandaloneProgram)
{
    const std::pair<juce::AudioProcessor::WrapperType, bool> cases[] = {
        {juce::AudioProcessor::wrapperType_Standalone, true},
        {juce::AudioProcessor::wrapperType_VST3, false},
        {juce::AudioProcessor::wrapperType_LV2, false},
    };
    for (const auto& [wrapper, standalone] : cases)
    {
        const AsWrapper as(wrapper);
        EditorRig rig;
        rig.request(R"({"t":"ready"})");
        rig.editor->sendState(false);
        ASSERT_EQ(rig.sent.size(), 2u);
        EXPECT_EQ(rig.sent[0]["standalone"], juce::var(standalone));
        EXPECT_FALSE(rig.sent[1].hasProperty("standalone"));
    }
}

TEST(StateMessages, TicksSendFullMessagesAfterOpeningAndAfterARestore)
{
    EditorRig rig;
    auto tick = [&rig] { rig.editor->timerCallback(); };
    tick(); // the first tick asks for a full message, dropped while the page loads
    EXPECT_TRUE(rig.sent.empty());
    rig.request(R"({"t":"ready"})");
    tick();
    ASSERT_EQ(rig.sent.size(), 2u);
    EXPECT_EQ(keysOf(rig.sent[1]), plainKeys);

    juce::MemoryBlock saved;
    rig.processor.getStateInformation(saved);
    rig.processor.setStateInformation(saved.getData(), (int)saved.getSize());
    tick();
    tick();
    ASSERT_EQ(rig.sent.size(), 4u);
    EXPECT_EQ(keysOf(rig.sent[2]), fullKeys());
    EXPECT_EQ(keysOf(rig.sent[3]), plainKeys);
    // an editor nobody shows never starts a web view
    EXPECT_EQ(rig.editor->getWebView(), nullptr);
}

TEST(StateMessages, NothingWhileHiddenAndOneMessageAtEachChange)
{
    EditorRig rig;
    auto tick = [&rig] { rig.editor->timerCallback(); };
    rig.request(R"({"t":"ready"})");
    tick();
    ASSERT_EQ(rig.sent.size(), 2u);
    EXPECT_EQ(rig.sent[1]["shown"], juce::var(true));

    rig.editor->setSinkShown(false);
    tick(); // the change goes out at once, as a plain message
    ASSERT_EQ(rig.sent.size(), 3u);
    EXPECT_EQ(keysOf(rig.sent[2]), plainKeys);
    EXPECT_EQ(rig.sent[2]["shown"], juce::var(false));
    juce::MemoryBlock saved;
    rig.processor.getStateInformation(saved);
    rig.processor.setStateInformation(saved.getData(), (int)saved.getSize());
    for (int i = 0; i < 40; ++i)
        tick();
    EXPECT_EQ(rig.sent.size(), 3u); // and nothing more while hidden

    rig.editor->setSinkShown(true);
    tick(); // shown again: at once, full because of the restore made while hidden
    tick();
    ASSERT_EQ(rig.sent.size(), 5u);
    EXPECT_EQ(keysOf(rig.sent[3]), fullKeys());
    EXPECT_EQ(rig.sent[3]["shown"], juce::var(true));
    EXPECT_EQ(keysOf(rig.sent[4]), plainKeys);

    // a page that loads while hidden still gets its answer to "ready", which says so
    rig.editor->setSinkShown(false);
    tick();
    rig.request(R"({"t":"ready"})");
    ASSERT_EQ(rig.sent.size(), 7u);
    EXPECT_EQ(keysOf(rig.sent[6]), fullKeys());
    EXPECT_EQ(rig.sent[6]["shown"], juce::var(false));
}

TEST(StateMessages, AnEditorOffTheScreenIsNotShown)
{
    zk::ShellProcessor processor(vell::makeDescription());
    zk::ShellEditor editor(processor);
    EXPECT_FALSE(editor.isOnScreen()); // made, never put on the desktop
    EXPECT_FALSE(zk::editorPlatform::windowIsShown(nullptr));
}
