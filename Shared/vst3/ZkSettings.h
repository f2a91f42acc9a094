#pragma once

#include <juce_core/juce_core.h>

namespace zk
{

/** One setting of an engine and, at the same time, one host parameter.

    A settings list is both the layout of the settings array handed to the engine every block
    (one float per setting, in list order, in the setting's own units) and the list of host
    parameters the shell publishes. A value type: it is copied into a parameter's conversion
    functions.
*/
struct SettingSpec
{
    enum Type
    {
        number = 0, ///< continuous value in `unit`
        choice = 1, ///< an option index
        toggle = 2  ///< off (0) or on (1); on when the value is above 0.5
    };

    enum Scale
    {
        fromUnit = 0, ///< decided by the unit text (see resolvedScale)
        linear = 1,
        logarithmic = 2,
        time = 3,
        decibel = 4
    };

    juce::String id;    ///< stable identifier: host parameter id, page and state key
    juce::String label; ///< display name
    int type = number;
    float min = 0.0f;
    float max = 1.0f;
    float def = 0.0f;
    juce::StringArray options; ///< option texts of a choice, in index order
    juce::String unit;         ///< "ms", "Hz", "%", "dB" ... or empty
    int scale = fromUnit;
};

/** A number: the given range, default and unit; scale taken from the unit. */
SettingSpec numberSpec(const juce::String& id, const juce::String& label, float min, float max, float def,
                       const juce::String& unit);

/** A choice: min 0, max = max(1, options - 1), default = the option index. */
SettingSpec choiceSpec(const juce::String& id, const juce::String& label, const juce::StringArray& options,
                       int defaultIndex);

/** A switch: min 0, max 1, default off. */
SettingSpec switchSpec(const juce::String& id, const juce::String& label);

/** The scale that maps a number onto the host's normalised 0..1 range.

    Unit "hz"/"khz" gives logarithmic, "ms"/"s"/"sec" time, "db" decibel, anything else linear
    (compared lower case, trimmed). Logarithmic needs 0 < min < max; a choice, a switch or an empty
    range is always linear.
*/
int resolvedScale(const SettingSpec& spec);

/** Position of the first setting whose id equals `id` exactly; -1 when there is none. */
int settingIndexOf(const std::vector<SettingSpec>& settings, const juce::String& id);

} // namespace zk
