#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace render
{

/** Input and output of a render, reduced to one column per pixel of the picture while the audio
    streams through, so a plot of an hour-long file costs no more memory than one of a second. */
class Waveforms
{
public:
    /** One signal in one column: its range and its energy. */
    struct Trace
    {
        float low = 0, high = 0; ///< smallest and largest sample (both channels)
        double squares = 0;      ///< sum of the squared samples
        int count = 0;           ///< samples summed (per channel)
        void add(float x) noexcept;
        float rms() const noexcept;
    };

    struct Column
    {
        Trace in, out;
        float repeats = 0; ///< largest |repeats| (the output less the dry share)
    };

    Waveforms(int columns, juce::int64 totalSamples);

    /** n samples from position `at` on: the input (inChannels of them; none in the tail) and the
        stereo output. dryShare is the part of the input in the output (1 - mix); the rest of the
        output is the repeats. */
    void add(juce::int64 at, const float* const* in, int inChannels, const float* const* out, int n,
             float dryShare);

    const std::vector<Column>& columns() const { return cols; }

private:
    std::vector<Column> cols;
    juce::int64 total;
};

/** What the picture says in words. */
struct PlotText
{
    juce::String title;    ///< "drum-loop -> drum-loop-vell.wav"
    juce::String settings; ///< the parameters as the host shows them, tempo and rate
    double sampleRate = 48000;
    juce::int64 inputLength = 0, totalLength = 0; ///< samples
    double repeatSeconds = 0;                     ///< the note's length at the tempo (the repeats' spacing)
    float inputPeak = 0, outputPeak = 0;
    bool bypassed = false;
};

/** The picture's size in pixels. */
constexpr int plotWidth = 1600, plotHeight = 900;
/** Columns of waveform the picture draws (its plotting width). */
int plotColumns();

/** Input above output on a shared time axis in seconds, the repeats' envelope over the output,
    the settings as a caption. Drawn in software: no display is needed. */
juce::Image drawPlot(const Waveforms& waves, const PlotText& text);

} // namespace render
