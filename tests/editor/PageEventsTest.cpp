// The page's requests ("zk" events) and what they do to the host parameters, the host's change
// gestures and the page's stored text.

#include "EditorRig.h"
#include "FullEdition.h"
#include "shell/RecordingEngine.h"

#include <cmath>
#include <limits>
#include <map>

using zk::test::EditorRig;

namespace
{
// The edition's defaults: Note "1/8", Feedback 42 %, Tone 7000 Hz, Mix 28 %, not bypassed.
const std::map<std::string, float> defaults{
    {"div", 2.0f}, {"feedback", 42.0f}, {"highcut", 7000.0f}, {"mix", 28.0f}, {"bypass", 0.0f}};

// Lays the changes over a copy of the defaults, so a case names only what its requests move and
// still checks all five parameters: with({{"mix", 70.0f}}) also expects feedback to stay at 42.
std::map<std::string, float> with(std::map<std::string, float> changes)
{
    auto values = defaults;
    // An id missing from the defaults would be added here and then looked up as a parameter, so
    // use only ids that the edition has.
    for (const auto& [id, v] : changes)
        values[id] = v;
    return values;
}

// 8 + 60 = 68 characters. Cut to 64 it is still "feedback" followed by 56 x's, so a match on the
// beginning alone would wrongly move Feedback.
const juce::String longId = "feedback" + juce::String::repeatedString("x", 60);
} // namespace

