#pragma once

#include "Renderer.h"

namespace render
{

/** A parameter flag: named after the host parameter ("Note" gives --note). */
struct ParameterFlag
{
    juce::String flag, id;
    bool isSwitch = false;
};

/** The edition's parameters as flags, in the host's order. */
std::vector<ParameterFlag> parameterFlags(juce::AudioProcessor& processor);

/** The command line. */
struct Options
{
    juce::StringArray inputs; ///< files and folders, in the order given
    juce::String output;      ///< -o: a file (one input) or a folder
    juce::String plot;        ///< --plot: the PNG to draw
    bool force = false, quiet = false, help = false, version = false;
    bool bpmGiven = false;
    RenderSettings render;
};

/** Reads the arguments (without the program name). Fails with a message that names the flag. */
juce::Result parseOptions(const juce::StringArray& args, const std::vector<ParameterFlag>& flags,
                          Options& options);

/** The --help text, with the parameters' ranges and defaults as the host shows them. */
juce::String helpText(juce::AudioProcessor& processor);

/** Tempo limits of --bpm: at the slowest, the longest note still fits the delay lines. */
constexpr double minBpm = 20.0, maxBpm = 999.0;
/** The longest --tail, seconds. */
constexpr double maxTailSeconds = 3600.0;

} // namespace render
