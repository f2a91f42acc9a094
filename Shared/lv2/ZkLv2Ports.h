#pragma once

#include <cstdint>

namespace zk::lv2
{

/** The LV2 bundle's port indices. The settings come first, one control input per setting in
    list order (port i is setting i), so that hosts list them as the edition orders them; then the
    stereo audio ports, the atom input that carries the host's transport (time:Position), the
    latency output and the host's own on/off switch (lv2:enabled). Both the description the
    bundle carries and the plug-in follow this table. */
struct PortLayout
{
    explicit constexpr PortLayout(uint32_t settingsCount) : settings(settingsCount) {}

    constexpr uint32_t audioIn(uint32_t channel) const { return settings + channel; }
    constexpr uint32_t audioOut(uint32_t channel) const { return settings + 2 + channel; }
    constexpr uint32_t transport() const { return settings + 4; }
    constexpr uint32_t latency() const { return settings + 5; }
    constexpr uint32_t enabled() const { return settings + 6; }
    constexpr uint32_t count() const { return settings + 7; }

    uint32_t settings;
};

/** The identifiers the bundle, the plug-in and its editor share, made from the product's LV2 URI
    (the build's JucePlugin_LV2URI). The editor's and the state key's are the ones JUCE's own LV2
    wrapper used, so that sessions saved with earlier builds find them. */
namespace uris
{
constexpr const char* plugin = JucePlugin_LV2URI;
constexpr const char* ui = JucePlugin_LV2URI ":UI";
/** The state key: the processor's saved block as an atom:Chunk (earlier builds stored the same
    block Base64-encoded as an atom:String under this key; both are read). */
constexpr const char* state = JucePlugin_LV2URI ":State";
} // namespace uris

} // namespace zk::lv2
