/*
 * Builds the records that describe number, choice and switch settings, and answers which curve a
 * setting uses and where an id sits in a list. Curves are worked out on each resolvedScale call,
 * so later changes to a record's unit or limits count.
 */
#include "ZkSettings.h"

namespace zk
{

SettingSpec numberSpec(const juce::String& id, const juce::String& label, float min, float max, float def,
                       const juce::String& unit)
{
    SettingSpec s;
    s.id = id;
    s.label = label;
    s.type = SettingSpec::number;
    s.min = min;
    s.max = max;
    s.def = def;
    s.unit = unit;
    s.scale = SettingSpec::fromUnit;
    return s;
}

SettingSpec choiceSpec(const juce::String& id, const juce::String& label, const juce::StringArray& options,
                       int defaultIndex)
{
    SettingSpec s;
    s.id = id;
    s.label = label;
    s.type = SettingSpec::choice;
    s.min = 0.0f;
    // With fewer than two options the maximum is held at 1, so the range is never empty; three
    // options give 0 to 2.
    s.max = (float)juce::jmax(1, options.size() - 1);
    s.def = (float)defaultIndex;
    s.options = options;
    return s;
}

SettingSpec switchSpec(const juce::String& id, const juce::String& label)
{
    SettingSpec s;
    s.id = id;
    s.label = label;
    s.type = SettingSpec::toggle;
    s.min = 0.0f;
    s.max = 1.0f;
    s.def = 0.0f;
    return s;
}

int resolvedScale(const SettingSpec& spec)
{
    int scale = spec.scale;
    if (scale == SettingSpec::fromUnit)
    {
        const auto unit = spec.unit.toLowerCase().trim();
        if (unit == "hz" || unit == "khz")
            scale = SettingSpec::logarithmic;
        else if (unit == "ms" || unit == "s" || unit == "sec")
            scale = SettingSpec::time;
        else if (unit == "db")
            scale = SettingSpec::decibel;
        else
            scale = SettingSpec::linear;
    }
    // A logarithm needs a positive minimum, so 0 to 20000 Hz falls back to linear.
    if (scale == SettingSpec::logarithmic && !(0.0f < spec.min && spec.min < spec.max))
        scale = SettingSpec::linear;
    if (spec.type != SettingSpec::number || !(spec.min < spec.max)) scale = SettingSpec::linear;
    return scale;
}

// Returns the first exact match, letter case included; callers must check for -1 before indexing.
int settingIndexOf(const std::vector<SettingSpec>& settings, const juce::String& id)
{
    for (size_t i = 0; i < settings.size(); ++i)
        if (settings[i].id == id) return (int)i;
    return -1;
}

} // namespace zk
