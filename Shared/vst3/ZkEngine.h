#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

namespace zk
{

/** What the song is doing at the first sample of a block; the defaults are what a host that says
    nothing gets: 120 BPM, stopped, no position, 4/4. */
struct HostInfo
{
    double bpm = 120.0;
    bool hasBpm = false;
    bool playing = false;
    bool hasPosition = false;
    double ppq = 0.0; ///< position of the block's first sample, quarter notes
    int timeSigNumerator = 4;
    int timeSigDenominator = 4;
};

/** Keys of the meter record the frame writes, in the order it writes them; the engine's own keys
    follow. */
namespace meterKeys
{
inline constexpr const char* type = "type";
inline constexpr const char* inPk = "inPk";
inline constexpr const char* outPk = "outPk";
inline constexpr const char* latency = "latency";
inline constexpr const char* load = "load";
inline constexpr const char* overruns = "overruns";
inline constexpr const char* sr = "sr";
inline constexpr const char* live = "live";
inline constexpr const char* span = "span";
} // namespace meterKeys

/** The sound engine as the shell sees it.

    "settings" is always a settings array of the engine's own list length: one float per setting,
    in list order, in the setting's units (choice as index, switch as 0/1).

    Order of calls the shell guarantees: prepare, computeLatency, latency, then process; per block
    handleMidi (only when the description asks for MIDI), setSidechain, process. prepare may come
    again whenever audio is stopped.
*/
class Engine
{
public:
    virtual ~Engine() = default;

    /** Host thread, audio stopped. May allocate. */
    virtual void prepare(double sampleRate, int maximumBlockSize, int numChannels) = 0;
    /** Audio thread. One or two channels, processed in place. Never allocates, locks or waits. */
    virtual void process(juce::AudioBuffer<float>& buffer, const float* settings, const HostInfo& host) = 0;
    /** Host thread: how long the effect keeps sounding after its input stops, for these settings. */
    virtual double tailSeconds(const float* settings) = 0;
    /** Any thread: the latency last worked out, in samples. */
    virtual int latency() = 0;
    /** Host thread, audio stopped: works the latency out for these settings and reports it. */
    virtual int computeLatency(const float* settings) = 0;
    /** Message thread, every 50 ms once prepared. */
    virtual void update(const float* settings) = 0;
    /** Message thread, while audio may run: the meter record. Reading it resets peaks and counters. */
    virtual void fillReport(juce::DynamicObject& report) = 0;
    /** Audio thread, just before process: the side-chain channels of the coming block, or null. */
    virtual void setSidechain(const float* left, const float* right) = 0;
    /** Message thread: a "msg" from the page. */
    virtual void handleMessage(const juce::var& message) = 0;
    /** Host thread: the engine's own saved text. */
    virtual juce::String saveState() = 0;
    /** Audio thread: the block's MIDI, before the audio (only for descriptions that ask for it). */
    virtual void handleMidi(juce::MidiBuffer& midi, int numSamples, const float* settings,
                            const HostInfo& host) = 0;
    /** Host thread: the text saved by saveState. */
    virtual void loadState(const juce::String& text) = 0;
    /** Audio thread, right after process(): true when the engine vouches that every sample it
        wrote in that call is finite, with the largest magnitude and the sum of the squares of
        those samples (all channels written), so that the shell need not clean and measure the
        block again; false (the default) when it does not, and the shell does. */
    virtual bool measuredOutput(float& peak, double& sumSquares) noexcept
    {
        (void)peak;
        (void)sumSquares;
        return false;
    }
};

} // namespace zk
