// The block a project stores for the processor: its layout, the round trip, what a restore
// repairs and what it refuses. The edition's five parameters are used, since they are what
// projects hold; the engine is a recording one whose state text can be seen.

#include "Plugin.h"
#include "RecordingEngine.h"
#include "ZkShellProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using zk::test::Recording;

namespace
{
// One processor together with the record its engine writes to. The engine factory captures this,
// so an Instance must stay at the address where it was built. rec is declared before shell and is
// therefore destroyed after it, which keeps the record alive while the processor and its engine go
// away.
struct Instance
{
    Recording rec;
    std::unique_ptr<zk::ShellProcessor> shell;

    Instance()
    {
        auto d = vell::makeDescription();
        // The number of settings is copied into n when the lambda is made, because d is a local of
        // this constructor and is gone once the constructor returns.
        d.makeEngine = [this, n = d.settings.size()]
        { return std::make_unique<zk::test::RecordingEngine>(rec, n); };
        shell = std::make_unique<zk::ShellProcessor>(d);
    }

    // Reads the parameter in its plain units, not the 0 to 1 form. The id must belong to an
    // existing parameter, since JUCE returns null for an unknown one and the result is
    // dereferenced unchecked.
    float value(const char* id) const { return shell->parameterTree.getRawParameterValue(id)->load(); }
    void set(const char* id, float plain)
    {
        auto* p = shell->parameterTree.getParameter(id);
        // JUCE takes a 0 to 1 value here, so the plain one is converted first. The way there and
        // back can round, which is why some checks below allow a small tolerance.
        p->setValueNotifyingHost(p->convertTo0to1(plain));
    }
    juce::MemoryBlock save() const
    {
        juce::MemoryBlock b;
        shell->getStateInformation(b);
        return b;
    }
    void restore(const juce::MemoryBlock& b) { shell->setStateInformation(b.getData(), (int)b.getSize()); }
};

/** A block around the given XML text, laid out as a saved state is. */
juce::MemoryBlock blockOf(const juce::String& xmlText)
{
    // Layout: a 4-byte marker, a 4-byte text length, the text, then one zero byte. For
    // "feedback=10" the text is 11 bytes, so the block is 20 bytes long and its length field holds
    // 11, the block size less 9.
    juce::MemoryBlock b;
    juce::MemoryOutputStream out(b, false);
    out.writeInt(0x21324356);
    const auto utf8 = xmlText.toRawUTF8();
    // Counts UTF-8 bytes, not characters, and leaves out the closing zero, which is written
    // separately below.
    const auto length = std::strlen(utf8);
    out.writeInt((int)length);
    out.write(utf8, length);
    out.writeByte(0);
    // The stream may have grown b beyond what was written. Flushing trims it to the exact size, so
    // this has to come before b is returned.
    out.flush();
    return b;
}

juce::String textOf(const juce::MemoryBlock& b)
{
    // Skips the 8 header bytes and drops the closing zero, hence 9 less than the block size. The
    // block must hold at least those 9 bytes, or the length passed on is negative.
    return juce::String::fromUTF8(static_cast<const char*>(b.getData()) + 8, (int)b.getSize() - 9);
}

// BlockLayout pairs its list of defaults with these by position, so the two must keep the same
// order.
const char* const ids[] = {"div", "feedback", "highcut", "mix", "bypass"};

// Both arguments go in as they are, without escaping, so a case can pass malformed XML on purpose.
// Callers with ordinary text must avoid quotes, ampersands and angle brackets.
juce::String stateWith(const juce::String& rootAttributes, const juce::String& children)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <ZKPLUGIN " + rootAttributes + ">" + children +
           "</ZKPLUGIN>";
}

juce::String param(const char* id, const juce::String& value)
{
    return juce::String("<PARAM id=\"") + id + "\" value=\"" + value + "\"/>";
}
} // namespace

