#pragma once

#include "ZkDescription.h"
#include "ZkSettingsMap.h"

namespace vell
{

/** The Vell map: the delay's defaults with sync on, Tape and Stereo, and the five routes
    Note, Feedback, Tone, Mix and Bypass. */
zk::SettingsMap makeSettingsMap();

/** The edition's description: design size 900 x 560, five host parameters, the page's files, the engine factory.
    Each call builds a fresh record. */
zk::ShellDescription makeDescription();

} // namespace vell
