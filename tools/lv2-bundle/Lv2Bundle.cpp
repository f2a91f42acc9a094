// Writes the LV2 bundle's description (manifest.ttl, dsp.ttl, ui.ttl, and presets.ttl for an
// edition with factory presets) next to the built plug-in,
// from the settings of the processor the plug-in entry point makes: the ports always match the
// parameters. Run by the build after linking the LV2 library.
// Usage: zk_lv2_bundle BUNDLE_FOLDER LIBRARY_FILE_NAME

#include "ZkLv2Ttl.h"
#include "ZkShellProcessor.h"

#include <iostream>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: zk_lv2_bundle BUNDLE_FOLDER LIBRARY_FILE_NAME\n";
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<juce::AudioProcessor> made(createPluginFilter());
    auto* shell = dynamic_cast<zk::ShellProcessor*>(made.get());
    if (shell == nullptr)
    {
        std::cerr << "zk_lv2_bundle: the plug-in entry point made no shell processor\n";
        return 1;
    }
    const juce::File bundle(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
    const auto identity = zk::lv2::productIdentity(argv[2]);
    const auto& description = shell->description;
    const std::pair<const char*, juce::String> files[] = {
        {"manifest.ttl", zk::lv2::manifestTtl(identity, description.presets)},
        {"dsp.ttl", zk::lv2::pluginTtl(description, identity)},
        {"ui.ttl", zk::lv2::uiTtl(identity)},
        {"presets.ttl",
         description.presets.empty() ? juce::String() : zk::lv2::presetsTtl(description, identity)},
    };
    for (const auto& [name, text] : files)
    {
        if (text.isEmpty()) continue; // an edition without presets has no presets.ttl
        const auto file = bundle.getChildFile(name);
        if (!file.replaceWithText(text, false, false, "\n"))
        {
            std::cerr << "zk_lv2_bundle: cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
    }
    return 0;
}