TEST(State, BlockLayout)
{
    Instance a;
    const auto b = a.save();
    // Guards the fixed offsets below: a block of more than 9 bytes has its header, some text and
    // the closing zero.
    ASSERT_GT(b.getSize(), 9u);
    const auto* bytes = static_cast<const uint8_t*>(b.getData());
    EXPECT_EQ(bytes[0], 0x56);
    EXPECT_EQ(bytes[1], 0x43);
    EXPECT_EQ(bytes[2], 0x32);
    EXPECT_EQ(bytes[3], 0x21);
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(bytes + 4), (uint32_t)b.getSize() - 9);
    EXPECT_EQ(bytes[b.getSize() - 1], 0);

    const auto text = textOf(b);
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <ZKPLUGIN ui=\"\" eng=\"\">"))
        << text; // a fresh instance: empty text, never sized, so no winScale
    EXPECT_FALSE(text.containsAnyOf("\r\n"));

    const auto xml = juce::parseXML(text);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getNumChildElements(), 5);
    // In the order of ids: div 2, feedback 42, highcut 7000, mix 28, bypass 0.
    const float defaults[] = {2.0f, 42.0f, 7000.0f, 28.0f, 0.0f};
    for (size_t i = 0; i < std::size(ids); ++i)
    {
        const auto* child = xml->getChildByAttribute("id", ids[i]);
        ASSERT_NE(child, nullptr) << ids[i];
        EXPECT_EQ(child->getTagName(), "PARAM");
        // The fallback of -1 matches none of the defaults. With a fallback of 0, a bypass child
        // lacking its value would pass unnoticed.
        EXPECT_FLOAT_EQ((float)child->getDoubleAttribute("value", -1.0), defaults[i]) << ids[i];
    }
}

TEST(State, RoundTripIntoAFreshInstanceGivesTheSameBlock)
{
    Instance a;
    // All five values differ from the defaults, so a parameter that the restore skips shows up in
    // the checks on b.
    a.set("div", 1.0f);
    a.set("feedback", 80.0f);
    a.set("highcut", 2500.0f);
    a.set("mix", 50.0f);
    a.set("bypass", 1.0f);
    // Quotes, angle brackets, an ampersand and a two-byte UTF-8 character: text that survives only
    // if it is escaped in the XML and read back as UTF-8.
    const juce::String ui = juce::String::fromUTF8("{\"look\":\"<dusk> & \\\"arches\\\"\",\"\xc3\xa9\":1}");
    a.shell->setUiText(ui);
    a.shell->winScale = 1.25;
    a.rec.engineState = "held=1;\"tape\"<&>";
    const auto first = a.save();
    EXPECT_EQ(a.shell->stateSerial.load(), 0); // saving is not restoring

    Instance b;
    b.restore(first);
    EXPECT_EQ(b.shell->stateSerial.load(), 1);
    EXPECT_EQ(b.value("div"), 1.0f);
    EXPECT_FLOAT_EQ(b.value("feedback"), 80.0f);
    EXPECT_NEAR(b.value("highcut"), 2500.0f, 0.01f);
    EXPECT_FLOAT_EQ(b.value("mix"), 50.0f);
    EXPECT_EQ(b.value("bypass"), 1.0f);
    EXPECT_EQ(b.shell->getUiText(), ui);
    EXPECT_EQ(b.shell->winScale.load(), 1.25);
    // The count also covers construction, so exactly one call means that building the processor
    // loads no engine state and that one restore loads it once.
    EXPECT_EQ(b.rec.loadStateCalls, 1);
    EXPECT_EQ(b.rec.engineState, a.rec.engineState);

    const auto second = b.save();
    // Comparing bytes is stricter than comparing values: the order of attributes and children and
    // the way numbers are written must also be the same after a restore.
    EXPECT_EQ(second, first) << textOf(first) << "\n" << textOf(second);
}

