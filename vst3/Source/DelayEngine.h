#pragma once

#include "DelayBiquad.h"
#include "DelayPair.h"
#include "DelaySettings.h"
#include "DelaySine.h"
#include "ZkFx.h"

#include <atomic>
#include <vector>

namespace delay
{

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

    Settings are read every control block of 64 samples and reach the samples as straight ramps.
    Lines hold 32-bit floats; every other value is 64-bit. Adds no latency. An impulse with Digital,
    open filters and feedback g repeats at g^k, less 6.5e-4 per trip for the DC blocker at 48 kHz.

    Cost, 48 kHz, the Vell edition's settings (Tape, Stereo), x86-64 with AVX: about 119 instructions
    per stereo frame for the loop (the split loop), 130 with the control blocks; 566 for the plain
    loop, which runs only while a crossfading head moves (benchmarks/lv2-bench.sh, delay-callgrind.sh).

    The code by stage: DelayEngine.cpp (start, reset, run, report), DelayControl.cpp (the control
    block), DelayPairLoop.cpp (which loop takes a block; the two-lane loop), DelaySplitLoop.cpp (the
    split loop), DelayLanes.h (what those two share), DelayPlainLoop.cpp (the plain loop with the
    read heads, the colour and the write head of one channel).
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
    struct Channel
    {
        double dA = 0.0;               ///< read-head delay now, samples
        double dB = 0.0;               ///< delay being crossfaded to, samples
        double xf = 0.0;               ///< crossfade position 0..1, 0 = none
        double off = 0.0;              ///< modulation offset at the end of the last control block, samples
        double hp[2] = {}, lp[2] = {}; ///< loop filter memories
        double a1[2] = {}, a2[2] = {}; ///< analog band-limit memories
        double t1 = 0.0, t2 = 0.0;     ///< tape high-loss and low-loss one-poles
        double env = 0.0;              ///< analog compander envelope
        double dc = 0.0;               ///< DC blocker of the fed-back signal
        int hold = 1;                  ///< loop length while holding, samples
        int apLen[4] = {};             ///< all-pass lengths, samples
        std::vector<float> ap[4];      ///< all-pass lines
    };

    /** The ramps of one control block: start values and per-sample steps. */
    struct Ramps
    {
        double tl, tr; ///< wanted delays, samples
        double fb, dfb, pp, dpp, hd, dhd, wd, dwd, g, dg, dk, ddk, oL, dOL, oR, dOR;
    };

    /** Block peaks: input left/right, wet left/right, limiter. */
    struct Peaks
    {
        double iL = 0.0, iR = 0.0, wL = 0.0, wR = 0.0, lm = 0.0;
    };

    /** The per-sample states of both channels as the two-lane loops carry them through a block, in
        the lanes of Pairs (left channel in lane 0, right in lane 1), handed to storeLanes() at the
        end of the block. */
    struct LaneState
    {
        Pair dA;                 ///< read-head delays, samples
        Pair t1, t2;             ///< tape high-loss and low-loss one-poles
        Pair aEnv;               ///< analog compander envelopes
        Pair a10, a11, a20, a21; ///< analog band-limit memories
        Pair hp0, hp1, lp0, lp1; ///< loop filter memories
        Pair dc;                 ///< DC blockers of the fed-back signal
        double env;              ///< input envelope for ducking
    };

    /** A block's ramps in both lanes of Pairs for the two-lane loops: ready to multiply, and few
        enough registers to stay in them. */
    struct RampLanes
    {
        Pair fb, pp, hd, wd, g, dk;       ///< feedback, ping-pong, hold, width, fade, ducking gain
        Pair dfb, dpp, dhd, dwd, dg, ddk; ///< their steps per sample
        explicit RampLanes(const Ramps& r) noexcept;
        /** One sample on. */
        void advance() noexcept;
    };

