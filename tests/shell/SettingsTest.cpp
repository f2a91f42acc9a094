/*
 * Checks the plain setting records without building a processor: what the makers put in them,
 * which scale a record ends up with and how a list is searched by id. The makers leave the scale
 * at fromUnit, and resolvedScale later decides from type, unit and range, so both halves have to
 * agree.
 */
#include "ZkSettings.h"

#include <gtest/gtest.h>

using zk::SettingSpec;

namespace
{
struct ScaleCase
{
    const char* name;
    SettingSpec spec;
    int expected;
};

// Takes the record by value, so the result of a maker can be passed straight in and given an
// explicit scale.
SettingSpec withScale(SettingSpec s, int scale)
{
    s.scale = scale;
    return s;
}
} // namespace

TEST(Settings, ResolvedScaleTable)
{
    // Units are compared without regard to case or surrounding spaces. A logarithm needs a minimum
    // above 0, so Hz from 0 becomes linear, and so does an explicitly requested logarithm from 0.
    // Time has no such limit: even a range from -5 stays time. An empty or inverted range is
    // linear whatever its unit, and a choice is linear even when a scale was set by hand.
    const ScaleCase cases[] = {
        {"kHz, positive range", zk::numberSpec("f", "F", 0.5f, 20.0f, 1.0f, "kHz"), SettingSpec::logarithmic},
        {"KHZ in capitals", zk::numberSpec("f", "F", 0.5f, 20.0f, 1.0f, " KHZ"), SettingSpec::logarithmic},
        {"Hz from 0 falls back", zk::numberSpec("f", "F", 0.0f, 20.0f, 1.0f, "Hz"), SettingSpec::linear},
        {"padded ms", zk::numberSpec("t", "T", 0.0f, 2000.0f, 1.0f, " ms "), SettingSpec::time},
        {"ms from negative", zk::numberSpec("t", "T", -5.0f, 2000.0f, 1.0f, "ms"), SettingSpec::time},
        {"s", zk::numberSpec("t", "T", 0.1f, 20.0f, 1.0f, "s"), SettingSpec::time},
        {"sec", zk::numberSpec("t", "T", 0.1f, 20.0f, 1.0f, "Sec"), SettingSpec::time},
        {"dB", zk::numberSpec("o", "O", -24.0f, 24.0f, 0.0f, "dB"), SettingSpec::decibel},
        {"percent", zk::numberSpec("m", "M", 0.0f, 100.0f, 0.0f, "%"), SettingSpec::linear},
        {"no unit", zk::numberSpec("m", "M", -1.0f, 1.0f, 0.0f, ""), SettingSpec::linear},
        {"explicit scale wins",
         withScale(zk::numberSpec("m", "M", 1.0f, 10.0f, 1.0f, "%"), SettingSpec::logarithmic),
         SettingSpec::logarithmic},
        {"explicit log, range from 0",
         withScale(zk::numberSpec("m", "M", 0.0f, 10.0f, 1.0f, ""), SettingSpec::logarithmic),
         SettingSpec::linear},
        {"empty range", zk::numberSpec("t", "T", 5.0f, 5.0f, 5.0f, "ms"), SettingSpec::linear},
        {"inverted range", zk::numberSpec("f", "F", 100.0f, 10.0f, 50.0f, "Hz"), SettingSpec::linear},
        {"choice", withScale(zk::choiceSpec("c", "C", {"a", "b"}, 0), SettingSpec::time),
         SettingSpec::linear},
        {"switch", zk::switchSpec("s", "S"), SettingSpec::linear},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zk::resolvedScale(c.spec), c.expected) << c.name;
}

TEST(Settings, MakersFillTheRecord)
{
    const auto fresh = SettingSpec{};
    EXPECT_EQ(fresh.type, SettingSpec::number);
    EXPECT_EQ(fresh.min, 0.0f);
    EXPECT_EQ(fresh.max, 1.0f);
    EXPECT_EQ(fresh.scale, SettingSpec::fromUnit);

    // The maximum is normally the last option index, so six options give 5. A single option would
    // give 0 and with it an empty range; the maximum is kept at 1 instead.
    EXPECT_EQ(zk::choiceSpec("c", "C", {"one"}, 0).max, 1.0f);
    const auto six = zk::choiceSpec("div", "Note", {"1/2", "1/4", "1/8", "1/8 D", "1/8 T", "1/16"}, 2);
    EXPECT_EQ(six.max, 5.0f);
    EXPECT_EQ(six.def, 2.0f);
    EXPECT_EQ(six.type, SettingSpec::choice);
    EXPECT_EQ(six.options[3], "1/8 D");

    const auto sw = zk::switchSpec("bypass", "Bypass");
    EXPECT_EQ(sw.type, SettingSpec::toggle);
    EXPECT_EQ(sw.max, 1.0f);
    EXPECT_EQ(sw.def, 0.0f);

    const auto num = zk::numberSpec("feedback", "Feedback", 0.0f, 110.0f, 42.0f, "%");
    EXPECT_EQ(num.unit, "%");
    EXPECT_EQ(num.def, 42.0f);
    // The "%" is stored but not yet turned into a scale, so a later change of unit or range still
    // counts.
    EXPECT_EQ(num.scale, SettingSpec::fromUnit);
}

// The comparison is case-sensitive, and -1 means not found, also for an empty list. Callers must
// check for it before they index.
TEST(Settings, IndexOfMatchesExactly)
{
    const std::vector<SettingSpec> list{zk::numberSpec("mix", "Mix", 0, 100, 28, "%"),
                                        zk::switchSpec("bypass", "Bypass")};
    EXPECT_EQ(zk::settingIndexOf(list, "bypass"), 1);
    EXPECT_EQ(zk::settingIndexOf(list, "Bypass"), -1);
    EXPECT_EQ(zk::settingIndexOf({}, "mix"), -1);
}
