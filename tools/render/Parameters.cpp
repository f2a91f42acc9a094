/*
 * Writes and reads a processor's parameters through the calls a host uses. applyParameters looks
 * up each parameter by id, turns its text into a normalised value according to its type (switch,
 * choice or number) and stops at the first error, with the entries before it already set.
 * applyPreset compares program names and selects the matching one; a caller that uses both runs it
 * first, so that single parameters are set on top of the preset. describeParameters and valueOf
 * read the resulting state back.
 */
#include "Parameters.h"

namespace render
{
namespace
{
/** Option texts compared as a musician types them: case and spaces do not matter. */
juce::String folded(const juce::String& text)
{
    // Both sides of a comparison go through here: "1/8 D" and "1/8d" both become "1/8d".
    return text.removeCharacters(" \t").toLowerCase();
}

/** True when the text starts with a number (after spaces and a sign), as "55", "-3", ".5", "7k". */
bool startsWithNumber(const juce::String& text)
{
    // Strips one sign, then one point, and looks at a single character: "-.5" leaves "5" and
    // passes, "." leaves nothing and fails, "7k" passes on its first digit.
    auto s = text.trimStart();
    if (s.startsWithChar('+') || s.startsWithChar('-')) s = s.substring(1);
    if (s.startsWithChar('.')) s = s.substring(1);
    return s.isNotEmpty() && juce::CharacterFunctions::isDigit(s[0]);
}
} // namespace

juce::RangedAudioParameter* findParameter(juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p);
            ranged != nullptr && ranged->getParameterID() == id)
            return ranged;
    return nullptr;
}

juce::Result applyParameters(juce::AudioProcessor& processor, const std::vector<ParameterText>& parameters)
{
    for (const auto& given : parameters)
    {
        auto* p = findParameter(processor, given.id);
        if (p == nullptr)
            return juce::Result::fail(given.flag + ": this edition has no parameter " + given.id.quoted());

        float normalised = 0.0f;
        if (dynamic_cast<juce::AudioParameterBool*>(p) != nullptr)
        {
            normalised = 1.0f;
        }
        else if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(p))
        {
            const int index = [&]
            {
                for (int i = 0; i < choice->choices.size(); ++i)
                    if (folded(choice->choices[i]) == folded(given.text)) return i;
                return -1;
            }();
            if (index < 0)
                return juce::Result::fail(given.flag + ": unknown " + p->getName(64).toLowerCase() + " " +
                                          given.text.quoted() + "; the " + p->getName(64).toLowerCase() +
                                          "s are: " + choice->choices.joinIntoString(", "));
            // The option's own spelling is parsed, not the typed one, so "1/8d" reaches the
            // parameter as "1/8 D".
            normalised = p->getValueForText(choice->choices[index]);
        }
        else
        {
            // getValueForText returns a plain float and cannot report bad text, so text without a
            // leading number has to be refused before it.
            if (!startsWithNumber(given.text))
                return juce::Result::fail(given.flag + " needs a number, as the host shows it (for example " +
                                          p->getCurrentValueAsText() +
                                          (p->getLabel().isNotEmpty() ? " " : "") + p->getLabel() +
                                          "), not " + given.text.quoted());
            normalised = p->getValueForText(given.text);
        }
        // The gesture calls bracket the change, as JUCE expects of a change made by a user.
        p->beginChangeGesture();
        p->setValueNotifyingHost(normalised);
        p->endChangeGesture();
    }
    return juce::Result::ok();
}

juce::Result applyPreset(juce::AudioProcessor& processor, const juce::String& name)
{
    // Stays empty when there is a single program, which leads to the "no factory presets" message
    // below instead of an empty list.
    juce::StringArray names;
    // an edition without factory presets has one unnamed-for-users program, "Default"
    if (processor.getNumPrograms() > 1)
        for (int i = 0; i < processor.getNumPrograms(); ++i)
            names.add(processor.getProgramName(i));
    for (int i = 0; i < names.size(); ++i)
        if (folded(names[i]) == folded(name))
        {
            processor.setCurrentProgram(i);
            return juce::Result::ok();
        }
    if (names.isEmpty()) return juce::Result::fail("--preset: this edition has no factory presets");
    return juce::Result::fail("--preset: unknown preset " + name.quoted() +
                              "; the presets are: " + names.joinIntoString(", "));
}

juce::String describeParameters(juce::AudioProcessor& processor)
{
    juce::StringArray parts;
    for (auto* p : processor.getParameters())
    {
        auto text = p->getName(64) + " " + p->getCurrentValueAsText();
        if (dynamic_cast<juce::AudioParameterBool*>(p) != nullptr)
            text = p->getName(64) + (p->getValue() > 0.5f ? " on" : " off");
        else if (p->getLabel().isNotEmpty())
            text << " " << p->getLabel();
        parts.add(text);
    }
    return parts.joinIntoString(juce::String::fromUTF8(" \xc2\xb7 "));
}

float valueOf(juce::AudioProcessor& processor, const juce::String& id)
{
    auto* p = findParameter(processor, id);
    // An unknown id gives 0, which a caller cannot tell from a real value of 0.
    return p != nullptr ? p->convertFrom0to1(p->getValue()) : 0.0f;
}

} // namespace render
