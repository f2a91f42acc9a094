#pragma once

#include "ZkDescription.h"

#include <juce_core/juce_core.h>

namespace zk::lv2
{

/** Who the bundle says the plug-in is. Empty texts are left out of the bundle (an empty URI would
    resolve to the bundle's own file). */
struct BundleIdentity
{
    juce::String uri;      ///< the plug-in's URI
    juce::String uiUri;    ///< the editor's URI
    juce::String stateKey; ///< the state key's URI
    juce::String name;
    juce::String vendor;
    juce::String version; ///< "major.minor.micro"
    juce::String license; ///< a licence URI
    juce::String binary;  ///< the shared library's file name inside the bundle
};

/** The product's identity from the build's plug-in definitions (name, vendor, version, URI). */
BundleIdentity productIdentity(const juce::String& binaryFileName);

/** The LV2 unit of a setting's unit text ("units:pc", "units:hz" ...); empty when there is none. */
juce::String unitOf(const juce::String& unit);

/** manifest.ttl: the plug-in (with its class) and its editor, each pointing at its own file, and
    each factory preset, pointing at presets.ttl. */
juce::String manifestTtl(const BundleIdentity& identity, const std::vector<Preset>& presets = {});

/** A factory preset's URI: the plug-in's, then ":preset:" and the name in lower case, each run of
    other characters than letters and digits written as one "-" ("Dub Tape Echo" gives
    "...:preset:dub-tape-echo"). */
juce::String presetUri(const BundleIdentity& identity, const juce::String& name);

/** presets.ttl: one pset:Preset per factory preset (its name as the label), with a port value for
    each setting it names, by the port's symbol (the setting's id). Hosts (jalv, Ardour) list them
    and set the ports. */
juce::String presetsTtl(const ShellDescription& description, const BundleIdentity& identity);

/** dsp.ttl: the plug-in's ports (PortLayout), features and extensions. One control input per
    setting, with the setting's id as symbol, its label as name, its default, range and unit, and
    its kind: a choice is an integer enumeration with one scale point per option, a switch an
    integer toggle, a logarithmic number carries pprop:logarithmic. */
juce::String pluginTtl(const ShellDescription& description, const BundleIdentity& identity);

/** ui.ttl: the embedded X11 editor and what it needs from the host. */
juce::String uiTtl(const BundleIdentity& identity);

} // namespace zk::lv2
