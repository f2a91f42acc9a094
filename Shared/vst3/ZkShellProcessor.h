#pragma once

#include "ZkDescription.h"
#include "ZkDryWetMixer.h"
#include "ZkParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>

namespace zk
{

/** A song record that a wrapper keeps itself (the LV2 transport), read once per block instead of
    asking the play head for a whole position. Audio thread; no allocation. */
class HostInfoSource
{
public:
    virtual ~HostInfoSource() = default;
    /** The block's song record, with the validity rules of ShellProcessor::hostInfoOf applied. */
    virtual HostInfo hostInfo() const noexcept = 0;
};

/** The audio processor of every deliverable; it knows nothing about the effect it hosts.

    From a ShellDescription it builds the buses, one host parameter per setting and the engine.
    Per block (audio thread): parameters -> settings array, play head -> HostInfo, a
    latency-aligned dry copy of the input, one engine call, then sanitising, the shell's own
    bypass crossfade (only for engines that do not bypass themselves) and the output's peak and
    RMS, published as atomics for the editor.
*/
class ShellProcessor : public juce::AudioProcessor, private juce::Timer
{
public:
    /** Message thread. Allocates. */
    explicit ShellProcessor(const ShellDescription& edition);
    ~ShellProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    /** Audio thread. Allocates only when the host sends more samples than it announced. */
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    /** The description's factory presets, or one program when it has none. */
    int getNumPrograms() override;
    int getCurrentProgram() override;
    /** Host's thread (the message thread). Allocates. Sets every setting the preset names through
        its host parameter, each inside a gesture, as if the user had set it; anything but a preset's
        index changes nothing. */
    void setCurrentProgram(int index) override;
    /** A preset's name. Without presets the one program has a name too: VST3 hosts list it in the
        wrapper's "Factory Presets" program list, and Steinberg's validator fails a program without
        one. */
    const juce::String getProgramName(int index) override;
    void changeProgramName(int, const juce::String&) override {}
    /** Message thread. For a choice made in the plug-in itself (the page, the standalone program's
        menu): sets the program and tells the host that the program changed. */
    void choosePreset(int index);
    /** Host thread. Allocates. The parameters, the page's stored text, the window scale and the
        engine's state text as one block: JUCE's binary XML (magic 0x21324356, length, single-line
        UTF-8 text, a 0 byte) around the "ZKPLUGIN" tree. Never changes the live tree. */
    void getStateInformation(juce::MemoryBlock& destData) override;
    /** Host thread, audio may be running. Allocates. Anything that is not such a block with a
        "ZKPLUGIN" root changes nothing; a restored block raises stateSerial by one. */
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    /** Any thread: the position of the setting with exactly this id, -1 when none. */
    int settingIndexOf(const juce::String& id) const;
    /** Any thread: the current raw value of every parameter, in list order (one float each). */
    void snapshotSettings(float* destination) const;
    /** The most characters of page text a project keeps. */
    static constexpr int uiTextLimit = 8000;

    /** For wrappers whose host owns the values (LV2 control ports): while set, the audio thread
        takes the settings array from these values (one float per setting, in list order, in the
        settings' own units, already clamped) instead of from the parameters. nullptr goes back to
        the parameters. Call while audio is stopped; the array must outlive its use. */
    void setSettingsSource(const float* values) noexcept { settingsSource = values; }

    /** For wrappers that keep the song record themselves: while set, every block takes its
        HostInfo from this source instead of the play head. nullptr goes back to the play head.
        Call while audio is stopped; the source must outlive its use. */
    void setHostInfoSource(const HostInfoSource* source) noexcept { hostInfoSource = source; }

    /** For wrappers that drive the processor's housekeeping themselves (the LV2 entry, which
        writes the engine's latency to its port every block and runs housekeeping from its
        editor's idle calls): stops the 50 ms timer, so that an instance without an editor wakes
        no thread. Message or host thread. */
    void stopHousekeepingTimer() { stopTimer(); }
    /** Message thread: what the 50 ms timer does once prepareToPlay has run: the engine's update
        with the parameters' values, then the host told the latency when the engine's changed.
        Allocates. */
    void housekeeping();