    /** The glide steps 1 - e^(-m / (tau fs)) of a control block of m samples, and what the tape's
        wander moves by in such a block. */
    struct BlockSteps
    {
        int m = 0;
        double k20 = 0.0, kHold = 0.0, kDown = 0.0, kUp = 0.0;
        double wowStep = 0.0, wowCos = 1.0, wowSin = 0.0; ///< wow phase step, radians, its cos and sin
        double flStep = 0.0, flCos = 1.0, flSin = 0.0;    ///< flutter phase step, its cos and sin
    };

    /** What a control block takes from the settings and the host's tempo alone, kept with the values
        it came from (the settings bit for bit). */
    struct Derived
    {
        float key[idx::count] = {};
        double bpm = 0.0;
        bool hasBpm = false, valid = false;
        int mode = 0, want = 0;
        bool holdOn = false;
        double msL = 0.0;                    ///< left delay, ms
        double tlGlide = 0.0, trGlide = 0.0; ///< wanted delays, samples, for gliding heads
        double tlWhole = 0.0, trWhole = 0.0; ///< the same to the whole sample
        double fbT = 0.0, ppT = 0.0, hdT = 0.0, wdT = 0.0, modT = 0.0; ///< targets of the glides
    };

    // The control block (DelayControl.cpp) ------------------------------------------------------
    /** One control block of m <= CH samples at offset o: targets, glides, corners, offsets, ducking,
        then the samples through block(), then the reported peaks. */
    void chunk(double* L, double* R, int o, int m);
    /** Works out `derived` again from the settings and the host's tempo. */
    void derive() noexcept;
    const BlockSteps& stepsFor(int m) noexcept;
    BlockSteps stepsOf(int m) const noexcept;
    /** Zeroes every flavour, filter and DC state and the all-pass lines (a flavour switch, reset()). */
    void clearColour() noexcept;

    // The loop of a block, chosen by block() (DelayPairLoop.cpp) --------------------------------
    /** The samples of one control block: the two-lane loop where it applies, else the plain one. */
    template <int FL> void block(double* L, double* R, int m, const Ramps& r, Peaks& pk) noexcept;
    /** The plain loop with left and right as the lanes of a Pair; gives the same bits. */
    template <int FL, bool STEADY>
    void pairSamples(double* L, double* R, int m, const Ramps& r, Peaks& pk) noexcept;
    /** pairSamples() built for AVX, chosen at run time where the processor has it. */
    template <int FL, bool STEADY>
    void pairSamplesAvx(double* L, double* R, int m, const Ramps& r, Peaks& pk) noexcept;
    /** The body of both builds of the two-lane loop. */
    template <int FL, bool STEADY>
    void pairLoop(double* L, double* R, int m, const Ramps& r, Peaks& pk) noexcept;

    // The split loop (DelaySplitLoop.cpp) -------------------------------------------------------
    /** Whether every read of the block (heads and hold feed) lies behind the block's first write,
        whatever the heads do. */
    bool readsBeforeBlock(const Ramps& r, int m, bool gliding) const noexcept;
    /** The loop of a block that reads only what was written before it, in passes, two frames at a
        time where no memory is carried (AVX build only); the same bits. */
    template <int FL, bool STEADY>
    void splitSamplesAvx(double* L, double* R, int m, const Ramps& r, Peaks& pk) noexcept;

    // What both of those loops share (DelayLanes.h) ---------------------------------------------
    /** The end of a two-lane block of m samples: the lanes back into the channels (the heads' delays
        where they glide) and the engine, the block's peaks (input, wet, limiter) into pk, and the
        all-pass write index m samples on. The loops move the write index themselves. */
    template <int FL>
    void storeLanes(const LaneState& st, Pair inPk, Pair wetPk, double lm, int m, Peaks& pk) noexcept;
    /** The all-pass lines, left then right per stage, and where each is read at `apW`. */
    void allPassLanes(float* (&lines)[8], int (&at)[8]) noexcept;

