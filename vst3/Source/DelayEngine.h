#pragma once

#include "DelayBiquad.h"
#include "DelayControlState.h"
#include "DelayLoopState.h"
#include "DelayPair.h"
#include "DelaySettings.h"
#include "ZkFx.h"

#include <atomic>
#include <vector>

namespace delay
{

template <class T> struct ColourLanes;
template <class T> struct ColourCoefficients;
struct AllPassLanes;
struct LinesAt;

/** The stereo echo: eighteen settings (see settingsList()), built on the processing frame, which
    does the input cleaning, mix, output, bypass and fault recovery. run() returns the repeats alone.

    Signal path of one channel, per sample:

        line -> read head (crossfading or gliding; plus modulation and tape wander)    x fade
             -> flavour stage (Digital: none | Tape: tanh saturation, 6.5 kHz and 40 Hz one-poles
                               | Analog: band limit, 2:1 compander, band limit
                               | Diffuse: four all-passes, then the soft limiter)
             -> low cut (12 dB/oct) -> high cut (12 dB/oct)                           x fade = y
        y    -> x ducking gain -> width (mid/side)                                -> the repeats heard
        y    -> DC blocker (5 Hz) -> x feedback, + input (both routed by ping-pong)
             -> soft limiter (never reaches 1.5) -> hold feed -> guard (|w| < 4) -> line

    Settings are read every control block of 64 samples and reach the samples as straight ramps;
    the steps of a control block whose values rest at their targets are left out (they would give
    the same values). Lines hold 32-bit floats; every other value is 64-bit. Adds no latency. An
    impulse with Digital, open filters and feedback g repeats at g^k, less 6.5e-4 per trip for the DC
    blocker at 48 kHz.

    The code by stage: DelayControlState.h and DelayControl.cpp (the control block: its stage
    records and its steps, in signal order), DelayLoopState.h (what the loop works on: the channels,
    a block's ramps and peaks), DelayLoopParts.h (the colour's stages and the reads between samples)
    and DelayLoopSteps.h (the loop's skeleton), each over the lane type: Sides, Pair (DelayPair.h)
    or Quad (DelayQuad.h); then the loop's three schedules over them: DelayPlainLoop.cpp (frame by
    frame, each channel's head on its own), DelayPairLoop.cpp (frame by frame in the lanes of a Pair,
    and block(), which picks the schedule) and DelaySplitLoop.cpp (in passes, two frames at a time);
    DelayLanes.h (what the schedules take from the engine and give back); DelayEngine.cpp (start,
    reset, run, report). What each costs is in the README's benchmark table.
*/
class Engine : public zk::fx::Processor
{
public:
    static constexpr int CH = 64; ///< control block, samples

    /** Message thread. Allocates nothing until prepare(). */
    Engine();
    ~Engine() override;

    /** Any thread; no allocation. Seconds of sound after the input stops, for these settings. */
    double tailSeconds(const float* values) override;

