/*
 * Checks how a setting's plain value is turned into a normalised 0..1 position or a text and back,
 * and that a ShellProcessor built from a settings list carries the same rules into its JUCE
 * parameters. The mapping and typing tests feed small specs from the makers below to free
 * functions; the range and unit of each spec decide the expected numbers. The last test goes the
 * whole way instead: it edits a description, constructs the processor and reads names, labels,
 * text and raw values back through the parameter tree.
 */
#include "RecordingEngine.h"
#include "ZkParameters.h"
#include "ZkShellProcessor.h"

#include <gtest/gtest.h>

using zk::SettingSpec;

namespace
{
SettingSpec tone()
{
    return zk::numberSpec("highcut", "Tone", 500.0f, 20000.0f, 7000.0f, "Hz");
}
SettingSpec feedback()
{
    return zk::numberSpec("feedback", "Feedback", 0.0f, 110.0f, 42.0f, "%");
}
// The lower bound is a parameter because it selects the curve: a time range starting above 0 can
// map like a logarithm, while one starting at 0 cannot and maps by the square.
SettingSpec timeFrom(float lo)
{
    return zk::numberSpec("time", "Time", lo, 2000.0f, 380.0f, "ms");
}
SettingSpec seconds()
{
    return zk::numberSpec("len", "Length", 0.0f, 10.0f, 1.0f, "s");
}
SettingSpec output()
{
    return zk::numberSpec("out", "Output", -24.0f, 24.0f, 0.0f, "dB");
}
} // namespace

TEST(Parameters, NormalisedMappingTable)
{
    struct Case
    {
        const char* name;
        SettingSpec spec;
        float normalised, value;
        float tolerance;
    };
    // Worked numbers: tone spans a ratio of 20000 / 500 = 40, so its middle is 500 * sqrt(40) =
    // 3162.28. Time from 1 gives sqrt(1 * 2000) = 44.72, time from 0 gives 0.5 * 0.5 * 2000 = 500.
    // Output at a quarter is -24 + 0.25 * 48 = -12. The end of the tone range has tolerance 0,
    // because full scale must hit the maximum exactly.
    const Case cases[] = {
        {"tone middle is the geometric mean", tone(), 0.5f, 3162.2776f, 0.01f},
        {"tone 7 kHz", tone(), (float)(std::log(14.0) / std::log(40.0)), 7000.0f, 0.01f},
        {"tone ends", tone(), 1.0f, 20000.0f, 0.0f},
        {"time from 1 ms maps like a logarithm", timeFrom(1.0f), 0.5f, 44.72136f, 0.001f},
        {"time from 0 ms maps by the square", timeFrom(0.0f), 0.5f, 500.0f, 0.001f},
        {"feedback is linear", feedback(), 0.5f, 55.0f, 0.0001f},
        {"decibel is linear", output(), 0.25f, -12.0f, 0.0001f},
    };
    for (const auto& c : cases)
    {
        const auto range = zk::rangeOf(c.spec);
        EXPECT_NEAR(range.convertFrom0to1(c.normalised), c.value, c.tolerance) << c.name;
        // The way back is compared in normalised units, so one tolerance fits every row whatever
        // the size of its values.
        EXPECT_NEAR(range.convertTo0to1(c.value), c.normalised, 1e-4f) << c.name;
    }
    EXPECT_NEAR(zk::rangeOf(tone()).convertTo0to1(7000.0f), std::log(14.0) / std::log(40.0), 1e-6);
}

