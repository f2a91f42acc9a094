// Reads and writes the plug-in state the standalone program keeps in its settings file (a JUCE
// properties file; the state is the "filterState" value, base-64 text of the processor's state
// block).
//
//   StandaloneState seed <settings file>             writes a state whose every parameter is off its
//                                                    default, as a user's earlier session would
//   StandaloneState check <settings file> defaults   the saved state loads, with default parameters
//   StandaloneState check <settings file> seeded     the saved state loads, with the seeded values
//   StandaloneState device <settings file> <type> <device>
//                                                    keeps <type>/<device> as the chosen audio device
//                                                    (both directions), as the settings dialog does
//   StandaloneState set <settings file> <key> <value>
//                                                    keeps the text <value> under <key> (for instance
//                                                    shouldMuteInput 0: the input plays, as once the
//                                                    user has unticked "Mute audio input")
//   StandaloneState params <settings file>           prints the saved parameters, one "name value"
//                                                    line each (values in the parameters' units)
//   StandaloneState value <settings file> <key>      prints the value kept under <key> (XML values
//                                                    as one line of XML); status 1 when there is none
//
// Exit status: 0 the check holds (or the seed was written), 1 it does not, 2 usage errors.
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <memory>
#include <vector>

// The plug-in's entry point (Plugin.cpp), the one the standalone program itself makes its processor
// with.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
const char* const stateKey = "filterState";
const char* const stateRoot = "ZKPLUGIN";

std::unique_ptr<juce::AudioProcessor> makeProcessor()
{
    return std::unique_ptr<juce::AudioProcessor>(createPluginFilter());
}

/** Plain XML, the format JUCE's standalone application keeps its settings in. */
juce::PropertiesFile::Options storageOptions()
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}

/** Moves every parameter off its default: to 0.8 of its range, or 0.2 where 0.8 lands on the default. */
void moveOffDefaults(juce::AudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        const float initial = parameter->getValue();
        for (const float target : {0.8f, 0.2f})
        {
            parameter->setValueNotifyingHost(target);
            if (std::abs(parameter->getValue() - initial) > 1.0e-3f) break;
        }
    }
}

std::vector<float> valuesOf(juce::AudioProcessor& processor)
{
    std::vector<float> values;
    for (auto* parameter : processor.getParameters())
        values.push_back(parameter->getValue());
    return values;
}

juce::MemoryBlock seededState()
{
    auto processor = makeProcessor();
    moveOffDefaults(*processor);
    juce::MemoryBlock state;
    processor->getStateInformation(state);
    return state;
}

/** The parameter values a processor takes from the seeded state (a switch moved to 0.8 reads 1). */
std::vector<float> seededValues()
{
    const auto state = seededState();
    auto processor = makeProcessor();
    processor->setStateInformation(state.getData(), (int)state.getSize());
    return valuesOf(*processor);
}