    // hooks of the frame -------------------------------------------------------------------------
    /** From prepare(), audio stopped: sizes the lines for `fs` (allocates) and sets coefficients. */
    void start() override;
    /** Audio or host thread; no allocation: silences the lines and every filter state. */
    void reset() override;
    /** Always 0: the repeats are mixed with the untouched input. */
    int latencyFor() override { return 0; }
    /** Nothing: every setting is read afresh each control block. */
    void changed() override {}
    /** Audio thread; no allocation, no locks. Replaces n samples of both arrays with the repeats. */
    void run(double* left, double* right, int n) override;
    /** Message thread, while audio may run: "fl", "duck", "tL", "tR", "wetL", "wetR", "inL", "inR",
        "lim". Peaks and "lim" are read and reset. */
    void report(juce::DynamicObject& record) override;

private:
    // The control block and its steps, in signal order (DelayControl.cpp) -----------------------
    /** One control block of m <= CH samples at offset o: every stage one block on, in the order of
        the declarations below, then the samples through the loop that fits, then the meters' peaks. */
    void chunk(double* L, double* R, int o, int m);
    /** The glide shares of a block of m samples: full blocks' kept, a shorter length's worked out
        when it is new. */
    const BlockSteps& stepsFor(int m) noexcept;
    BlockSteps stepsOf(int m) const noexcept;
    /** What the settings and the host's tempo ask for, worked out again (retarget()) only when one
        of them has changed. */
    const Targets& targetsNow() noexcept;
    void retarget() noexcept;
    /** The flavour switch behind its fade: the fade's ramp; `jump` set when the heads go straight to
        their places (the first block after a reset, a switch). */
    Ramp switchFlavour(int wanted, const BlockSteps& steps, bool& jump) noexcept;
    /** The heads' wanted delays: fractional for gliding heads, whole for crossfading ones. */
    HeadDelays wantedDelays(const Targets& t) const noexcept;
    void jumpHeads(HeadDelays d) noexcept;
    /** The first block after a reset: every smoothed value and corner taken as it is. */
    void prime(const Targets& t) noexcept;
    /** Hold coming on: each channel's loop length is its delay at that moment. */
    void captureHold(bool holdOn) noexcept;
    /** Feedback, ping-pong, hold, width and the modulation swing one block nearer their targets. */
    void glide(const Targets& t, const BlockSteps& steps, BlockRamps& r) noexcept;
    /** The low and high cut's corners one block nearer the settings (share k), coefficients made
        again only when a corner moves. */
    void followLoopFilters(double k) noexcept;
    /** Analog: the band-limit corner follows the heads' mean delay. */
    void followBucketBrigade() noexcept;
    /** The modulation offsets at the block's end (LFO, the tape's wander), held within the room of
        the shorter delay `d`. */
    void modulationOffsets(const Targets& t, HeadDelays d, const BlockSteps& steps, BlockRamps& r) noexcept;
    /** Tape: the wow, flutter and drift of this block, samples, the same on both sides. */
    double tapeWanderSamples(const Targets& t, const BlockSteps& steps) noexcept;
    /** The ducking gain from the envelope the previous block left. */
    Ramp duckGain(const BlockSteps& steps) noexcept;
    /** The samples of the block through the loop of the flavour in use. */
    void runLoop(double* L, double* R, int m, const BlockRamps& r, BlockPeaks& pk) noexcept;
    /** The block's peaks into the reported ones. */
    void publishPeaks(const BlockPeaks& pk) noexcept;
    /** Zeroes every flavour, filter and DC state and the all-pass lines (a flavour switch, reset()). */
    void clearColour() noexcept;

    // The loops of a block: one skeleton (DelayLoopSteps.h), three schedules -------------------
    /** The samples of one control block through the loop that fits it (DelayPairLoop.cpp). */
    template <int FL> void block(double* L, double* R, int m, const BlockRamps& r, BlockPeaks& pk) noexcept;
    /** The two-lane schedule: frame by frame, left and right as the lanes of a Pair, for blocks whose
        heads cannot start a crossfade; built for SSE2, and for AVX chosen at run time (DelayPairLoop.cpp). */
    template <int FL, bool STEADY>
    void pairSamples(double* L, double* R, int m, const BlockRamps& r, BlockPeaks& pk) noexcept;
    template <int FL, bool STEADY>
    void pairSamplesAvx(double* L, double* R, int m, const BlockRamps& r, BlockPeaks& pk) noexcept;
    template <int FL, bool STEADY>
    void pairLoop(double* L, double* R, int m, const BlockRamps& r, BlockPeaks& pk) noexcept;
    /** Whether every read of the block (heads and hold feed) lies behind the block's first write,
        whatever the heads do (DelaySplitLoop.cpp). */
    bool readsBeforeBlock(const BlockRamps& r, int m, bool gliding) const noexcept;
    /** The split schedule, for a block that reads only what was written before it: in passes, two
        frames at a time where no memory is carried (AVX build only; DelaySplitLoop.cpp). */
    template <int FL, bool STEADY>
    void splitSamplesAvx(double* L, double* R, int m, const BlockRamps& r, BlockPeaks& pk) noexcept;
    /** The plain schedule: frame by frame, left and right as Sides, each channel's read head on its
        own (crossfading or gliding): the reference, and the loop for blocks in which a crossfade may
        start or runs (DelayPlainLoop.cpp). */
    template <int FL> void samples(double* L, double* R, int m, const BlockRamps& r, BlockPeaks& pk) noexcept;

