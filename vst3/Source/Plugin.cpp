#include "Plugin.h"

#include "BinaryData.h"

#include "DelayEngine.h"
#include "DelaySettings.h"
#include "ZkShellProcessor.h"
#include "ZkVellEngine.h"

namespace vell
{

zk::SettingsMap makeSettingsMap()
{
    const auto list = delay::settingsList();
    std::vector<float> fixed;
    for (const auto& spec : list)
        fixed.push_back(spec.def);
    auto fix = [&fixed](size_t index, float value)
    {
        if (index < fixed.size()) fixed[index] = value;
    };
    fix(15, 1.0f); // sync: timed by the host's tempo and the chosen note
    fix(12, 1.0f); // flavour: Tape
    fix(13, 0.0f); // mode: Stereo

    zk::SettingsMap map(std::move(fixed));
    map.route(0, 14)   // Note -> div
        .route(1, 2)   // Feedback -> feedback
        .route(2, 4)   // Tone -> highcut
        .route(3, 6)   // Mix -> mix
        .route(4, 17); // Bypass -> bypass
    return map;
}

zk::ShellDescription makeDescription()
{
    zk::ShellDescription d;
    d.designWidth = 900;
    d.designHeight = 560;

    auto tone = zk::numberSpec("highcut", "Tone", 500.0f, 20000.0f, 7000.0f, "Hz");
    tone.scale = zk::SettingSpec::logarithmic;
    auto feedback = zk::numberSpec("feedback", "Feedback", 0.0f, 110.0f, 42.0f, "%");
    feedback.scale = zk::SettingSpec::linear;
    auto mix = zk::numberSpec("mix", "Mix", 0.0f, 100.0f, 28.0f, "%");
    mix.scale = zk::SettingSpec::linear;
    d.settings = {zk::choiceSpec("div", "Note", {"1/2", "1/4", "1/8", "1/8 D", "1/8 T", "1/16"}, 2), feedback,
                  tone, mix, zk::switchSpec("bypass", "Bypass")};
    d.bypassInEngine = true;

    // the page's sixteen files, compiled in (cmake/PageResources.cmake)
    d.resourceNames = BinaryData::namedResourceList;
    d.resourceCount = BinaryData::namedResourceListSize;
    d.getResource = BinaryData::getNamedResource;
    d.getResourceFileName = BinaryData::getNamedResourceOriginalFilename;

    d.makeEngine = [map = makeSettingsMap()]() -> std::unique_ptr<zk::Engine>
    { return std::make_unique<zk::VellEngine>(map, std::make_unique<delay::Engine>()); };
    return d;
}

} // namespace vell

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new zk::ShellProcessor(vell::makeDescription());
}