// Each case plays its requests into a new rig, then compares the final values and the complete
// gesture log. No timer tick is given between requests, so a gesture opened by a plain set stays
// open until a grab ends it or the editor is destroyed.
TEST(PageEvents, RequestsMoveParametersAndGestures)
{
    struct Case
    {
        const char* name;
        std::vector<juce::String> requests; ///< JSON text, in order
        // Expected value of each parameter after the last request, including those that must not
        // have moved.
        std::map<std::string, float> values;
        // The whole log as it stands once the editor is gone, in order; empty when the requests
        // must not reach the host at all.
        std::vector<std::string> gestures;
    };
    // Numbers out of range are clamped, even those too large for a float (1e300 gives 20000), and
    // a choice settles on a whole option (3.4 gives 3). Types are strict: "55" as a string is no
    // value for a set, and 1 is no boolean for a grab. With two plain sets, both gestures are open
    // together, which is why both begins come before the ends.
    const Case cases[] = {
        {"set above the maximum",
         {R"({"t":"set","id":"feedback","v":150})"},
         with({{"feedback", 110.0f}}),
         {"begin feedback", "end feedback"}},
        {"set below the minimum",
         {R"({"t":"set","id":"feedback","v":-5})"},
         with({{"feedback", 0.0f}}),
         {"begin feedback", "end feedback"}},
        {"set in range",
         {R"({"t":"set","id":"mix","v":55.5})"},
         with({{"mix", 55.5f}}),
         {"begin mix", "end mix"}},
        {"set beyond a float",
         {R"({"t":"set","id":"highcut","v":1e300})"},
         with({{"highcut", 20000.0f}}),
         {"begin highcut", "end highcut"}},
        {"set a 64-bit integer",
         {R"({"t":"set","id":"mix","v":12345678901234})"},
         with({{"mix", 100.0f}}),
         {"begin mix", "end mix"}},
        {"set a number as a string", {R"({"t":"set","id":"feedback","v":"55"})"}, defaults, {}},
        {"set a choice between options",
         {R"({"t":"set","id":"div","v":3.4})"},
         with({{"div", 3.0f}}),
         {"begin div", "end div"}},
        {"set a switch by boolean and back by number: one gesture",
         {R"({"t":"set","id":"bypass","v":true})", R"({"t":"set","id":"bypass","v":0})"},
         defaults,
         {"begin bypass", "end bypass"}},
        {"set a switch by boolean",
         {R"({"t":"set","id":"bypass","v":true})"},
         with({{"bypass", 1.0f}}),
         {"begin bypass", "end bypass"}},
        {"set without a value", {R"({"t":"set","id":"mix"})"}, defaults, {}},
        {"set an unknown id", {R"({"t":"set","id":"time","v":10})"}, defaults, {}},
        {"set an id longer than any", {R"({"t":"set","id":")" + longId + R"(","v":10})"}, defaults, {}},
        {"set with a null value", {R"({"t":"set","id":"mix","v":null})"}, defaults, {}},
        {"grab begun twice, ended once",
         {R"({"t":"grab","id":"feedback","v":true})", R"({"t":"grab","id":"feedback","v":true})",
          R"({"t":"grab","id":"feedback","v":false})"},
         defaults,
         {"begin feedback", "end feedback"}},
        {"grab ended without a begin", {R"({"t":"grab","id":"mix","v":false})"}, defaults, {}},
        {"grab by number", {R"({"t":"grab","id":"mix","v":1})"}, defaults, {}},
        {"grab an unknown id", {R"({"t":"grab","id":"time","v":true})"}, defaults, {}},
        {"a set inside a grab is not wrapped again",
         {R"({"t":"grab","id":"mix","v":true})", R"({"t":"set","id":"mix","v":70})",
          R"({"t":"grab","id":"mix","v":false})"},
         with({{"mix", 70.0f}}),
         {"begin mix", "end mix"}},
        {"a grab right after a set goes on in its gesture",
         {R"({"t":"set","id":"mix","v":60})", R"({"t":"grab","id":"mix","v":true})",
          R"({"t":"set","id":"mix","v":70})", R"({"t":"grab","id":"mix","v":false})"},
         with({{"mix", 70.0f}}),
         {"begin mix", "end mix"}},
        {"sets of two parameters, each in its own gesture",
         {R"({"t":"set","id":"mix","v":60})", R"({"t":"set","id":"feedback","v":50})"},
         with({{"mix", 60.0f}, {"feedback", 50.0f}}),
         {"begin mix", "begin feedback", "end mix", "end feedback"}},
        {"an array payload", {R"([{"t":"set","id":"mix","v":70}])"}, defaults, {}},
        {"a string payload", {R"("set")"}, defaults, {}},
        {"a wrong-case kind", {R"({"t":"Set","id":"mix","v":70})"}, defaults, {}},
        {"an unknown kind", {R"({"t":"reset"})"}, defaults, {}},
        {"no kind", {R"({"id":"mix","v":70})"}, defaults, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A rig for each case keeps values and open gestures from carrying over into the next one.
        EditorRig rig;
        for (const auto& r : c.requests)
            rig.request(r);
        for (const auto& [id, v] : c.values)
            EXPECT_FLOAT_EQ(rig.value(id.c_str()), v) << id;
        EXPECT_TRUE(rig.sent.empty()); // nothing is answered before "ready"
        rig.editor.reset();            // which ends any gesture still open
        // Compared only after the editor is destroyed, since a lone set would otherwise show its
        // "begin" without the "end". The listener still hears that end because the processor
        // outlives the editor.
        EXPECT_EQ(rig.gestures.log, c.gestures);
    }
}

// Time is counted in ticks by calling the timer callback directly, so the test needs no waiting
// and can stop exactly one tick before the limit.
TEST(PageEvents, ASetOutsideADragIsAGestureThatEndsSoonAfterTheLastOne)
{
    EditorRig rig;
    auto ticks = [&rig](int n)
    {
        for (int i = 0; i < n; ++i)
            rig.editor->timerCallback();
    };
    const std::vector<std::string> one{"begin feedback", "end feedback"};
    rig.request(R"({"t":"set","id":"feedback","v":50})"); // the on/off button, a menu: one change
    EXPECT_EQ(rig.gestures.log, std::vector<std::string>{"begin feedback"});
    // One tick short of the limit the gesture must still be open; the single tick that follows has
    // to close it.
    ticks(zk::ShellEditor::editGestureTicks - 1);
    EXPECT_EQ(rig.gestures.log.size(), 1u);
    ticks(1);
    EXPECT_EQ(rig.gestures.log, one);

    // a run of wheel turns a few ticks apart: one gesture, ended after the last turn
    rig.gestures.log.clear();
    // Eight turns with half the limit between them last about four times the limit in total. The
    // gesture stays open only if each set starts the count afresh.
    for (int turn = 0; turn < 8; ++turn)
    {
        // The turns send 51 to 58, so the value checked below is that of the last one.
        rig.request(R"({"t":"set","id":"feedback","v":)" + juce::String(51 + turn) + "}");
        ticks(zk::ShellEditor::editGestureTicks / 2);
    }
    EXPECT_EQ(rig.gestures.log, std::vector<std::string>{"begin feedback"});
    // Half the limit has already passed since the last turn, so the end comes partway through
    // these ticks, and the rest must not log a second one.
    ticks(zk::ShellEditor::editGestureTicks);
    EXPECT_EQ(rig.gestures.log, one);
    EXPECT_FLOAT_EQ(rig.value("feedback"), 58.0f);

    // a preset chosen right after a change: that change's gesture ends before the preset's begin
    zk::test::EditorRig withPresets(full::makeDescription());
    withPresets.request(R"({"t":"set","id":"feedback","v":50})");
    withPresets.request(R"({"t":"program","v":1})");
    // An assertion that stops the test, because the next lines index the log. The preset adds
    // gestures of its own, so the size is a minimum and only the first two entries are compared.
    ASSERT_GE(withPresets.gestures.log.size(), 2u);
    EXPECT_EQ(withPresets.gestures.log[0], "begin feedback");
    EXPECT_EQ(withPresets.gestures.log[1], "end feedback");

    // closing the editor in the middle of a run ends its gesture
    rig.gestures.log.clear();
    rig.request(R"({"t":"set","id":"feedback","v":40})");
    rig.editor.reset();
    EXPECT_EQ(rig.gestures.log, one);
}

TEST(PageEvents, IdsAreCutToTheirFirst64Characters)
{
    // a setting whose id is 64 characters long: a longer id with that beginning names it, a
    // shorter one does not
    zk::test::Recording rec;
    auto description = zk::test::describe(rec);
    const auto id = juce::String::repeatedString("g", 64);
    // Must be done before the rig is built, as the processor takes its parameters from the
    // description.
    description.settings[0].id = id;
    EditorRig rig(description);
    auto set = [&rig](const juce::String& name, int v)
    { rig.request(R"({"t":"set","id":")" + name + R"(","v":)" + juce::String(v) + "}"); };
    set(id + "ain", 10);
    // 64 + 3 = 67 characters were sent; the cut leaves exactly the setting's id.
    EXPECT_FLOAT_EQ(rig.value(id.toRawUTF8()), 10.0f);
    set(id.dropLastCharacters(1), 20);
    // The 63-character id names nothing, so the value is still 10 and not 20.
    EXPECT_FLOAT_EQ(rig.value(id.toRawUTF8()), 10.0f);
    // The gesture opened by the first set is still running, as no tick has passed, so this grab
    // goes on in it and logs no second "begin". The long id here and the exact one in the next
    // request must come out as the same parameter for the drag to end.
    rig.request(R"({"t":"grab","id":")" + id + R"(xyz","v":true})");
    rig.request(R"({"t":"grab","id":")" + id + R"(","v":false})");
    const std::vector<std::string> expected{"begin " + id.toStdString(), "end " + id.toStdString()};
    EXPECT_EQ(rig.gestures.log, expected);
}

// JSON text has no form for NaN or infinity, so the objects are built by hand and given straight
// to the editor, bypassing the rig's parser.
TEST(PageEvents, ValuesJsonCannotCarryAreIgnored)
{
    EditorRig rig;
    for (const double v : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()})
    {
        // The var made from this pointer takes a counted reference, which frees the object; it
        // needs no delete.
        auto* request = new juce::DynamicObject();
        request->setProperty("t", "set");
        request->setProperty("id", "mix");
        request->setProperty("v", v);
        rig.editor->handlePageEvent(juce::var(request));

        auto* zoom = new juce::DynamicObject();
        zoom->setProperty("t", "zoom");
        zoom->setProperty("v", v);
        const auto before = rig.editor->getBounds();
        rig.editor->handlePageEvent(juce::var(zoom));
        // The size is compared for NaN only. The infinite zooms are sent as well, but this test
        // expects nothing of the resulting bounds.
        if (std::isnan(v))
        {
            EXPECT_EQ(rig.editor->getBounds(), before);
        }
    }
    // Still the default after all three values: infinity is dropped, not clamped to the maximum of
    // 100 as a huge finite number is.
    EXPECT_FLOAT_EQ(rig.value("mix"), 28.0f);
    // A void value and an array have no members to read; handling them without a crash is all that
    // is asked.
    rig.editor->handlePageEvent({});
    rig.editor->handlePageEvent(juce::var(juce::Array<juce::var>{1, 2}));
}