    // What the schedules take from the engine and give back (DelayLanes.h) ---------------------
    /** The delay lines at the write head, with the channels' hold lengths. */
    LinesAt linesAt() noexcept;
    /** The colour's coefficients in the lanes of T. */
    template <class T> ColourCoefficients<T> colourCoefficients() const noexcept;
    /** The end of a block of m samples in lanes: the colour states back into the channels, the input
        envelope `e` into the engine, the block's peaks into pk, and the all-pass write index on to
        where `allPass` left it (Diffuse) or m samples on. The heads and the write index are the
        schedule's own. */
    template <int FL, class T>
    void endLanes(const ColourLanes<T>& states, T inPk, T wetPk, double lm, double e, int m,
                  const AllPassLanes& allPass, BlockPeaks& pk) noexcept;

    // The read heads of one channel (DelayPlainLoop.cpp) ----------------------------------------
    /** One channel's read head for one sample: glides towards `wanted` or crossfades to it, and reads
        `off` samples further back. */
    template <bool GLIDE> double head(Channel& c, const float* line, double wanted, double off) noexcept;
    /** Four-point Hermite read `d` samples back (held to 2 .. hi), exact for whole delays. */
    double rd(const float* line, double d) const noexcept;

    // Around the loops (DelayEngine.cpp) --------------------------------------------------------
    void setLP(Biquad& c, double f) const noexcept { delay::setLP(c, f, fs); }
    void setHP(Biquad& c, double f) const noexcept { delay::setHP(c, f, fs); }
    /** After each run(): non-finite filter memories and denormal-small states become 0. */
    void flush() noexcept;
    /** Sum of the smoothed values and states, checked after a run() once 64 samples have run since
        the last check (NaN or |sum| >= 1e12: reset). */
    double stateSum() const noexcept;

    Channel channels[2];
    int size = 4096, mask = 4095, hi = 4088;
    int w = 0;
    int apMask = 255, apW = 0;
    std::vector<float> bufL, bufR;
    double gk = 0.0, xinc = 0.0, dAtt = 0.0, dRel = 0.0, anAtt = 0.0, anRel = 0.0, dcA = 0.0;
    double tapeA = 0.0, tapeB = 0.0;
    /** Steps for full blocks and for the last shorter length seen, worked out only when it changes
        (a host that sends short blocks repeats one length). */
    BlockSteps fullSteps, shortSteps;

    // the control block's stages, in signal order
    Targets targets;       ///< what the settings gave the last control block
    bool primed = false;   ///< the first block after a reset has taken the settings as they are
    FlavourSwitch flavour; ///< the flavour in use and its fade
    bool holding = false;  ///< hold was on in the last block
    Glides glides;         ///< feedback, ping-pong, hold, width, modulation swing
    Corners corners;       ///< the loop filters' and the bucket brigade's corners
    Wander wander;         ///< modulation LFO, the tape's wow, flutter and drift
    Ducking ducking;       ///< input envelope, ducking gain and reduction
    BlockRamps ramps;      ///< the block's ramps, every field written by each control block

    // written by the audio thread, read by report()
    std::atomic<float> inPeak[2] = {0.0f, 0.0f};
    std::atomic<float> wetPeak[2] = {0.0f, 0.0f};
    std::atomic<float> limPeak{0.0f};
    std::atomic<float> timeMs[2] = {0.0f, 0.0f};
    std::atomic<float> reduction{0.0f};
    std::atomic<int> flavourInUse{0};

    int samplesUnchecked = 0; ///< samples run since the last health check and reports
    /** The loops' peaks since the reports last went out: each control block's loop raises them
        from where they stand, and run() publishes them with the reports. */
    BlockPeaks peaksUnpublished;

    /** Test hook: every block through the plain loop (the reference the two-lane loop is checked
        against). Never set by the product. */
    bool plainLoop = false;
    /** Test hook: every step of every control block worked out in full, also where the step is at
        rest, and the health check and reports after every run() (the reference the steps left out
        are checked against). Never set by the product. */
    bool everyStepInFull = false;
    bool avx = false; ///< the processor runs the AVX build of the two-lane loop
    /** Test and benchmark hook: steady blocks through the two-lane loop instead of the split one.
        Never set by the product. */
    bool splitOff = false;

    /** Test hook: lets the engine's tests read and poke internal state. Not used by the product. */
    friend struct EngineProbe;
};

} // namespace delay
