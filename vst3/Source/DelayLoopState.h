#pragma once

// The records the delay loop works on: one channel's state, the straight ramps a control block hands
// the samples, and the block's peaks. Plain values; any thread; no allocation after the all-pass
// lines are sized by the engine's start().

#include <vector>

namespace delay
{

/** Samples after the end of each delay line repeating its first ones, so that a read of four
    neighbours never wraps. */
inline constexpr int lineMirror = 3;

/** One channel: its read head, the memories of its colour and feedback, its hold length and its
    all-pass lines. Made with every number 0 except `hold` = 1. */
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

/** A value moving in a straight line across a control block of m samples: it starts at `start` and
    adds `perSample` before each sample, so the block's last sample has the block's new value. */
struct Ramp
{
    double start = 0.0, perSample = 0.0;
    static Ramp between(double from, double to, double m) noexcept { return {from, (to - from) / m}; }
    bool still() const noexcept { return perSample == 0.0; }
    bool stillAt(double v) const noexcept { return start == v && perSample == 0.0; }
};

/** What a control block hands its samples: the heads' wanted delays and every smoothed value as a
    ramp. */
struct BlockRamps
{
    double wantedL = 0.0, wantedR = 0.0; ///< delays the heads move to, samples
    Ramp feedback;                       ///< 0 .. 1.1
    Ramp pingPong;                       ///< 0 .. 1
    Ramp hold;                           ///< 0 .. 1
    Ramp width;                          ///< 0 .. 2
    Ramp fade;                           ///< flavour fade gain, 0 .. 1
    Ramp duckGain;                       ///< 0 .. 1
    Ramp offsetL, offsetR;               ///< modulation offsets, samples

    /** Feedback constant, no ping-pong, hold or ducking, width 100 %, fade 1: the steps that would
        multiply by 1, add 0 or route nothing can be left out. */
    bool steady() const noexcept
    {
        return feedback.still() && pingPong.stillAt(0.0) && hold.stillAt(0.0) && width.stillAt(1.0) &&
               fade.stillAt(1.0) && duckGain.stillAt(1.0);
    }
    /** Whether the hold feed can act in the block. */
    bool holdMayFeed() const noexcept { return !hold.stillAt(0.0); }
};

/** The largest magnitudes of a block: input and repeats per side, and the most the limiter took off. */
struct BlockPeaks
{
    double inputL = 0.0, inputR = 0.0, wetL = 0.0, wetR = 0.0, limiter = 0.0;
};

} // namespace delay
