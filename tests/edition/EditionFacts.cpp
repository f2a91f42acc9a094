// Prints the edition's native facts as JSON, for the page test that holds the page's parameters
// and engine settings against them (tests/web/edition-facts.test.js):
//   settings  the host parameters as the description lists them (id, label, type, min, max, def,
//             options, unit, scale: "linear", "logarithmic", "time" or "decibel")
//   bypassId  the switch that is the host's bypass
//   engine    the delay engine's own settings, in array order (id, type, options)
//   inner     the engine's settings array the edition's map makes from the outer values given as
//             arguments, one per host parameter (the parameters' defaults when none are given)
// Usage: edition_facts [VALUE...]
//        edition_facts --full     Orvale Delay's host parameters (settings and bypassId only: its
//                                 engine is the delay engine itself, with no map in between)

#include "DelaySettings.h"
#include "FullEdition.h"
#include "Plugin.h"

#include <cstdio>
#include <cstdlib>

namespace
{
juce::var specVar(const zk::SettingSpec& s)
{
    static const char* const scales[] = {"fromUnit", "linear", "logarithmic", "time", "decibel"};
    auto* o = new juce::DynamicObject();
    o->setProperty("id", s.id);
    o->setProperty("label", s.label);
    o->setProperty("type", s.type == zk::SettingSpec::number   ? "number"
                           : s.type == zk::SettingSpec::choice ? "choice"
                                                               : "switch");
    o->setProperty("min", s.min);
    o->setProperty("max", s.max);
    o->setProperty("def", s.def);
    juce::Array<juce::var> options;
    for (const auto& text : s.options)
        options.add(text);
    o->setProperty("options", options);
    o->setProperty("unit", s.unit);
    o->setProperty("scale", scales[juce::jlimit(0, 4, zk::resolvedScale(s))]);
    return juce::var(o);
}
} // namespace

int fullFacts()
{
    const auto description = full::makeDescription();
    juce::Array<juce::var> hostList;
    for (const auto& s : description.settings)
        hostList.add(specVar(s));
    auto* facts = new juce::DynamicObject();
    facts->setProperty("settings", hostList);
    facts->setProperty("bypassId", description.bypassId);
    std::puts(juce::JSON::toString(juce::var(facts), true).toRawUTF8());
    return 0;
}

int main(int argc, char** argv)
{
    if (argc == 2 && juce::String(argv[1]) == "--full") return fullFacts();
    const auto description = vell::makeDescription();
    const auto& settings = description.settings;
    std::vector<float> outer;
    for (const auto& s : settings)
        outer.push_back(s.def);
    if (argc > 1 && argc - 1 != (int)outer.size())
    {
        std::fprintf(stderr, "edition_facts: give none or %d values\n", (int)outer.size());
        return 2;
    }
    for (int i = 1; i < argc; ++i)
        outer[(size_t)i - 1] = (float)std::atof(argv[i]);

    const auto map = vell::makeSettingsMap();
    std::vector<float> inner(map.fixed.size());
    map.apply(outer.data(), inner.data());

    juce::Array<juce::var> hostList, engineList, innerValues;
    for (const auto& s : settings)
        hostList.add(specVar(s));
    for (const auto& s : delay::settingsList())
        engineList.add(specVar(s));
    for (const float v : inner)
        innerValues.add(v);

    auto* facts = new juce::DynamicObject();
    facts->setProperty("settings", hostList);
    facts->setProperty("bypassId", description.bypassId);
    facts->setProperty("engine", engineList);
    facts->setProperty("inner", innerValues);
    std::puts(juce::JSON::toString(juce::var(facts), true).toRawUTF8());
    return 0;
}
