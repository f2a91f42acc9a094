#include "FullEdition.h"

#include "DelayEngine.h"
#include "DelaySettings.h"

namespace full
{

std::vector<zk::SettingSpec> settingsList()
{
    // the engine's list with the host's names, by the engine's own indices
    auto list = delay::settingsList();
    const std::pair<int, const char*> names[] = {
        {delay::idx::time, "Time"},         {delay::idx::tempo, "Tempo"},
        {delay::idx::feedback, "Feedback"}, {delay::idx::lowcut, "Low Cut"},
        {delay::idx::highcut, "High Cut"},  {delay::idx::duck, "Ducking"},
        {delay::idx::mix, "Mix"},           {delay::idx::out, "Output"},
        {delay::idx::spread, "Spread"},     {delay::idx::moddepth, "Mod Depth"},
        {delay::idx::modrate, "Mod Rate"},  {delay::idx::width, "Width"},
        {delay::idx::flavour, "Flavour"},   {delay::idx::mode, "Mode"},
        {delay::idx::div, "Note"},          {delay::idx::sync, "Sync"},
        {delay::idx::hold, "Hold"},         {delay::idx::bypass, "Bypass"},
    };
    static_assert(std::size(names) == (size_t)delay::idx::count);
    for (const auto& [index, name] : names)
        list[(size_t)index].label = name;
    return list;
}

zk::ShellDescription makeDescription()
{
    zk::ShellDescription d; // the record's own design size, 900 x 660
    d.settings = settingsList();
    d.bypassId = "bypass";
    d.bypassInEngine = true; // the delay engine's frame fades to the dry signal itself
    d.presets = factoryPresets();

    // the settings are the engine's own: the repeats come at its left delay
    d.repeatSeconds = [](const float* settings, const zk::HostInfo& host)
    { return delay::timeOf(settings, host) / 1000.0; };
    d.makeEngine = []() -> std::unique_ptr<zk::Engine> { return std::make_unique<delay::Engine>(); };
    return d;
}

} // namespace full
