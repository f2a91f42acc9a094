#pragma once

#include "ZkDescription.h"
#include "ZkSettingsMap.h"

namespace vell
{

/** The Vell map: the delay's defaults with sync on, Tape and Stereo, and the five routes
    Note, Feedback, Tone, Mix and Bypass. */
zk::SettingsMap makeSettingsMap();

/** The five host parameters: the delay's own settings div, feedback, highcut, mix and bypass, named
    Note, Feedback, Tone, Mix and Bypass. Any thread; allocates. */
std::vector<zk::SettingSpec> settingsList();

/** The edition's description: design size 900 x 560, five host parameters, the page's files, the
    repeats' spacing, the engine factory. Each call builds a fresh record. */
zk::ShellDescription makeDescription();

} // namespace vell
