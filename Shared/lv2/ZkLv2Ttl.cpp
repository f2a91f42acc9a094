/*
 * Builds the Turtle texts that describe the LV2 bundle to hosts: the manifest, the plug-in with
 * its ports, the presets and the editor. Each function returns a string and leaves writing it to
 * the caller. Port indices come from PortLayout, which Instance also uses to tell ports apart, so
 * the description and the running plug-in agree. The manifest names each preset and the preset
 * text fills it in; both take the address from presetUri(), which is what joins them.
 */
#include "ZkLv2Ttl.h"

#include "ZkLv2Ports.h"
#include "ZkParameters.h"

#include <charconv>

namespace zk::lv2
{

namespace
{

// Turtle needs a prefix declared before its use, so each text starts with this block. A new
// vocabulary used below needs its line here.
const char* const prefixes = "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
                             "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
                             "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
                             "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
                             "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                             "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
                             "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
                             "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                             "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                             "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                             "@prefix time:  <http://lv2plug.in/ns/ext/time#> .\n"
                             "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
                             "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                             "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n\n";

/** Written before the common prefixes in the files that name presets. */
const juce::String presetPrefix = "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n";

/** A Turtle string literal. */
juce::String quoted(const juce::String& text)
{
    // Backslashes are doubled first; done later, the ones added before quotes and in \n would be
    // doubled too. The text a"b becomes "a\"b".
    return "\"" + text.replace("\\", "\\\\").replace("\"", "\\\"").replace("\n", "\\n") + "\"";
}

/** A Turtle IRI for a file next to this one (spaces and other reserved characters escaped). */
juce::String relativeIri(const juce::String& fileName)
{
    // My Delay.so becomes <My%20Delay.so>, as an IRI may not contain a space.
    return "<" + juce::URL::addEscapeChars(fileName, false) + ">";
}

/** The shortest text that reads back as the same float, always with a decimal point (Turtle
    reads "7000" as an integer and "7000.0" as a decimal). */
juce::String decimal(float value)
{
    char text[32];
    // std::to_chars ignores the locale, so the decimal sign is a point everywhere. It writes no
    // terminating zero, which is why the length is passed on.
    const auto end = std::to_chars(text, text + sizeof(text), value).ptr;
    juce::String result(text, (size_t)(end - text));
    // 7000 gets its .0 and 0.5 stays as it is. A text with an exponent, such as 1e+10, is already
    // a Turtle number and must not get a suffix.
    if (!result.containsAnyOf(".eEn")) result << ".0";
    return result;
}

bool isLogarithmic(const SettingSpec& spec)
{
    const int scale = resolvedScale(spec);
    // A time scale counts as logarithmic only when its minimum is above 0, since a logarithmic
    // range cannot start at zero.
    return scale == SettingSpec::logarithmic || (scale == SettingSpec::time && spec.min > 0.0f);
}

juce::String controlPort(const SettingSpec& spec, uint32_t index)
{
    // The last line carries no semicolon, because nothing may follow it. Each branch below that
    // adds a property first ends the line before it with " ;", so the list closes properly
    // whichever branch runs.
    juce::StringArray lines{
        "a lv2:InputPort , lv2:ControlPort ;",     "lv2:index " + juce::String(index) + " ;",
        "lv2:symbol " + quoted(spec.id) + " ;",    "lv2:name " + quoted(repairText(spec.label)) + " ;",
        "lv2:default " + decimal(spec.def) + " ;", "lv2:minimum " + decimal(spec.min) + " ;",
        "lv2:maximum " + decimal(spec.max)};
    if (spec.type == SettingSpec::choice)
    {
        lines.getReference(lines.size() - 1) << " ;";
        lines.add("lv2:portProperty lv2:integer , lv2:enumeration ;");
        juce::StringArray points;
        // An option's port value is its place in the list: three options give 0.0, 1.0 and 2.0.
        // Reordering the options would change the meaning of values that hosts have stored.
        for (int i = 0; i < spec.options.size(); ++i)
            points.add("[ rdfs:label " + quoted(repairText(spec.options[i])) + " ; rdf:value " +
                       decimal((float)i) + " ]");
        lines.add("lv2:scalePoint " + points.joinIntoString(" ,\n\t\t\t"));
    }
    else if (spec.type == SettingSpec::toggle)
    {
        lines.getReference(lines.size() - 1) << " ;";
        // Marked as integer and toggled, which fits the plug-in's reading of the port as either 0
        // or 1.
        lines.add("lv2:portProperty lv2:integer , lv2:toggled");
    }
    else
    {
        // A setting without a unit gets no units line at all.
        if (const auto unit = unitOf(spec.unit); unit.isNotEmpty())
        {
            lines.getReference(lines.size() - 1) << " ;";
            lines.add("units:unit " + unit);
        }
        if (isLogarithmic(spec))
        {
            lines.getReference(lines.size() - 1) << " ;";
            lines.add("lv2:portProperty pprop:logarithmic");
        }
    }
    return "[\n\t\t" + lines.joinIntoString("\n\t\t") + "\n\t]";
}

// Describes a port that is not a setting. The extra lines come without separators, which are added
// here in the same way as in controlPort().
juce::String simplePort(const juce::String& kinds, uint32_t index, const juce::String& symbol,
                        const juce::String& name, const juce::StringArray& extra = {})
{
    juce::StringArray lines{"a " + kinds + " ;", "lv2:index " + juce::String(index) + " ;",
                            "lv2:symbol " + quoted(symbol) + " ;", "lv2:name " + quoted(name)};
    for (const auto& line : extra)
    {
        lines.getReference(lines.size() - 1) << " ;";
        lines.add(line);
    }
    return "[\n\t\t" + lines.joinIntoString("\n\t\t") + "\n\t]";
}

} // namespace

BundleIdentity productIdentity(const juce::String& binaryFileName)
{
    // All but the binary's name and the licence comes from the build's macros, so the URIs here
    // are the ones the compiled plug-in answers to.
    BundleIdentity identity;
    identity.uri = uris::plugin;
    identity.uiUri = uris::ui;
    identity.stateKey = uris::state;
    identity.name = JucePlugin_Name;
    identity.vendor = JucePlugin_Manufacturer;
    identity.version = JucePlugin_VersionString;
    identity.license = "https://spdx.org/licenses/AGPL-3.0-or-later";
    identity.binary = binaryFileName;
    return identity;
}

juce::String unitOf(const juce::String& unit)
{
    // Matching ignores case and outer spaces, so " Hz" and "hz" both give units:hz.
    const auto u = unit.trim().toLowerCase();
    if (u == "%") return "units:pc";
    if (u == "hz") return "units:hz";
    if (u == "khz") return "units:khz";
    if (u == "ms") return "units:ms";
    if (u == "s" || u == "sec") return "units:s";
    if (u == "db") return "units:db";
    if (u.isEmpty()) return {};
    // Any other unit is described in place, in its original spelling: "st" gets the label and
    // symbol st and is rendered as "%f st".
    return "[ a units:Unit ; rdfs:label " + quoted(unit.trim()) + " ; units:symbol " + quoted(unit.trim()) +
           " ; units:render " + quoted("%f " + unit.trim()) + " ]";
}

juce::String manifestTtl(const BundleIdentity& identity, const std::vector<Preset>& presets)
{
    // The preset prefix is declared only when there are presets to use it.
    juce::String t = presets.empty() ? juce::String(prefixes) : presetPrefix + prefixes;
    // The manifest stays short because hosts read it while scanning; the details are in the files
    // named by rdfs:seeAlso. Plug-in and editor name the same binary.
    t << "<" << identity.uri << ">\n"
      << "\ta lv2:Plugin , lv2:DelayPlugin ;\n"
      << "\tlv2:binary " << relativeIri(identity.binary) << " ;\n"
      << "\trdfs:seeAlso <dsp.ttl> .\n\n"
      << "<" << identity.uiUri << ">\n"
      << "\ta ui:X11UI ;\n"
      << "\tlv2:binary " << relativeIri(identity.binary) << " ;\n"
      << "\trdfs:seeAlso <ui.ttl> .\n";
    // Only announces each preset; its values are in presets.ttl under the same URI.
    for (const auto& preset : presets)
        t << "\n<" << presetUri(identity, preset.name) << ">\n"
          << "\ta pset:Preset ;\n"
          << "\tlv2:appliesTo <" << identity.uri << "> ;\n"
          << "\trdfs:seeAlso <presets.ttl> .\n";
    return t;
}

juce::String presetUri(const BundleIdentity& identity, const juce::String& name)
{
    // Turns the name into lower-case words joined by dashes: "Dub Delay (2)" ends as dub-delay-2.
    // Names that differ only in case or punctuation give the same URI, so presets must differ in
    // their letters or digits. Renaming a preset changes its URI.
    juce::String slug;
    bool gap = false;
    for (const auto c : name.toLowerCase())
    {
        // isLetterOrDigit also accepts letters beyond ASCII; the second test keeps them out of the
        // URI, where they count as a gap.
        if (juce::CharacterFunctions::isLetterOrDigit(c) && c < 128)
        {
            // The dash is written only when another character follows, so a run of symbols gives
            // one dash and none stands at the start or end.
            if (gap && slug.isNotEmpty()) slug << "-";
            slug << juce::String::charToString(c);
            gap = false;
        }
        else
        {
            gap = true;
        }
    }
    return identity.uri + ":preset:" + slug;
}

juce::String presetsTtl(const ShellDescription& description, const BundleIdentity& identity)
{
    juce::String t = presetPrefix + prefixes;
    for (const auto& preset : description.presets)
    {
        juce::StringArray ports;
        // A value whose id matches no setting is left out, as no port would have that symbol. The
        // symbol is the setting's id, the same as in controlPort().
        for (const auto& [id, value] : preset.values)
            if (settingIndexOf(description.settings, id) >= 0)
                ports.add("[ lv2:symbol " + quoted(id) + " ; pset:value " + decimal(value) + " ]");
        t << "<" << presetUri(identity, preset.name) << ">\n"
          << "\ta pset:Preset ;\n"
          << "\tlv2:appliesTo <" << identity.uri << "> ;\n"
          << "\trdfs:label " << quoted(preset.name) << " ;\n"
          << "\tlv2:port " << ports.joinIntoString(" ,\n\t\t") << " .\n\n";
    }
    return t;
}

juce::String pluginTtl(const ShellDescription& description, const BundleIdentity& identity)
{
    const PortLayout layout((uint32_t)description.settings.size());
    juce::StringArray ports;
    // The position in the list is the port index, as Instance::connect() expects, so the order of
    // the settings must match the running plug-in's.
    for (size_t i = 0; i < description.settings.size(); ++i)
        ports.add(controlPort(description.settings[i], (uint32_t)i));
    const char* const sides[] = {"L", "R"};
    const char* const symbols[] = {"l", "r"};
    for (uint32_t c = 0; c < 2; ++c)
        ports.add(simplePort("lv2:AudioPort , lv2:InputPort", layout.audioIn(c),
                             juce::String("in_") + symbols[c], juce::String("Input ") + sides[c]));
    for (uint32_t c = 0; c < 2; ++c)
        ports.add(simplePort("lv2:AudioPort , lv2:OutputPort", layout.audioOut(c),
                             juce::String("out_") + symbols[c], juce::String("Output ") + sides[c]));
    // The connection is optional: Transport::read() accepts a null sequence.
    ports.add(simplePort("lv2:InputPort , atom:AtomPort", layout.transport(), "transport", "Transport",
                         {"atom:bufferType atom:Sequence", "atom:supports time:Position",
                          "lv2:designation lv2:control", "lv2:portProperty lv2:connectionOptional"}));
    // Instance::run() writes this port on every call when it is connected, and the unit is frames,
    // that is samples.
    ports.add(simplePort("lv2:OutputPort , lv2:ControlPort", layout.latency(), "latency", "Latency",
                         {"lv2:designation lv2:latency", "lv2:minimum 0", "lv2:maximum 192000",
                          "units:unit units:frame",
                          "lv2:portProperty lv2:reportsLatency , lv2:integer , pprop:notOnGUI , "
                          "lv2:connectionOptional"}));
    // the host's bypass switch; it bypasses beside the plug-in's own setting and never moves it.
    // Not marked notOnGUI: hosts that list it among the automatable controls (Ardour) then call it
    // by its name instead of "hidden"
    ports.add(simplePort("lv2:InputPort , lv2:ControlPort", layout.enabled(), "enabled", "Enabled",
                         {"lv2:designation lv2:enabled", "lv2:default 1", "lv2:minimum 0", "lv2:maximum 1",
                          "lv2:portProperty lv2:integer , lv2:toggled , lv2:connectionOptional"}));

    // "1.4.2" gives minor 4 and micro 2. LV2 has no field for the first number, so it is not
    // written. A missing part reads as an empty string and becomes 0.
    const auto version = juce::StringArray::fromTokens(identity.version, ".", "");
    juce::String t = prefixes;
    t << "<" << identity.uri << ">\n"
      << "\ta lv2:Plugin , lv2:DelayPlugin ;\n"
      << "\tdoap:name " << quoted(identity.name) << " ;\n";
    // Vendor and licence are left out when empty, so no empty name or IRI gets into the text.
    if (identity.vendor.isNotEmpty())
        t << "\tdoap:maintainer [ foaf:name " << quoted(identity.vendor) << " ] ;\n";
    if (identity.license.isNotEmpty()) t << "\tdoap:license <" << identity.license << "> ;\n";
    t << "\tlv2:minorVersion " << version[1].getIntValue() << " ;\n"
      << "\tlv2:microVersion " << version[2].getIntValue() << " ;\n"
      << "\tlv2:optionalFeature lv2:hardRTCapable , urid:map , opts:options , bufsz:boundedBlockLength ;\n"
      << "\topts:supportedOption bufsz:maxBlockLength ;\n"
      << "\tlv2:extensionData state:interface ;\n"
      << "\tui:ui <" << identity.uiUri << "> ;\n"
      << "\tlv2:port " << ports.joinIntoString(" , ") << " .\n";
    return t;
}

juce::String uiTtl(const BundleIdentity& identity)
{
    juce::String t = prefixes;
    // Instance access is required because it hands the editor the plug-in's own instance, which
    // only works within one process. Its URI is written in full since no prefix is declared for
    // it.
    t << "<" << identity.uiUri << ">\n"
      << "\tlv2:requiredFeature ui:idleInterface , ui:parent , <http://lv2plug.in/ns/ext/instance-access> ;\n"
      << "\tlv2:optionalFeature ui:resize , ui:touch , urid:map , opts:options ;\n"
      << "\topts:supportedOption ui:scaleFactor ;\n"
      << "\tlv2:extensionData ui:idleInterface , ui:resize .\n";
    return t;
}

} // namespace zk::lv2