TEST(Parameters, MappingClampsAndEmptyRanges)
{
#ifdef ZK_CHECKED_BUILD
    // JUCE's range flags the normalised values outside 0..1 given here on purpose
    const zk::checked::ExpectedJuceAssertions outOfContract;
#endif
    const auto range = zk::rangeOf(tone());
    EXPECT_EQ(range.convertTo0to1(100.0f), 0.0f);
    EXPECT_EQ(range.convertTo0to1(1e6f), 1.0f);
    EXPECT_EQ(range.convertFrom0to1(-1.0f), 500.0f);
    EXPECT_EQ(range.convertFrom0to1(2.0f), 20000.0f);
    EXPECT_EQ(range.snapToLegalValue(25000.0f), 20000.0f);
    // NaN compares false with everything, so plain limit checks would let it through; the mapping
    // has to turn it into position 0.
    EXPECT_EQ(zk::rangeOf(timeFrom(0.0f)).convertTo0to1(std::nanf("")), 0.0f);

    // With min equal to max the width is 0 and a plain division would give NaN or infinity.
    // Position 0 is expected for the value itself and for one outside the range.
    const auto empty = zk::rangeOf(zk::numberSpec("x", "X", 5.0f, 5.0f, 5.0f, ""));
    EXPECT_EQ(empty.convertTo0to1(5.0f), 0.0f);
    EXPECT_EQ(empty.convertTo0to1(7.0f), 0.0f);
}