TEST(PageEvents, StoredTextKeepsItsFirst8000CharactersWhole)
{
    // a four-byte character (two UTF-16 units on the page) right at the cut, sent as raw UTF-8
    // and as the escapes JSON.stringify would write
    const auto head = juce::String::repeatedString("a", 7999);
    // One character to juce::String, though four bytes in UTF-8. With the 7999 before it, it is
    // the 8000th and last one kept.
    const auto face = juce::String(juce::CharPointer_UTF8("\xf0\x9f\x98\x80"));
    const auto tail = juce::String::repeatedString("b", 1000);
    for (const auto& encoded : {head + face + tail, head + "\\ud83d\\ude00" + tail})
    {
        EditorRig rig;
        rig.request(R"({"t":"ui","v":")" + encoded + R"("})");
        EXPECT_TRUE(rig.sent.empty()); // nothing goes back until the next full message
        const auto kept = rig.processor.getUiText();
        // The length counts whole characters. A cut by bytes or by UTF-16 units would split the
        // face or lose it.
        EXPECT_EQ(kept.length(), 8000);
        EXPECT_EQ(kept, head + face);
        rig.request(R"({"t":"ready"})");
        ASSERT_EQ(rig.sent.size(), 1u);
        EXPECT_EQ(rig.sent[0]["ui"].toString(), head + face);
    }
    // A number is not text: the second request must leave what the first one stored, neither
    // replacing it with "12" nor clearing it.
    EditorRig rig;
    rig.request(R"({"t":"ui","v":"kept"})");
    rig.request(R"({"t":"ui","v":12})");
    EXPECT_EQ(rig.processor.getUiText(), "kept");
}

