#pragma once

#include "ZkLv2MessageThread.h"
#include "ZkLv2Ports.h"
#include "ZkShellProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace zk::lv2
{

/** The host's transport as the LV2 host reports it (time:Position objects on the transport port),
    handed to the processor as its play head. Audio thread only. */
class Transport final : public juce::AudioPlayHead, public HostInfoSource
{
public:
    void setMap(const LV2_URID_Map* map);
    /** Reads every time:Position in the sequence; the last one wins, moved back to the block's
        first sample. */
    void read(const LV2_Atom_Sequence* sequence, double sampleRate) noexcept;
    /** Moves the song position on by a stretch of samples at the current tempo and speed. */
    void advance(uint32_t samples, double sampleRate) noexcept;
    juce::Optional<PositionInfo> getPosition() const override;
    /** What getPosition() gives, as the processor reads it (ShellProcessor::hostInfoFrom). */
    HostInfo hostInfo() const noexcept override;

private:
    void readPosition(const LV2_Atom_Object* position, int64_t offset, double sampleRate) noexcept;
    /** The song record with the processor's validity rules, made again whenever a value moves. */
    void remake() noexcept;

    struct Ids
    {
        LV2_URID object = 0, blank = 0, position = 0, floatType = 0, doubleType = 0, intType = 0,
                 longType = 0, bpm = 0, speed = 0, beat = 0, bar = 0, barBeat = 0, beatsPerBar = 0,
                 beatUnit = 0;
    } id;
    bool known = false; ///< the host has sent a position
    double bpm = 120.0, speed = 0.0, ppq = 0.0;
    bool hasBpm = false, hasPpq = false;
    int numerator = 4, denominator = 4;
    HostInfo info; ///< what hostInfo() gives: the defaults until the host sends a position
};

/** One LV2 instance of the shell processor.

    The host owns the parameter values: they arrive on the control ports, and every block hands
    them, clamped to their ranges, straight to the processor's settings array (the processor reads
    them instead of its parameters). The processor's parameters, which its editor shows and its
    saved block carries, follow the ports on the host's other threads: run() marks the settings
    whose port changed, and syncFromPorts() (state save, the editor's idle calls) copies them into
    the parameters. The editor's own changes go the other way, from the parameters to the host
    (ZkLv2Ui). run() never allocates, locks or waits.

    The host's on/off switch (the lv2:enabled port) and the plug-in's own bypass setting never
    fight: the engine is bypassed while either says so, and neither moves the other (the
    setting, its parameter and the editor keep what the user chose).
*/
class Instance
{
public:
    Instance(double sampleRate, const LV2_Feature* const* features);
    ~Instance();
    /** False when the plug-in entry point made no shell processor. */
    bool valid() const noexcept;

    void connect(uint32_t port, void* data) noexcept;
    void activate();
    void run(uint32_t samples) noexcept;
    void deactivate();

    LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle);
    LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

    /** Not on the audio thread: copies the settings whose port changed into the parameters.
        Returns true when any changed. */
    bool syncFromPorts();
    /** Not on the audio thread: while a setting is held (the editor drags it), syncFromPorts
        leaves its parameter alone. The host takes the editor's writes some blocks late, so during
        a drag the port still shows older values than the one the page has set; once released, the
        parameter follows the port again. */
    void holdFromPorts(size_t setting, bool hold) noexcept { held[setting].store(hold); }
    /** The value a setting has on its port, as the last block saw it (clamped, in its units). */
    float portValue(size_t setting) const noexcept
    {
        return published[setting].load(std::memory_order_relaxed);
    }

    ShellProcessor& processor() noexcept { return *shell; }
    const std::vector<SettingSpec>& settings() const noexcept { return shell->description.settings; }
    juce::RangedAudioParameter* parameter(size_t setting) const noexcept { return parameters[setting]; }

private:
    float portSetting(size_t setting) const noexcept;

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::SharedResourcePointer<MessageThread> messageThread;
    std::unique_ptr<ShellProcessor> shell;
    const double sampleRate;
    int maxBlock = 4096;
    const LV2_URID_Map* map = nullptr;
    LV2_URID chunkType = 0, stringType = 0, stateKey = 0;
    PortLayout layout;
    std::vector<juce::RangedAudioParameter*> parameters;

    // ports
    std::vector<const float*> controls;
    const float* audioIn[2] = {nullptr, nullptr};
    float* audioOut[2] = {nullptr, nullptr};
    const LV2_Atom_Sequence* transportPort = nullptr;
    float* latencyPort = nullptr;
    const float* enabledPort = nullptr;
    int bypassSetting = -1; ///< the setting the host's lv2:enabled switch also turns on

    // audio thread
    std::vector<float> settingValues;  ///< what the processor reads, one per setting
    std::vector<float> lastSeen;       ///< the port values of the last block (NaN: none yet)
    std::vector<uint32_t> lastRaw;     ///< the bits of each port's value as the last block read it
    std::vector<float> defaults;       ///< each setting's default, read while its port is not connected
    std::vector<const float*> sources; ///< each setting's port, or its default
    float bypassPortValue = 0.0f;      ///< the bypass setting as its port gives it
    juce::AudioBuffer<float> work;     ///< two channels of maxBlock samples
    juce::MidiBuffer noMidi;
    Transport transport;

    // between run() and the other threads
    std::unique_ptr<std::atomic<float>[]> published; ///< the last port value of each setting
    std::unique_ptr<std::atomic<bool>[]> changed;    ///< its parameter has not caught up yet
    std::unique_ptr<std::atomic<bool>[]> held;       ///< the editor drags it: the port waits
    std::atomic<bool> reread{false};                 ///< after a restore: publish every port again
    std::mutex syncLock;                             ///< one syncFromPorts at a time (never audio)
};

} // namespace zk::lv2
