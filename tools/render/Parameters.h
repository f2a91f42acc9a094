#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace render
{

/** One parameter as the user typed it on the command line. */
struct ParameterText
{
    juce::String flag; ///< the flag that gave it, for messages ("--feedback")
    juce::String id;   ///< the parameter id ("feedback")
    juce::String text; ///< what was typed ("55", "7k", "1/8 D"); ignored for switches
};

/** Finds a host parameter by its id, as a host finds it: among the processor's parameters. */
juce::RangedAudioParameter* findParameter(juce::AudioProcessor& processor, const juce::String& id);

/** Sets each parameter from its text through the parameter's own text parsing (what a host does
    when the user types into its parameter field): numbers take "55", "7k", "7 kHz"; a choice takes
    one of its option texts (case and spaces aside); a switch is turned on. Fails, naming the flag,
    for a number without a number or an unknown option, listing the valid ones. */
juce::Result applyParameters(juce::AudioProcessor& processor, const std::vector<ParameterText>& parameters);

/** Chooses the factory preset of this name (case and spaces aside) as a host chooses a program.
    Fails, listing the presets, when the edition has none of that name (or none at all). */
juce::Result applyPreset(juce::AudioProcessor& processor, const juce::String& name);

/** The settings as the host shows them, e.g. "Note 1/8 D · Feedback 55.0 % · Tone 7000 Hz ·
    Mix 40.0 % · Bypass off". */
juce::String describeParameters(juce::AudioProcessor& processor);

/** The value of a parameter in its own units (a number itself, a choice's index, 0 or 1). */
float valueOf(juce::AudioProcessor& processor, const juce::String& id);

} // namespace render