// Four requests give three messages: one without "v" still arrives, as a void value, while the
// kind "MSG" in the wrong case does not.
TEST(PageEvents, MessagesGoToTheEngineUnchanged)
{
    zk::test::Recording rec;
    EditorRig rig(zk::test::describe(rec));
    rig.request(R"({"t":"msg","v":{"scope":[1,2,3],"on":true}})");
    rig.request(R"({"t":"msg","v":7})");
    rig.request(R"({"t":"msg"})");
    rig.request(R"({"t":"MSG","v":1})");
    ASSERT_EQ(rec.messages.size(), 3u);
    EXPECT_EQ(juce::JSON::toString(rec.messages[0], true), R"({"scope": [1, 2, 3], "on": true})");
    EXPECT_EQ(rec.messages[1], juce::var(7));
    EXPECT_TRUE(rec.messages[2].isVoid());
}

TEST(PageEvents, APageLoadedAgainLeavesNoDragOpen)
{
    // the page says "ready" once per load: a drag the previous page had begun can never end
    EditorRig rig;
    rig.request(R"({"t":"ready"})");
    rig.request(R"({"t":"grab","id":"feedback","v":true})");
    rig.request(R"({"t":"set","id":"feedback","v":60})");
    rig.request(R"({"t":"ready"})"); // the web view reloaded the page mid-drag
    // The second "ready" itself closes the drag, with the editor still open. The extra parentheses
    // keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(rig.gestures.log, (std::vector<std::string>{"begin feedback", "end feedback"}));
    rig.request(R"({"t":"grab","id":"feedback","v":false})"); // nothing open any more
    rig.request(R"({"t":"grab","id":"feedback","v":true})");  // the new page's own drag
    rig.editor.reset();
    // The late release from the old page adds nothing; the second pair is the new page's grab,
    // ended by the editor's destruction.
    const std::vector<std::string> expected{"begin feedback", "end feedback", "begin feedback",
                                            "end feedback"};
    EXPECT_EQ(rig.gestures.log, expected);
    EXPECT_FLOAT_EQ(rig.value("feedback"), 60.0f);
}

