#pragma once

#include "ZkDescription.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace zk
{

/** Host parameters made from a settings list: one per setting, in list order.

    number -> AudioParameterFloat in the setting's units, mapped by its resolved scale;
    choice -> AudioParameterChoice; switch -> AudioParameterBool. Ids carry version hint 1;
    names, units and option texts pass through repairText.

    Message thread; allocates.
*/
juce::AudioProcessorValueTreeState::ParameterLayout makeParameters(const ShellDescription& description);

/** The normalised range of a number setting: logarithmic (and time with min > 0) as
    min * (max/min)^t, time with min <= 0 as min + (max-min) * t^2, linear and decibel straight.
    An empty range (max <= min) maps everything to normalised 0. */
juce::NormalisableRange<float> rangeOf(const SettingSpec& spec);

/** The host's display of a number: whole numbers from 100 on (ties to even), one decimal from 10,
    two below; no unit. */
juce::String valueToText(float value);

/** What a user types for a number: "7k" and "7 kHz" give 7000, "1.5 s" on a ms setting 1500,
    "250 ms" on an s setting 0.25; no number reads as 0; clamped to the setting's range. */
float textToValue(const SettingSpec& spec, const juce::String& text);

/** Repairs text whose characters are really the bytes of UTF-8 read one byte per character
    (an encoded micro sign shown as two characters). Text that is plain ASCII, already has wide
    characters or is not valid UTF-8 is returned unchanged. */
juce::String repairText(const juce::String& text);

/** Reads the character encoded at bytes[at] (at < size): true with its code point and `at` moved
    past it when the bytes there are well-formed UTF-8 (the shortest form, no surrogate, nothing
    above U+10FFFF, every continuation byte present); false, with nothing moved, otherwise. */
bool readUtf8(const uint8_t* bytes, size_t size, size_t& at, uint32_t& codePoint) noexcept;

} // namespace zk