TEST(State, RestoreRepairsValuesAndKeepsWhatIsMissing)
{
    // Writes children in the order of ids and ignores other keys, which is why the unknown "time"
    // child is appended by hand below. The map is taken by value because operator[] needs a
    // non-const one; the count check keeps it from inserting an empty value for a missing id.
    const auto all = [](std::map<juce::String, juce::String> values)
    {
        juce::String children;
        for (const auto* id : ids)
            if (values.count(id)) children << param(id, values[id]);
        return children;
    };
    const std::map<juce::String, juce::String> normal{
        {"div", "3"}, {"feedback", "55"}, {"highcut", "2500"}, {"mix", "40"}, {"bypass", "0"}};
    auto without = [&](const char* id)
    {
        auto m = normal;
        m.erase(id);
        return m;
    };
    auto with = [&](const char* id, const char* v)
    {
        auto m = normal;
        m[id] = v;
        return m;
    };
    struct Case
    {
        const char* name;
        juce::String xml;
        const char* id;
        float expected;
    };
    // Three different outcomes: a number outside the range goes to the nearest end (500 becomes
    // 110, -3 becomes 0), text that is no number reads as 0, and a missing child or value gives
    // the default. Mix is at 70 before the restore, so "loud" giving 0 and a missing child giving
    // 28 can be told from a value left alone.
    const Case cases[] = {
        {"feedback above the range", stateWith("ui=\"\" eng=\"\"", all(with("feedback", "500"))), "feedback",
         110.0f},
        {"feedback below the range", stateWith("ui=\"\" eng=\"\"", all(with("feedback", "-3"))), "feedback",
         0.0f},
        {"a value that is not a number", stateWith("ui=\"\" eng=\"\"", all(with("mix", "loud"))), "mix",
         0.0f},
        {"a choice past its last option", stateWith("ui=\"\" eng=\"\"", all(with("div", "9"))), "div", 5.0f},
        {"no child for mix", stateWith("ui=\"\" eng=\"\"", all(without("mix"))), "mix", 28.0f},
        {"a child with no value",
         stateWith("ui=\"\" eng=\"\"", all(without("highcut")) + "<PARAM id=\"highcut\"/>"), "highcut",
         7000.0f},
        {"an unknown child beside the five",
         stateWith("ui=\"\" eng=\"\"", all(normal) + param("time", "900") + "<OTHER/>"), "feedback", 55.0f},
        {"no root attributes at all", stateWith("", all(normal)), "div", 3.0f},
        {"stray text between the children", stateWith("ui=\"\" eng=\"\"", "M" + all(normal) + "<x>y</x>z"),
         "feedback", 55.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Instance s;
        s.set("mix", 70.0f); // not the default, so a missing child visibly resets it
        s.set("highcut", 900.0f);
        s.restore(blockOf(c.xml));
        EXPECT_EQ(s.shell->stateSerial.load(), 1);
        EXPECT_NEAR(s.value(c.id), c.expected, 0.01f);
        // Saving again shows that a child absent from the restored text was put back into the
        // tree, not merely that its value was reset.
        const auto saved = juce::parseXML(textOf(s.save()));
        ASSERT_NE(saved, nullptr);
        for (const auto* id : ids) // every parameter is in the next save, added ones included
            EXPECT_NE(saved->getChildByAttribute("id", id), nullptr) << id;
    }
}

TEST(State, ValuesThatAreNotFiniteNumbersKeepTheParameter)
{
    // A damaged project: JUCE reads these texts as NaN or infinity. Each parameter keeps the
    // value it had; finite values beyond a float are clamped; the restore itself succeeds.
    struct Case
    {
        const char* id;
        const char* text;
        float expected;
    };
    // The limit is whether the text is finite as a double. 1e999 overflows to infinity, so
    // feedback stays at 12; 1e300 is a finite double too large for a float, so it is clamped to
    // 110. Likewise 1e39 is just past the float range and takes div to its last option, 5.
    const Case cases[] = {
        {"feedback", "NaN", 12.0f},    {"feedback", "nan", 12.0f},   {"mix", "-nan", 70.0f},
        {"highcut", "inf", 900.0f},    {"mix", "-inf", 70.0f},       {"div", "NaN", 4.0f},
        {"bypass", "nan", 1.0f},       {"highcut", " NaN ", 900.0f}, {"feedback", "1e999", 12.0f},
        {"feedback", "1e300", 110.0f}, {"mix", "-1e300", 0.0f},      {"div", "1e39", 5.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.id) + " = " + c.text);
        Instance s;
        // None of these equals its default, so a kept value cannot be mistaken for a reset.
        // Feedback at 12 and mix at 70 also lie away from the ends to which they would be clamped.
        s.set("feedback", 12.0f);
        s.set("mix", 70.0f);
        s.set("highcut", 900.0f);
        s.set("div", 4.0f);
        s.set("bypass", 1.0f);
        // The block holds a single child, so the other four parameters go through the
        // missing-child path in the same restore.
        s.restore(blockOf(stateWith("ui=\"\" eng=\"\"", param(c.id, c.text))));
        EXPECT_EQ(s.shell->stateSerial.load(), 1);
        for (const auto* id : ids)
            EXPECT_TRUE(std::isfinite(s.value(id))) << id;
        EXPECT_NEAR(s.value(c.id), c.expected, 0.01f);
        auto* p = s.shell->parameterTree.getParameter(c.id);
        // The 0 to 1 value is checked as well as the plain one, since a NaN could remain in
        // either.
        EXPECT_TRUE(std::isfinite(p->getValue()));
        EXPECT_FALSE(p->getCurrentValueAsText().containsIgnoreCase("nan"));

        // the next save holds the kept value, not the damaged text
        const auto saved = juce::parseXML(textOf(s.save()));
        ASSERT_NE(saved, nullptr);
        const auto* child = saved->getChildByAttribute("id", c.id);
        ASSERT_NE(child, nullptr);
        EXPECT_NEAR(child->getDoubleAttribute("value"), c.expected, 0.01)
            << child->getStringAttribute("value");
    }
}