// Three requests, two answers: the kind is matched by letter case, so "READY" neither marks the
// page ready nor gets a message, and a stray "v" does no harm.
TEST(PageEvents, ReadyIsAnsweredWithAFullMessageEveryTime)
{
    EditorRig rig;
    rig.request(R"({"t":"READY"})");
    EXPECT_FALSE(rig.editor->isPageReady());
    rig.request(R"({"t":"ready"})");
    rig.request(R"({"t":"ready","v":1})");
    EXPECT_TRUE(rig.editor->isPageReady());
    ASSERT_EQ(rig.sent.size(), 2u);
    for (const auto& m : rig.sent)
        EXPECT_TRUE(m.hasProperty("standalone"));
}

TEST(PageEvents, ProgramRequestsChooseAFactoryPreset)
{
    // the full edition's presets: a whole number that is a preset's place sets its values;
    // anything else changes nothing, and an edition without presets ignores every request
    const auto description = full::makeDescription();
    const auto& slapback = description.presets[1];
    ASSERT_EQ(slapback.name, "Slapback");
    // Each of these fails in its own way: negative, fractional, a string, too large for an int, a
    // boolean, absent, and past the last preset. The string and the boolean would both pick preset
    // 1 if they were converted to a number.
    const char* ignored[] = {R"({"t":"program","v":-1})",   R"({"t":"program","v":1.5})",
                             R"({"t":"program","v":"1"})",  R"({"t":"program","v":1e300})",
                             R"({"t":"program","v":true})", R"({"t":"program"})",
                             R"({"t":"program","v":13})"};
    EditorRig rig(description);
    for (const auto* request : ignored)
        rig.request(request);
    EXPECT_EQ(rig.processor.getCurrentProgram(), 0);
    EXPECT_FLOAT_EQ(rig.value("time"), 380.0f);
    EXPECT_TRUE(rig.gestures.log.empty());

    rig.request(R"({"t":"program","v":1})");
    EXPECT_EQ(rig.processor.getCurrentProgram(), 1);
    // The tolerance grows with the value: 0.38 for a setting of 380, and never less than 0.001.
    for (const auto& [id, value] : slapback.values)
        EXPECT_NEAR(rig.value(id.toRawUTF8()), value, 1e-3f * std::max(1.0f, std::abs(value))) << id;
    // Two entries for each setting, already complete without a tick, unlike the gesture of a plain
    // set.
    EXPECT_EQ(rig.gestures.log.size(), 2 * slapback.values.size()); // each setting in a gesture of its own

    EditorRig vell;
    vell.request(R"({"t":"program","v":0})");
    EXPECT_TRUE(vell.gestures.log.empty());
}
