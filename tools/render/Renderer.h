#pragma once

#include "Parameters.h"
#include "Plot.h"
#include "Progress.h"
#include "Source.h"

#include <optional>

namespace render
{

/** How every file of a run is rendered. */
struct RenderSettings
{
    juce::String preset;                   ///< a factory preset by name, set before the flags; empty: none
    std::vector<ParameterText> parameters; ///< the flags, in the order given
    double bpm = 120.0;                    ///< the play head's tempo
    std::optional<double> tailSeconds;     ///< none: the engine's own tail (see tailFor)
    bool floatOutput = false;              ///< 32-bit float WAV instead of 24-bit integer
    int blockSize = 512;                   ///< samples per processBlock call
};

/** What one render did, for the summary line and the picture. */
struct RenderResult
{
    juce::int64 inputLength = 0, tailLength = 0; ///< samples
    double sampleRate = 0;
    float inputPeak = 0, outputPeak = 0; ///< largest |sample|, full scale 1
    double seconds = 0;                  ///< wall-clock time taken, reading and writing included
    juce::String settings;               ///< describeParameters of the processor used
    double repeatSeconds = 0;            ///< the note's length at the tempo
    bool bypassed = false;
    float dryShare = 1;               ///< 1 - mix: the input's part in the output
    std::unique_ptr<Waveforms> waves; ///< the picture's columns, when asked for
};

/** Makes the edition's processor exactly as a plug-in wrapper does (its plug-in entry point). */
std::unique_ptr<juce::AudioProcessor> makeProcessor();

/** The tail rendered after the input when --tail is not given: the engine's own tail, which it
    works out at 120 BPM, stretched for slower tempos so that the repeats still ring out. */
double tailFor(juce::AudioProcessor& processor, double bpm);

/** The spacing of the repeats in seconds at the tempo, as the edition's description works it out
    from the parameters (0 when it has no such spacing). */
double noteSeconds(juce::AudioProcessor& processor, double bpm);

/** Plays the source through a fresh processor as a host plays a track: the source's layout (mono
    in, stereo out for a mono file), the source's rate, the settings, a play head that plays from
    the song's start at the tempo, then the tail in silence. Each block of output goes to the
    writer. False with `error` set when reading or writing
    fails. With `withWaveforms` the result also carries the columns of a picture. */
bool renderSource(Source& source, const RenderSettings& settings, juce::AudioFormatWriter& writer,
                  bool withWaveforms, Progress& progress, RenderResult& result, juce::String& error);

} // namespace render