    /** Message thread: keeps the first uiTextLimit characters of the page's stored text. */
    void setUiText(const juce::String& text);
    /** Message thread: the page's stored text. */
    juce::String getUiText() const;

    /** The song record as the play head gives it, with the validity rules applied. */
    static HostInfo hostInfoFrom(juce::AudioPlayHead* playHead);
    /** The validity rules: a tempo above 1 and finite, a finite position, a metre of 1 to 64 beats
        over 1, 2, 4, 8, 16 or 32; anything else keeps the HostInfo default. */
    static HostInfo hostInfoOf(bool hasBpm, double bpm, bool playing, bool hasPpq, double ppq, bool hasMetre,
                               int numerator, int denominator) noexcept
    {
        HostInfo info;
        if (hasBpm && std::isfinite(bpm) && bpm > 1.0)
        {
            info.bpm = bpm;
            info.hasBpm = true;
        }
        info.playing = playing;
        if (hasPpq && std::isfinite(ppq))
        {
            info.ppq = ppq;
            info.hasPosition = true;
        }
        const int den = denominator;
        const bool denominatorOk = den == 1 || den == 2 || den == 4 || den == 8 || den == 16 || den == 32;
        if (hasMetre && numerator >= 1 && numerator <= 64 && denominatorOk)
        {
            info.timeSigNumerator = numerator;
            info.timeSigDenominator = den;
        }
        return info;
    }

    const ShellDescription description;
    juce::AudioProcessorValueTreeState parameterTree;
    std::unique_ptr<Engine> engine;

    // published for the editor (audio thread writes, message thread reads)
    std::atomic<float> peak{0.0f}; ///< largest |output| since the editor last took it (exchange with 0)
    std::atomic<float> rms{0.0f};  ///< RMS of the last block's output
    std::atomic<float> hostBpm{120.0f};
    std::atomic<bool> hostPlaying{false};
    std::atomic<bool> hostHasPosition{false};
    std::atomic<double> hostPpq{0.0};
    std::atomic<int> stateSerial{0};   ///< raised by one with every restored state
    std::atomic<double> winScale{0.0}; ///< editor width / design width; 0 = not sized yet

private:
    static BusesProperties makeBuses(const ShellDescription& description);
    /** Message thread, whenever the buses change (and at construction): the channel counts every
        block needs, kept so that the audio thread reads them in one load. */
    void processorLayoutsChanged() override;
    void timerCallback() override;
    void readSettings() noexcept;
    bool shellBypassed() const noexcept;
    HostInfo readHostInfo() noexcept;
    void runMidi(juce::MidiBuffer& midi, int numSamples);
    /** Before a loaded tree becomes the live state: parameter values made finite and in range. */
    void repairLoadedValues(juce::ValueTree& state) const;

    /** The buses' channel counts as the last layout change left them (every bus this processor
        accepts has one or two channels, so a byte holds each). */
    struct alignas(8) Layout
    {
        uint8_t mainOuts = 0, mainIns = 0;   ///< channels of the main output and input buses
        uint8_t sideChannels = 0;            ///< channels of the second input bus, 0 without one
        uint8_t sideFirst = 0;               ///< its first channel in the block's buffer
        uint8_t totalIns = 0, totalOuts = 0; ///< channels of all input and all output buses
        uint8_t unused[2] = {};              ///< to eight bytes: one lock-free load
    };
    std::atomic<Layout> layout{Layout{}};
    static_assert(std::atomic<Layout>::is_always_lock_free);

    std::vector<std::atomic<float>*> paramValues;
    std::vector<float> settingsArray;
    const float* settingsSource = nullptr;
    const HostInfoSource* hostInfoSource = nullptr;
    juce::AudioParameterBool* bypassParameter = nullptr;
    int bypassIndex = -1;
    juce::CriticalSection uiLock;
    juce::String uiText;
    juce::AudioBuffer<float> sideBuffer;
    DryWetMixer<float> dryPath; ///< the input, aligned with the engine's output, for the crossfade
    float bypassFade = 0.0f;
    float bypassStep = 0.001f;
    bool prepared = false;
    std::atomic<int> currentPreset{0};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ShellProcessor)
};

} // namespace zk