int seed(const juce::File& file)
{
    const auto state = seededState();
    if (state.getSize() == 0)
    {
        std::cerr << "StandaloneState: the processor saves an empty state\n";
        return 1;
    }
    // A seed that leaves a parameter at its default could not tell a restored state from a fresh one.
    const auto defaults = valuesOf(*makeProcessor());
    const auto values = seededValues();
    for (size_t i = 0; i < values.size() && i < defaults.size(); ++i)
        if (std::abs(values[i] - defaults[i]) <= 1.0e-3f)
        {
            std::cerr << "StandaloneState: the seeded state leaves parameter " << i << " at its default\n";
            return 1;
        }
    file.getParentDirectory().createDirectory();
    juce::PropertiesFile settings(file, storageOptions());
    settings.setValue(stateKey, state.toBase64Encoding());
    if (!settings.save())
    {
        std::cerr << "StandaloneState: cannot write " << file.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}

/** Sets values in the settings file, leaving the others as they are. */
int store(const juce::File& file, const std::function<void(juce::PropertiesFile&)>& change)
{
    file.getParentDirectory().createDirectory();
    juce::PropertiesFile settings(file, storageOptions());
    change(settings);
    if (!settings.save())
    {
        std::cerr << "StandaloneState: cannot write " << file.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}

int device(const juce::File& file, const juce::String& type, const juce::String& name)
{
    juce::XmlElement setup("DEVICESETUP");
    setup.setAttribute("deviceType", type);
    setup.setAttribute("audioOutputDeviceName", name);
    setup.setAttribute("audioInputDeviceName", name);
    return store(file, [&setup](juce::PropertiesFile& settings) { settings.setValue("audioSetup", &setup); });
}

int set(const juce::File& file, const juce::String& key, const juce::String& text)
{
    return store(file, [&](juce::PropertiesFile& settings) { settings.setValue(key, text); });
}

int params(const juce::File& file)
{
    juce::PropertiesFile settings(file, storageOptions());
    juce::MemoryBlock state;
    if (!file.existsAsFile() || !state.fromBase64Encoding(settings.getValue(stateKey)) ||
        state.getSize() == 0)
    {
        std::cerr << "StandaloneState: no saved state in " << file.getFullPathName() << "\n";
        return 1;
    }
    auto processor = makeProcessor();
    processor->setStateInformation(state.getData(), (int)state.getSize());
    for (auto* parameter : processor->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            std::cout << ranged->getParameterID() << " " << ranged->convertFrom0to1(ranged->getValue())
                      << "\n";
    return 0;
}

int value(const juce::File& file, const juce::String& key)
{
    juce::PropertiesFile settings(file, storageOptions());
    if (!file.existsAsFile() || !settings.containsKey(key)) return 1;
    if (auto xml = settings.getXmlValue(key))
        std::cout << xml->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader()) << "\n";
    else
        std::cout << settings.getValue(key) << "\n";
    return 0;
}

int check(const juce::File& file, bool seeded)
{
    if (!file.existsAsFile())
    {
        std::cerr << "StandaloneState: no settings file at " << file.getFullPathName() << "\n";
        return 1;
    }
    juce::PropertiesFile settings(file, storageOptions());
    if (!settings.isValidFile() || !settings.containsKey(stateKey))
    {
        std::cerr << "StandaloneState: " << file.getFullPathName() << " holds no \"" << stateKey << "\"\n";
        return 1;
    }
    juce::MemoryBlock state;
    if (!state.fromBase64Encoding(settings.getValue(stateKey)) || state.getSize() == 0)
    {
        std::cerr << "StandaloneState: \"" << stateKey << "\" is empty or not base-64 state\n";
        return 1;
    }
    const auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), (int)state.getSize());
    if (xml == nullptr)
    {
        std::cerr << "StandaloneState: the saved state (" << state.getSize()
                  << " bytes) is not JUCE binary XML\n";
        return 1;
    }
    if (!xml->hasTagName(stateRoot))
    {
        std::cerr << "StandaloneState: the saved state's root is <" << xml->getTagName() << ">, not <"
                  << stateRoot << ">\n";
        return 1;
    }

    const auto expected = seeded ? seededValues() : valuesOf(*makeProcessor());

    auto restored = makeProcessor();
    restored->setStateInformation(state.getData(), (int)state.getSize());
    const auto values = valuesOf(*restored);

    int wrong = 0;
    const auto& parameters = restored->getParameters();
    for (size_t i = 0; i < values.size() && i < expected.size(); ++i)
    {
        if (std::abs(values[i] - expected[i]) <= 1.0e-5f) continue;
        std::cerr << "StandaloneState: \"" << parameters[(int)i]->getName(64) << "\" is saved as "
                  << values[i] << ", expected " << expected[i]
                  << (seeded ? " (the seeded value)" : " (default)") << "\n";
        ++wrong;
    }
    return wrong == 0 ? 0 : 1;
}

int usage()
{
    std::cerr << "usage: StandaloneState seed <settings file> | check <settings file> defaults|seeded |\n"
                 "       device <settings file> <type> <device> | value <settings file> <key> |\n"
                 "       set <settings file> <key> <value> |\n"
                 "       params <settings file>\n";
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    if (argc < 3) return usage();
    const juce::String command = argv[1];
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(argv[2]);
    if (command == "seed" && argc == 3) return seed(file);
    if (command == "device" && argc == 5) return device(file, argv[3], argv[4]);
    if (command == "value" && argc == 4) return value(file, argv[3]);
    if (command == "set" && argc == 5) return set(file, argv[3], argv[4]);
    if (command == "params" && argc == 3) return params(file);
    if (command == "check" && argc == 4)
    {
        const juce::String which = argv[3];
        if (which == "defaults" || which == "seeded") return check(file, which == "seeded");
    }
    return usage();
}