TEST(State, BytesThatAreNotUtf8ReadAsReplacementCharacters)
{
    // A damaged project: the stored text holds a stray byte, an encoded surrogate and a character
    // cut short; the block's text then ends in the first byte of a three-byte character.
    const auto xml =
        stateWith("ui=\"a@b#c$\" eng=\"\"", param("feedback", "77") + param("mix", "33")).toStdString();
    // The damage is done in a std::string, which carries arbitrary bytes unchanged. The three
    // markers occur once each in the text, so each find lands inside the ui attribute.
    std::string damaged = xml;
    damaged.replace(damaged.find('@'), 1, "\xff");
    damaged.replace(damaged.find('#'), 1, "\xed\xa0\x80");
    damaged.replace(damaged.find('$'), 1, "\xe2\x82");
    for (const bool cutInACharacter : {false, true})
    {
        SCOPED_TRACE(cutInACharacter ? "text ends inside a character" : "whole text");
        juce::MemoryBlock b;
        juce::MemoryOutputStream out(b, false);
        out.writeInt(0x21324356);
        // The additional byte comes after the closing root tag and is counted in the length field.
        // With no zero byte following, the block ends exactly where the length says, and the
        // restore must still accept it.
        const auto text = cutInACharacter ? damaged + "\xe2" : damaged;
        out.writeInt((int)text.size());
        out.write(text.data(), text.size());
        if (!cutInACharacter) out.writeByte(0); // cut: the block ends with the text
        out.flush();

        Instance s;
        s.restore(b);
        EXPECT_EQ(s.shell->stateSerial.load(), 1);
        EXPECT_FLOAT_EQ(s.value("feedback"), 77.0f);
        EXPECT_FLOAT_EQ(s.value("mix"), 33.0f);
        // One replacement character for each bad byte, not for each bad sequence: one for the
        // stray byte, three for the surrogate, two for the character cut short. The final 0 ends
        // the string.
        const juce::juce_wchar expected[] = {'a',    0xFFFD, 'b',    0xFFFD, 0xFFFD,
                                             0xFFFD, 'c',    0xFFFD, 0xFFFD, 0};
        EXPECT_EQ(s.shell->getUiText(),
                  juce::String(juce::CharPointer_UTF32((const juce::CharPointer_UTF32::CharType*)expected)));
    }
}

TEST(State, RootAttributesOnRestore)
{
    // The same instance is used throughout, so later checks rely on earlier steps: the scale of
    // 1.5 has to outlast two restores, and stateSerial counts on from 1 to 2.
    Instance s;
    s.shell->winScale = 1.5;
    s.shell->setUiText("before");

    // no winScale: the current one stays; a long text is cut to its first 8000 characters
    const auto longText = juce::String::repeatedString("ab", 4500);
    s.restore(blockOf(stateWith("ui=\"" + longText + "\" eng=\"e1\"", param("mix", "30"))));
    EXPECT_EQ(s.shell->stateSerial.load(), 1);
    EXPECT_EQ(s.shell->winScale.load(), 1.5);
    EXPECT_EQ(s.shell->getUiText(), longText.substring(0, 8000));
    EXPECT_EQ(s.rec.engineState, "e1");
    // the next save carries the cut text, not the loaded attribute
    const auto saved = juce::parseXML(textOf(s.save()));
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->getStringAttribute("ui").length(), 8000);
    EXPECT_EQ(saved->getDoubleAttribute("winScale"), 1.5);

    // no ui and no eng: both become empty; a scale that is not a number is ignored
    s.restore(blockOf(stateWith("winScale=\"nan\"", "")));
    EXPECT_EQ(s.shell->stateSerial.load(), 2);
    EXPECT_EQ(s.shell->getUiText(), "");
    EXPECT_EQ(s.rec.engineState, "");
    EXPECT_EQ(s.shell->winScale.load(), 1.5);

    s.restore(blockOf(stateWith("winScale=\"0.8\"", "")));
    EXPECT_EQ(s.shell->winScale.load(), 0.8);
}

