#pragma once

#include "ZkEngine.h"
#include "ZkBlockOps.h"
#include "ZkDryWetMixer.h"
#include "ZkSettings.h"

#include <atomic>
#include <vector>

namespace zk::fx
{

/** The frame every sound engine is built on.

    It implements zk::Engine once and leaves the engine only the sound (the hooks below). Signal
    path of one chunk of at most 128 samples:

        clean input (NaN -> 0, |x| < 1e-20 -> 0, clamp +-64)
        -> latency gate (fade down 10 ms, switch, stay down for the new latency, fade up 10 ms)
        -> dry path (the untouched input delayed by `lat`: DryWetMixer)
        -> run() (the engine replaces L/R with its output)
        -> mix, output gain and bypass, glided with a 20 ms time constant, mixed by the dry path
        -> output check (|y| >= 1e9 or NaN -> silence and reset) -> peaks

    The engine may read `fs`, `settings`, `host`, `dryL`/`dryR`, `sideL`/`sideR`, `hasSide` and
    `lat`; the frame's other members are its own.
*/
class Processor : public Engine
{
public:
    static constexpr int DLEN = 131072;   ///< dry ring length, samples
    static constexpr double LIMIT = 64.0; ///< input clamp, full scale = 1
    static constexpr double tiny = 1e-20; ///< smaller input magnitudes become 0
    static constexpr int maxLatencyInSamples = DLEN - 4096;
    static constexpr int chunkSize = 128; ///< largest run() call, samples
    static constexpr double gateFadeSeconds = 0.010;
    static constexpr double glideSeconds = 0.02; ///< mix, gain and bypass time constant
    static constexpr double snap = 1e-5;
    static constexpr double outputBound = 1e9;
    static constexpr double loadWindowSeconds = 1.0;
    static constexpr int loadSampleSpan = 64; ///< shorter blocks are timed one per this many samples
    /** `tiny` as a float bound: a float's magnitude reaches it exactly when it reaches `tiny`. */
    static inline const float tinyInFloat = blockops::tinyFloat(tiny);

    /** Built for one settings list: its length and the positions of `mix` (percent), `out` (dB)
        and `bypass` (switch); an index of -1 means the list has none (mix 100 %, 0 dB, never
        bypassed). */
    Processor(int settingsCount, int mixIndex, int outIndex, int bypassIndex);
    /** Finds `mix`, `out` and `bypass` in the list by id. */
    explicit Processor(const std::vector<SettingSpec>& list);
    ~Processor() override;

    /** Cleans one input sample: NaN -> 0, |x| < 1e-20 -> 0, otherwise clamped to +-64. */
    static double clean(float x) noexcept;

    // zk::Engine ------------------------------------------------------------------------------
    /** Host thread, audio stopped. Allocates the dry path; calls start() then reset(). */
    void prepare(double sampleRate, int maximumBlockSize, int numChannels) override;
    /** Audio thread. No allocation, no locks. */
    void process(juce::AudioBuffer<float>& buffer, const float* settings, const HostInfo& host) override;
    double tailSeconds(const float* settings) override;
    int latency() override;
    int computeLatency(const float* settings) override;
    void update(const float* settings) override;
    /** Message thread, while audio may run: frame keys, then report(). */
    void fillReport(juce::DynamicObject& report) override;
    void setSidechain(const float* left, const float* right) override;
    void handleMessage(const juce::var& message) override;
    juce::String saveState() override;
    void handleMidi(juce::MidiBuffer& midi, int numSamples, const float* settings,
                    const HostInfo& host) override;
    void loadState(const juce::String& text) override;
    /** Audio thread, after process(): true when every chunk of the block went out through the
        steady output pass (which writes only samples in range, and measures them as it writes)
        and the engine does not change the output in afterOutput(). */
    bool measuredOutput(float& peak, double& sumSquares) noexcept override;

