#pragma once

#include "ZkDescription.h"

#include <vector>

namespace full
{

/** The full edition's host parameters: the delay engine's eighteen settings in the engine's own
    order, ranges, defaults, units and scales, under names a host shows well ("Time", "Low Cut",
    "Mod Depth" ...). Any thread; allocates. */
std::vector<zk::SettingSpec> settingsList();

/** The factory presets, in menu order: every setting but Bypass, by id, in the settings' own
    units. The page keeps the same table (web/full/delay-full-presets.js). Any thread; allocates. */
std::vector<zk::Preset> factoryPresets();

/** The edition's description: design size 900 x 660, the eighteen host parameters, the factory
    presets and the delay engine itself as the engine (every setting reaches it unchanged). The
    page's files and the product's name are the entry point's to add (PluginFull.cpp): they are
    compiled with the edition's own build. Each call builds a fresh record. */
zk::ShellDescription makeDescription();

} // namespace full