TEST(Parameters, ValueToTextTable)
{
    // The magnitude picks the decimals: two below 10, one below 100, none from there on. The
    // choice is made before rounding, so 9.999 keeps two decimals and reads "10.00", and 99.96
    // reads "100.0". Exact halves go to the even neighbour: 150.5 becomes "150" but 151.5 becomes
    // "152".
    const std::pair<float, const char*> cases[] = {
        {42.0f, "42.0"},   {0.5f, "0.50"},  {7000.0f, "7000"}, {-150.0f, "-150"},
        {150.5f, "150"},   {151.5f, "152"}, {99.96f, "100.0"}, {9.999f, "10.00"},
        {-3.25f, "-3.25"}, {10.0f, "10.0"}, {100.0f, "100"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(zk::valueToText(value), juce::String(text)) << value;
}

TEST(Parameters, TextToValueTable)
{
    struct Case
    {
        SettingSpec spec;
        const char* typed;
        float expected;
    };
    // A typed unit is converted into the unit of the setting: "1.5 s" is 1500 in a ms setting and
    // "250 ms" is 0.25 in a seconds setting. Case and the space before the unit don't matter, and
    // a bare "k" multiplies by 1000. "min" is not converted, so "1 min" stays 1. The result is
    // then limited to the range, as "200" giving 110 shows.
    const Case cases[] = {
        {feedback(), "200", 110.0f},  {feedback(), "abc", 0.0f},       {feedback(), " 42.5 % ", 42.5f},
        {feedback(), "-5", 0.0f},     {timeFrom(1), "1.5 s", 1500.0f}, {timeFrom(1), "2 sec", 2000.0f},
        {timeFrom(1), "300", 300.0f}, {timeFrom(1), "1.5s", 1500.0f},  {seconds(), "250 ms", 0.25f},
        {tone(), "2k", 2000.0f},      {tone(), "7 kHz", 7000.0f},      {tone(), "7KHZ", 7000.0f},
        {output(), "-3.5 dB", -3.5f}, {output(), "+6", 6.0f},          {timeFrom(1), "1 min", 1.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(zk::textToValue(c.spec, c.typed), c.expected) << c.typed;
}

TEST(Parameters, TextToValueRoundsLongNumbersCorrectly)
{
    // Each text is the exact decimal form of the double one step beside the midpoint of two
    // floats, so only a correctly rounded parse lands on the right float; adding up the digits
    // one by one is a few steps off and lands on the other one.
    struct Case
    {
        SettingSpec spec;
        const char* typed;
        float expected;
    };
    const Case cases[] = {
        {feedback(), "84.0819587707519673358547152020037174224853515625", 84.0819626f},
        {feedback(), "90.5070152282714701641452847979962825775146484375", 90.5070114f},
        {feedback(), "108.9623527526855610858547152020037174224853515625 %", 108.962357f},
        {tone(), "12005.565917968751818989403545856475830078125", 12005.5664f},
        {tone(), "9388.883300781251818989403545856475830078125 Hz", 9388.88379f},
        {feedback(), "42.00000000000000000000000000000000000000000000000000000000000001", 42.0f},
        {feedback(), ".5", 0.5f},
        {feedback(), "5.", 5.0f},
        {feedback(), "+.25e3", 0.25f}, // no exponent: "e3" is the typed unit
    };
    // EXPECT_EQ rather than EXPECT_FLOAT_EQ: the latter accepts a few floats to either side, which
    // is the very error these cases have to detect.
    for (const auto& c : cases)
        EXPECT_EQ(zk::textToValue(c.spec, c.typed), c.expected) << c.typed;

    // beyond a double: a huge number is clamped to the end of the range, a tiny one is 0
    const auto huge = juce::String::repeatedString("9", 400);
    // This is 10 to the power -401, below the smallest double. It is tried on the output setting
    // because 0 lies inside -24..24 there, so the answer cannot be a range end.
    const auto tiny = "0." + juce::String::repeatedString("0", 400) + "1";
    EXPECT_EQ(zk::textToValue(feedback(), huge), 110.0f);
    EXPECT_EQ(zk::textToValue(feedback(), "-" + huge), 0.0f);
    // Feedback starts at 0, so the line above cannot tell limiting from a parse that failed to 0;
    // a minimum of -24 can.
    EXPECT_EQ(zk::textToValue(output(), "-" + huge), -24.0f);
    EXPECT_EQ(zk::textToValue(output(), tiny), 0.0f);
    // 1e300 fits in a double, and so does 1e303 after the "k", but neither fits in a float. The
    // top of the range is still expected.
    EXPECT_EQ(zk::textToValue(tone(), "1" + juce::String::repeatedString("0", 300) + " k"), 20000.0f);
}

TEST(Parameters, RepairText)
{
    // Each array holds one UTF-8 byte per character, as text looks when its bytes were read as
    // single characters. The closing 0 is needed because the UTF-32 pointer carries no length.
    const juce::juce_wchar encodedMicro[] = {0xC2, 0xB5, 's', 0};
    const juce::juce_wchar overlong[] = {0xC0, 0xAF, 0};
    const juce::juce_wchar lone[] = {0xB5, 's', 0};
    // The last two characters alone would be repairable, but 0x3A9 is too large to be a byte, so
    // the text as a whole is real text and has to stay as it is.
    const juce::juce_wchar wide[] = {0x3A9, 0xC2, 0xB5, 0};
    // U+D800 and U+DFFF encoded as if they were characters: not UTF-8
    const juce::juce_wchar surrogateLow[] = {'a', 0xED, 0xA0, 0x80, 0};
    const juce::juce_wchar surrogateHigh[] = {0xED, 0xBF, 0xBF, 0};
    const juce::juce_wchar truncated[] = {0xE2, 0x82, 0};
    const juce::juce_wchar beyondUnicode[] = {0xF4, 0x90, 0x80, 0x80, 0};
    // the neighbours of the surrogates are ordinary characters
    const juce::juce_wchar belowSurrogates[] = {0xED, 0x9F, 0xBF, 0};
    const juce::juce_wchar aboveSurrogates[] = {0xEE, 0x80, 0x80, 0};

    EXPECT_EQ(zk::repairText(juce::String(
                  juce::CharPointer_UTF32((const juce::CharPointer_UTF32::CharType*)belowSurrogates))),
              juce::String::charToString(0xD7FF));
    EXPECT_EQ(zk::repairText(juce::String(
                  juce::CharPointer_UTF32((const juce::CharPointer_UTF32::CharType*)aboveSurrogates))),
              juce::String::charToString(0xE000));
    EXPECT_EQ(zk::repairText(juce::String(
                  juce::CharPointer_UTF32((const juce::CharPointer_UTF32::CharType*)encodedMicro))),
              juce::String::fromUTF8("\xC2\xB5s"));
    // Repair is all or nothing: a text that is not entirely valid UTF-8 comes back unchanged
    // instead of partly decoded.
    for (const auto* unchanged :
         {overlong, lone, wide, surrogateLow, surrogateHigh, truncated, beyondUnicode})
    {
        const juce::String text(juce::CharPointer_UTF32((const juce::CharPointer_UTF32::CharType*)unchanged));
        EXPECT_EQ(zk::repairText(text), text);
    }
    EXPECT_EQ(zk::repairText("Feedback"), "Feedback");
    EXPECT_EQ(zk::repairText(""), "");
}

TEST(Parameters, MadeFromTheSettingsList)
{
    zk::test::Recording rec;
    auto d = zk::test::describe(rec);
    d.settings[1].def = 2.7f; // choice: truncated to option 2
    d.settings[2].def = 0.5f; // switch: on only above 0.5
    const juce::juce_wchar micro[] = {0xC2, 0xB5, 's', 0};
    d.settings[0].unit =
        juce::String(juce::CharPointer_UTF32((const juce::CharPointer_UTF32::CharType*)micro));
    // The engine factory took its count of three settings inside describe(), so an engine made
    // here would record only the first three. That does no harm, as this test never processes a
    // block. All edits of the description come before the processor is constructed, because its
    // parameters are made from it.
    d.settings.push_back(feedback());
    zk::ShellProcessor p(d);

    auto* gain = dynamic_cast<juce::AudioParameterFloat*>(p.parameterTree.getParameter("gain"));
    auto* mode = dynamic_cast<juce::AudioParameterChoice*>(p.parameterTree.getParameter("mode"));
    auto* bypass = dynamic_cast<juce::AudioParameterBool*>(p.parameterTree.getParameter("bypass"));
    auto* fb = dynamic_cast<juce::AudioParameterFloat*>(p.parameterTree.getParameter("feedback"));
    ASSERT_NE(gain, nullptr);
    ASSERT_NE(mode, nullptr);
    ASSERT_NE(bypass, nullptr);
    ASSERT_NE(fb, nullptr);

    EXPECT_EQ(gain->getName(100), "Gain");
    EXPECT_EQ(gain->getLabel(), juce::String::fromUTF8("\xC2\xB5s"));
    EXPECT_EQ(gain->paramID, "gain");
    EXPECT_EQ(gain->getVersionHint(), 1);
    EXPECT_EQ(mode->getIndex(), 2);
    EXPECT_FALSE(bypass->get());
    // JUCE declares the text functions private in AudioParameterFloat; they are public in the base
    // class, hence this reference.
    juce::AudioProcessorParameter& fbParam = *fb;
    // Two characters are asked for at most, yet "42.0" comes back whole: the length does not cut
    // the number.
    EXPECT_EQ(fbParam.getText(fb->convertTo0to1(42.0f), 2), "42.0");
    EXPECT_NEAR(fb->convertFrom0to1(fbParam.getValueForText("200")), 110.0f, 1e-4f);
    // Raw values are plain, not normalised: 42 for the percentage and the option index 2 for the
    // choice.
    EXPECT_EQ(*p.parameterTree.getRawParameterValue("feedback"), 42.0f);
    EXPECT_EQ(*p.parameterTree.getRawParameterValue("mode"), 2.0f);

    EXPECT_EQ(p.settingIndexOf("feedback"), 3);
    EXPECT_EQ(p.settingIndexOf("Bypass"), -1);
    // snapshotSettings gets a bare pointer, so the caller must provide one float per setting, here
    // three plus the added one. The values follow the order of the list.
    std::vector<float> snapshot(4);
    p.snapshotSettings(snapshot.data());
    EXPECT_EQ(snapshot, (std::vector<float>{3.0f, 2.0f, 0.0f, 42.0f}));
}