    // The plain loop and its one-channel stages, in signal order (DelayPlainLoop.cpp) -----------
    /** The per-sample loop, one channel after the other: the reference, and the loop for blocks in
        which a crossfade may start or runs. */
    template <int FL> void samples(double* L, double* R, int m, const Ramps& r, Peaks& pk) noexcept;
    /** One channel's read head for one sample: glides towards `wanted` or crossfades to it, and reads
        `off` samples further back. */
    template <bool GLIDE> double head(Channel& c, const float* line, double wanted, double off) noexcept;
    /** Four-point Hermite read `d` samples back (held to 2 .. hi), exact for whole delays. */
    double rd(const float* line, double d) const noexcept;
    /** One sample between the read head and the output: flavour stage, low cut, high cut. */
    template <int FL> double colour(Channel& c, double x) noexcept;
    /** Four all-passes in series (0.55) at the engine's all-pass write index, then the limiter. */
    double diffuseStage(Channel& c, double x) noexcept;
    /** Stores a sample at `at`, and in the mirror past the end when `at` < mirror. */
    void write(float* line, int at, double v) const noexcept;

    // Around the loops (DelayEngine.cpp) --------------------------------------------------------
    void setLP(Biquad& c, double f) const noexcept { delay::setLP(c, f, fs); }
    void setHP(Biquad& c, double f) const noexcept { delay::setHP(c, f, fs); }
    /** After each run(): non-finite filter memories and denormal-small states become 0. */
    void flush() noexcept;
    /** Sum of the smoothed values and states checked after each run() (NaN or |sum| >= 1e12: reset). */
    double stateSum() const noexcept;

    static constexpr int mirror = 3; ///< samples after the end of a line repeating its first three

    Channel channels[2];
    int size = 4096, mask = 4095, hi = 4088;
    int w = 0;
    int apMask = 255, apW = 0;
    int fl = digital;
    std::vector<float> bufL, bufR;
    Biquad hpC, lpC, bbd;
    double fLow = 20.0, fHigh = 20000.0, fBbd = 4500.0; ///< corners in use, Hz
    double gk = 0.0, xinc = 0.0, dAtt = 0.0, dRel = 0.0, anAtt = 0.0, anRel = 0.0, dcA = 0.0;
    double tapeA = 0.0, tapeB = 0.0;
    /** Steps for full blocks and for the last shorter length seen, worked out only when it changes
        (a host that sends short blocks repeats one length). */
    BlockSteps fullSteps, shortSteps;

    Derived derived; ///< what the settings gave the last control block
    bool lpOn = false, hpOn = false, glide = false, primed = false, holding = false;
    unsigned int seed = 22222u;
    double fade = 1.0;                        ///< flavour fade gain
    double fb = 0.0, pp = 0.0, hd = 0.0;      ///< feedback 0..1.1, ping-pong 0..1, hold 0..1
    double wd = 1.0;                          ///< width 0..2
    double dk = 1.0;                          ///< ducking gain
    double modA = 0.0;                        ///< modulation swing, samples
    double env = 0.0;                         ///< input envelope for ducking
    double ph = 0.0, wowPh = 0.0, flPh = 0.0; ///< LFO, wow and flutter phases, radians
    StepSine wowSine, flSine;                 ///< sin(wowPh) and sin(flPh), block after block
    double drift = 0.0, drift0 = 0.0;
    double duckDb = 0.0; ///< ducking reduction now, dB (positive)

    // written by the audio thread, read by report()
    std::atomic<float> inPeak[2] = {0.0f, 0.0f};
    std::atomic<float> wetPeak[2] = {0.0f, 0.0f};
    std::atomic<float> limPeak{0.0f};
    std::atomic<float> timeMs[2] = {0.0f, 0.0f};
    std::atomic<float> reduction{0.0f};
    std::atomic<int> flavourInUse{0};

    /** Test hook: every block through the plain loop (the reference the two-lane loop is checked
        against). Never set by the product. */
    bool plainLoop = false;
    bool avx = false; ///< the processor runs the AVX build of the two-lane loop
    /** Test and benchmark hook: steady blocks through the two-lane loop instead of the split one.
        Never set by the product. */
    bool splitOff = false;

    /** Test hook: lets the engine's tests read and poke internal state. Not used by the product. */
    friend struct EngineProbe;
};

} // namespace delay