    // hooks for the engine ---------------------------------------------------------------------
    /** From prepare(), before reset(): build state for `fs`. May allocate. */
    virtual void start() {}
    /** prepare(), a latency change, a fault: clear all sound state. Audio thread; no allocation. */
    virtual void reset() {}
    /** Every chunk and in computeLatency(): the latency for the current settings, samples. */
    virtual int latencyFor() { return 0; }
    /** When the settings array differs from the previous block's (and on the first block). */
    virtual void changed() {}
    /** Every chunk: replace the n <= 128 samples of both arrays with the engine's output. */
    virtual void run(double* left, double* right, int n) = 0;
    /** End of fillReport(): add the engine's own keys. Message thread. */
    virtual void report(juce::DynamicObject&) {}
    /** Every chunk, after the output is written (right == left for a one-channel buffer). */
    virtual void afterOutput(float* /*left*/, float* /*right*/, int /*n*/) {}
    /** handleMessage() with type "set". */
    virtual void onSet(const juce::String& /*key*/, const juce::var& /*value*/) {}
    /** handleMessage() with any other type. */
    virtual void message(const juce::var&) {}

protected:
    // what the engine may read ------------------------------------------------------------------
    double fs = 48000.0;             ///< sample rate, Hz
    const float* settings = nullptr; ///< the current block's settings array
    HostInfo host;                   ///< the block's song record; ppq moved on per chunk
    const double* dryL = nullptr;    ///< untouched input, delayed by lat (from prepare())
    const double* dryR = nullptr;
    double sideL[chunkSize] = {}, sideR[chunkSize] = {}; ///< cleaned side-chain, not delayed
    bool hasSide = false;
    int lat = 0; ///< latency applied to the dry path, samples
    /** An engine whose afterOutput() changes the output sets this in its constructor: the frame
        then leaves the shell to clean and measure the block (measuredOutput() is false). */
    bool afterOutputWrites = false;
    /** True when `settings` is the frame's own array and its values are bit for bit those it held
        when settingsRevision() returned `revision`: an engine that compared them then need not
        compare them again. Audio thread. */
    bool settingsSameSince(int revision) const noexcept
    {
        return revision == settingsRevisionNow && settings == settingsNow.data();
    }
    /** A count that moves on whenever the frame's own settings array may have been written. */
    int settingsRevision() const noexcept { return settingsRevisionNow; }
    /** Any thread; no allocation. Raises a held peak (a meter's) to `value` with a plain load and
        store: a reader's exchange in between can lose one raise, which only shortens the meter's
        hold. */
    static void raiseHeld(std::atomic<float>& held, double value) noexcept
    {
        const auto v = (float)value;
        if (v > held.load(std::memory_order_relaxed)) held.store(v, std::memory_order_relaxed);
    }

private:
    void runChunk(float* left, float* right, const float* sideInL, const float* sideInR, int n);
    double mixTarget() const noexcept;
    double gainTarget() noexcept;
    double bypassTarget() const noexcept;

    int settingsCount;
    int mixIndex, outIndex, bypassIndex;
    std::vector<float> settingsBefore, settingsNow;
    bool ready = false, started = false;
    bool nowIsBefore = false;    ///< settingsNow holds the values of settingsBefore
    int settingsRevisionNow = 0; ///< moves on with every write to settingsNow
    double ticksPerSecond = (double)juce::Time::getHighResolutionTicksPerSecond(); ///< of the tick counter
    double mix = 1.0, gain = 1.0, byp = 0.0, gate = 1.0;
    double chunkInPeak = 0.0, chunkOutPeak = 0.0;
    double busySeconds = 0.0, spanSeconds = 0.0;   ///< time taken by the timed blocks; audio time
    double timedSeconds = 0.0;                     ///< the timed blocks' audio time
    int untimedSamples = 0;                        ///< samples of the blocks since the last timed one
    bool blockMeasured = false;                    ///< every chunk of this block measured
    double blockPeak = 0.0, blockSumSquares = 0.0; ///< of the floats this block wrote
    double glideStep = 0.0;                        ///< glide coefficient of a chunk of glideCount samples
    int glideCount = 0;
    bool sideClear = true;                        ///< sideL and sideR hold only zeros
    std::pair<float, double> gainOfDb{0.0f, 1.0}; ///< last out setting (dB) and its gain
    int wait = 0;
    DryWetMixer<double> dryPath;
    const float* sideIn[2] = {nullptr, nullptr};
    std::atomic<float> inPeakHeld{0.0f}, outPeakHeld{0.0f};
    std::atomic<float> load{0.0f};
    std::atomic<int> reportedLatency{0};
    std::atomic<int> chunksRun{0}, samplesRun{0};
};

} // namespace zk::fx
