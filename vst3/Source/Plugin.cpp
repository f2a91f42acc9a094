#include "Plugin.h"

#include "BinaryData.h"

#include "DelayEngine.h"
#include "DelaySettings.h"
#include "ZkShellProcessor.h"
#include "ZkVellEngine.h"

namespace vell
{

namespace
{
namespace idx = delay::idx;

/** A host parameter of the edition: the delay setting it is, under the name the host shows. Its
    range, default, unit, scale and options are the delay setting's own. */
struct HostParameter
{
    int setting; ///< position in the delay's settings list
    const char* label;
};

/** The host parameters, in host order. */
constexpr HostParameter hostParameters[] = {
    {idx::div, "Note"}, {idx::feedback, "Feedback"}, {idx::highcut, "Tone"},
    {idx::mix, "Mix"},  {idx::bypass, "Bypass"},
};

/** A delay setting the edition holds at one value (the others it does not route keep the delay's
    defaults). */
struct FixedSetting
{
    int setting;
    float value;
};

constexpr FixedSetting fixedSettings[] = {
    {idx::sync, 1.0f}, // timed by the host's tempo and the chosen note
    {idx::flavour, (float)delay::tape},
    {idx::mode, (float)delay::stereo},
};
} // namespace

zk::SettingsMap makeSettingsMap()
{
    const auto list = delay::settingsList();
    std::vector<float> fixed;
    for (const auto& spec : list)
        fixed.push_back(spec.def);
    for (const auto& [setting, value] : fixedSettings)
        if ((size_t)setting < fixed.size()) fixed[(size_t)setting] = value;

    zk::SettingsMap map(std::move(fixed));
    for (size_t i = 0; i < std::size(hostParameters); ++i)
        map.route((int)i, hostParameters[i].setting);
    return map;
}

std::vector<zk::SettingSpec> settingsList()
{
    const auto delaySettings = delay::settingsList();
    std::vector<zk::SettingSpec> list;
    for (const auto& [setting, label] : hostParameters)
    {
        auto spec = delaySettings[(size_t)setting];
        spec.label = label;
        list.push_back(spec);
    }
    return list;
}

zk::ShellDescription makeDescription()
{
    zk::ShellDescription d;
    d.designWidth = 900;
    d.designHeight = 560;
    d.settings = settingsList();
    d.bypassInEngine = true;

    // the page's files, compiled in (the edition's PAGE list in CMakeLists.txt)
    d.resourceNames = BinaryData::namedResourceList;
    d.resourceCount = BinaryData::namedResourceListSize;
    d.getResource = BinaryData::getNamedResource;
    d.getResourceFileName = BinaryData::getNamedResourceOriginalFilename;

    auto map = makeSettingsMap();
    d.repeatSeconds = [map](const float* settings, const zk::HostInfo& host)
    {
        std::vector<float> inner(map.fixed.size());
        map.apply(settings, inner.data());
        return delay::timeOf(inner.data(), host) / 1000.0;
    };
    d.makeEngine = [map]() -> std::unique_ptr<zk::Engine>
    { return std::make_unique<zk::VellEngine>(map, std::make_unique<delay::Engine>()); };
    return d;
}

} // namespace vell

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // Ownership of the raw pointer passes to the JUCE wrapper, which deletes it.
    return new zk::ShellProcessor(vell::makeDescription());
}