TEST(State, RefusedBlocksChangeNothing)
{
    // Feedback is 99 in the donor and 12 in each receiving instance, so an altered donor block
    // that was accepted after all would move the value.
    Instance donor;
    donor.set("feedback", 99.0f);
    const auto good = donor.save();
    const auto withByte = [&good](size_t at, uint8_t v)
    {
        auto b = good;
        static_cast<uint8_t*>(b.getData())[at] = v;
        return b;
    };
    const auto withLength = [&good](uint32_t length)
    {
        auto b = good;
        auto* bytes = static_cast<uint8_t*>(b.getData());
        // Writes the length lowest byte first, as the saved block has it, whatever the byte order
        // of the machine.
        for (int i = 0; i < 4; ++i)
            bytes[4 + i] = (uint8_t)(length >> (8 * i));
        return b;
    };
    const auto cut = [&good](size_t n) { return juce::MemoryBlock(good.getData(), n); };
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 random(20261221);
    juce::MemoryBlock noise(4096);
    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = (char)(random() & 0xff);
    // With the right first four bytes the noise passes a check of the marker, leaving its random
    // length and text to be refused.
    auto noiseWithMagic = noise;
    std::memcpy(noiseWithMagic.getData(), good.getData(), 4);

    struct Case
    {
        const char* name;
        juce::MemoryBlock block;
    };
    // Some blocks differ from a good one in a single respect. The top-bit case keeps the correct
    // length in its lower bits but is negative as a signed int; the truncated case still states
    // the full text length. The doubled attribute offers 80 and 2, so taking either one would move
    // feedback from 12.
    const Case cases[] = {
        {"empty", juce::MemoryBlock()},
        {"only the header", cut(8)},
        {"length 0", withLength(0)},
        {"length with its top bit set", withLength(0x80000000u | (uint32_t)(good.getSize() - 9))},
        {"magic changed", withByte(0, 0x57)},
        {"truncated", cut(good.getSize() / 2)},
        {"another product's root",
         blockOf(stateWith("ui=\"\" eng=\"\"", param("feedback", "10")).replace("ZKPLUGIN", "OTHERPLUGIN"))},
        {"text that is not XML", blockOf("feedback=10")},
        {"the root's tag in other letters' case",
         blockOf(stateWith("ui=\"\" eng=\"\"", param("feedback", "10")).replace("ZKPLUGIN", "ZKpLUGIN"))},
        {"an element name that is not legal XML",
         blockOf(stateWith("ui=\"\" eng=\"\"", param("feedback", "10") + "<1x/>"))},
        {"an attribute given twice",
         blockOf(stateWith("ui=\"\" eng=\"\"", "<PARAM id=\"feedback\" value=\"80\" value=\"2\"/>"))},
        {"an attribute name that is not legal XML",
         blockOf(stateWith("-ui=\"\" eng=\"\"", param("feedback", "10")))},
        {"random bytes", noise},
        {"random bytes after the magic", noiseWithMagic},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh instance for each case, so a change made by one block cannot hide in or spill
        // into the next.
        Instance s;
        s.set("feedback", 12.0f);
        s.shell->setUiText("kept");
        s.shell->winScale = 1.1;
        s.rec.engineState = "mine";
        s.restore(c.block);
        EXPECT_EQ(s.shell->stateSerial.load(), 0);
        EXPECT_FLOAT_EQ(s.value("feedback"), 12.0f);
        EXPECT_EQ(s.shell->getUiText(), "kept");
        EXPECT_EQ(s.shell->winScale.load(), 1.1);
        // The engine must not even be called: refusal has to come before any part of the state is
        // applied.
        EXPECT_EQ(s.rec.loadStateCalls, 0);
    }
}
