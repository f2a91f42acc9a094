#pragma once

#include "ZkEngine.h"
#include "ZkSettings.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace zk
{

/** A factory preset: a name and values by setting id, in the settings' own units (a choice as its
    option index, a switch as 0 or 1). Choosing it sets the settings it names and leaves the
    others (Bypass, typically) as they are. */
struct Preset
{
    juce::String name;
    std::vector<std::pair<juce::String, float>> values;
};

/** Everything an edition hands the shell to become a complete plug-in. The shell copies it once
    and keeps the copy for its lifetime. */
struct ShellDescription
{
    /** The product's name (getName). Empty: the build's (JucePlugin_Name of the code that
        made the shell). Editions built on another's code set it from their own entry point. */
    juce::String name;
    int designWidth = 900; ///< editor design size, logical pixels
    int designHeight = 660;
    std::vector<SettingSpec> settings; ///< the host parameters, in order
    juce::String bypassId = "bypass";  ///< id of the switch that is the host's bypass
    bool bypassInEngine = false;       ///< the engine bypasses itself; the shell never fades to dry
    bool sidechain = false;            ///< a second input bus "Sidechain"
    bool wantsMidi = false;            ///< the engine gets the block's MIDI before the audio
    bool isSynth = false;              ///< output bus only; the buffer starts silent
    bool isMidiEffect = false;         ///< no audio buses

    const char* const* resourceNames = nullptr; ///< page resource identifiers
    int resourceCount = 0;
    const char* (*getResource)(const char* name, int& size) = nullptr;
    const char* (*getResourceFileName)(const char* name) = nullptr;

    /** The factory presets, in menu order: the host's program list. None: one program, "Default",
        which changes nothing. */
    std::vector<Preset> presets;

    /** The time between the effect's repeats in seconds, for a settings array (one value per
        setting, in list order) and a song record: for tools that draw the repeats (the render
        command's picture). Empty for an edition without one. Any thread; may allocate. */
    std::function<double(const float* settings, const HostInfo& host)> repeatSeconds;

    std::function<std::unique_ptr<Engine>()> makeEngine; ///< builds the edition's engine
};

} // namespace zk
