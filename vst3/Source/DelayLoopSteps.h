#pragma once

// The echo loop's skeleton, written once over the lane type: Sides (left and right as two plain
// doubles: the plain loop), Pair (both sides in one SSE2 register: the two-lane loop, and the split
// loop's odd frame) and Quad (two frames in one AVX register: the split loop's passes). The loops
// differ only in their schedule, which frames go through which step when, so they give the same bits.
//
// One frame, in signal order:
//   followInput                      input peaks and the ducking envelope
//   LaneRamps::advance               the block's ramps one sample on
//   (read heads, x fade)             the schedule's own: crossfading heads per channel, or in lanes
//   colour                           flavour stage -> low cut -> high cut, then x fade
//   dcBlocked                        DC blocker of what is fed back
//   feedBackAndHear:
//     fedBack                        input + feedback, routed by ping-pong
//     limited                        soft limiter
//     holdFedAt                      drawn towards the held loop
//     guarded -> storeFrames         guard (|w| < 4), write head
//     heard -> storeOut              ducking and width, what is heard
//
// Audio thread; no allocation.

#include "DelayBiquad.h"
#include "DelayLoopParts.h"
#include "DelayLoopState.h"
#include "DelayPair.h"
#include "DelayQuad.h"

#include <algorithm>

namespace delay
{

/** A ramp in lanes: its value now and what it adds per sample. */
template <class T> struct LaneRamp
{
    T now, perSample;
    explicit LaneRamp(const Ramp& r) noexcept : now(T::both(r.start)), perSample(T::both(r.perSample)) {}
    DELAY_INLINE void advance() noexcept { now += perSample; }
};

/** The ramps of a block that reach the samples, in lanes. */
template <class T> struct LaneRamps
{
    LaneRamp<T> feedback, pingPong, hold, width, fade, duckGain;
    explicit LaneRamps(const BlockRamps& r) noexcept
        : feedback(r.feedback), pingPong(r.pingPong), hold(r.hold), width(r.width), fade(r.fade),
          duckGain(r.duckGain)
    {
    }
    /** One sample on. */
    DELAY_INLINE void advance() noexcept
    {
        feedback.advance();
        pingPong.advance();
        hold.advance();
        width.advance();
        fade.advance();
        duckGain.advance();
    }
};

/** The values of one step of a schedule that the skeleton after the colour reads. */
template <class T> struct FrameControls
{
    T feedback, pingPong, hold, width, duckGain;
};

template <class T> DELAY_INLINE FrameControls<T> controlsOf(const LaneRamps<T>& r) noexcept
{
    return {r.feedback.now, r.pingPong.now, r.hold.now, r.width.now, r.duckGain.now};
}

/** The per-sample states of both channels' colour and DC blockers in lanes (left channel in the left
    lane), taken from the channels when a block of flavour FL starts and put back when it ends. Only
    the states the flavour's stage uses travel; the others stay in the channels untouched. */
template <class T> struct ColourLanes
{
    T t1, t2;             ///< tape high-loss and low-loss one-poles
    T env;                ///< analog compander envelopes
    T a10, a11, a20, a21; ///< analog band-limit memories
    T hp0, hp1, lp0, lp1; ///< loop filter memories
    T dc;                 ///< DC blockers of the fed-back signal

    template <int FL> DELAY_INLINE static ColourLanes of(const Channel (&c)[2]) noexcept
    {
        ColourLanes s{};
        if constexpr (FL == tape)
        {
            s.t1 = T::of(c[0].t1, c[1].t1);
            s.t2 = T::of(c[0].t2, c[1].t2);
        }
        if constexpr (FL == analog)
        {
            s.env = T::of(c[0].env, c[1].env);
            s.a10 = T::of(c[0].a1[0], c[1].a1[0]);
            s.a11 = T::of(c[0].a1[1], c[1].a1[1]);
            s.a20 = T::of(c[0].a2[0], c[1].a2[0]);
            s.a21 = T::of(c[0].a2[1], c[1].a2[1]);
        }
        s.hp0 = T::of(c[0].hp[0], c[1].hp[0]);
        s.hp1 = T::of(c[0].hp[1], c[1].hp[1]);
        s.lp0 = T::of(c[0].lp[0], c[1].lp[0]);
        s.lp1 = T::of(c[0].lp[1], c[1].lp[1]);
        s.dc = T::of(c[0].dc, c[1].dc);
        return s;
    }
    template <int FL> DELAY_INLINE void storeInto(Channel (&c)[2]) const noexcept
    {
        if constexpr (FL == tape)
        {
            unpair(t1, c[0].t1, c[1].t1);
            unpair(t2, c[0].t2, c[1].t2);
        }
        if constexpr (FL == analog)
        {
            unpair(env, c[0].env, c[1].env);
            unpair(a10, c[0].a1[0], c[1].a1[0]);
            unpair(a11, c[0].a1[1], c[1].a1[1]);
            unpair(a20, c[0].a2[0], c[1].a2[0]);
            unpair(a21, c[0].a2[1], c[1].a2[1]);
        }
        unpair(hp0, c[0].hp[0], c[1].hp[0]);
        unpair(hp1, c[0].hp[1], c[1].hp[1]);
        unpair(lp0, c[0].lp[0], c[1].lp[0]);
        unpair(lp1, c[0].lp[1], c[1].lp[1]);
        unpair(dc, c[0].dc, c[1].dc);
    }
};

/** The colour's and the DC blocker's coefficients in lanes, and which loop filters are in the path. */
template <class T> struct ColourCoefficients
{
    T tapeA, tapeB, anAtt, anRel, dcA;
    LaneBiquad<T> lowCut, highCut, bucketBrigade;
    bool lowCutOn, highCutOn;
};

/** The eight all-pass lines of the Diffuse stage, left then right per stage, where each is read and
    the write index they share. */
struct AllPassLanes
{
    float* lines[8] = {};
    int at[8] = {};
    int w = 0, mask = 0;

    /** Where the lines are read and written as a block starts, the engine's write index `apW`. */
    DELAY_INLINE void prepare(Channel (&c)[2], int apW, int apMask) noexcept
    {
        w = apW;
        mask = apMask;
        for (int k = 0; k < 4; ++k)
            for (int s = 0; s < 2; ++s)
            {
                lines[2 * k + s] = c[s].ap[k].data();
                at[2 * k + s] = (apW - c[s].apLen[k]) & apMask;
            }
    }
    /** One frame through the four all-passes, then every index one on. */
    template <class T> DELAY_INLINE T step(T x) noexcept
    {
        const T y = diffuseLanes(x, lines, at, w);
        for (int& a : at)
            a = (a + 1) & mask;
        w = (w + 1) & mask;
        return y;
    }
};

/** One frame between the read heads' fade and the fade out: the flavour stage, low cut and high cut.
    SATURATED: the tape's saturation was already taken by an earlier pass; `ap` null: so were the
    Diffuse all-passes. STEADY: both loop filters are in the path. */
template <int FL, bool STEADY, bool SATURATED = false, class T>
DELAY_INLINE T colour(T h, ColourLanes<T>& s, const ColourCoefficients<T>& k, AllPassLanes* ap) noexcept
{
    T y;
    if constexpr (FL == tape && SATURATED)
        y = tapeLoss(h, s.t1, s.t2, k.tapeA, k.tapeB);
    else if constexpr (FL == tape)
        y = tapeStage(h, s.t1, s.t2, k.tapeA, k.tapeB);
    else if constexpr (FL == analog)
        y = analogStage(h, k.bucketBrigade, s.a10, s.a11, s.a20, s.a21, s.env, k.anAtt, k.anRel);
    else if constexpr (FL == diffuse)
        y = ap ? ap->step(h) : h;
    else
        y = h;
    if constexpr (STEADY)
        return tick(k.highCut, s.lp0, s.lp1, tick(k.lowCut, s.hp0, s.hp1, y));
    else
        return loopFilters(y, k.lowCut, s.hp0, s.hp1, k.lowCutOn, k.highCut, s.lp0, s.lp1, k.highCutOn);
}

/** One frame of input: its magnitudes raise the block's input peaks, and the larger of the two
    moves the ducking envelope `e` one sample on (attack step `att`, release step `rel`). */
template <class T> DELAY_INLINE void followInput(T x, T& inPk, double& e, double att, double rel) noexcept
{
    const T ax = abs(x);
    inPk = peakOf(inPk, ax);
    const double a = std::max(ax.l(), ax.r());
    e += (a > e ? att : rel) * (a - e);
}

/** The DC blocker (5 Hz) on what is fed back: y less its slow mean. */
template <class T> DELAY_INLINE T dcBlocked(T y, T& dc, T dcA) noexcept
{
    dc = dc + dcA * (y - dc);
    return y - dc;
}

// The skeleton after the colour --------------------------------------------------------------------

/** The delay lines at the write head of a block: where the hold feed reads and what it writes. */
struct LinesAt
{
    float* l;
    float* r;
    int mask, size;
    int holdL, holdR; ///< loop lengths while holding, samples
    /** The block's writes from here neither wrap round the lines nor touch their mirrors (the split
        schedule's two-frame writes take one store a side then). */
    bool straight = false;
};

/** What goes back on the line: the input and the feedback, routed by ping-pong (at 1 the input
    enters on the left as the mean of both sides and each side feeds the other). */
template <bool STEADY, class T> DELAY_INLINE T fedBack(T x, T u, T feedback, T pingPong) noexcept
{
    if constexpr (STEADY) return x + feedback * u;
    // left: x_l + pp ((x_l + x_r) / 2 - x_l), right: x_r (1 - pp)
    const T both = (x + swap(x)) * 0.5;
    return leftOf(x + pingPong * (both - x), x * (1.0 - pingPong)) +
           feedback * (u + pingPong * (swap(u) - u));
}

/** The soft limiter on each lane, `lm` keeping the most it took off; nothing changes below full
    scale. */
template <class T> DELAY_INLINE T limited(T w, double& lm) noexcept
{
    if (bits(greater(abs(w), T::both(1.0))) == 0) return w;
    const double l = limitInto(w.l(), lm);
    return T::of(l, limitInto(w.r(), lm));
}

/** Per lane: c > 0 ? a : b. */
template <class T> DELAY_INLINE T where(T c, T a, T b) noexcept
{
    return pick(greater(c, T::both(0.0)), a, b);
}
template <class T> DELAY_INLINE bool anyAbove0(T c) noexcept
{
    return bits(greater(c, T::both(0.0))) != 0;
}

/** What is written drawn towards the held loop `s` by the hold amount (in ping-pong the held loop
    changes sides on each lap); at 1 the line is fed its own contents. */
template <class T> DELAY_INLINE T holdFed(T w, T s, T hold, T pingPong) noexcept
{
    return w + hold * (s + pingPong * (swap(s) - s) - w);
}

/** holdFed() with the held loop read one loop length behind the write index `at`. */
template <class T> DELAY_INLINE T holdFedAt(T w, const LinesAt& ln, int at, T hold, T pingPong) noexcept
{
    const T s = T::of(ln.l[(at - ln.holdL) & ln.mask], ln.r[(at - ln.holdR) & ln.mask]);
    return holdFed(w, s, hold, pingPong);
}

/** The guard: w where |w| < 4, else 0 (a NaN too), so that a fault never stays in the line. */
template <class T> DELAY_INLINE T guarded(T w) noexcept
{
    return only(less(abs(w), T::both(4.0)), w);
}

/** The write head: w into both lines at `at`, and into the mirror past the end where `at` < mirror. */
template <class T> DELAY_INLINE void storeFrames(const LinesAt& ln, int at, T w) noexcept
{
    storePair(ln.l, ln.r, at, w);
    if (at < lineMirror) storePair(ln.l + ln.size, ln.r + ln.size, at, w);
}

/** What is heard: the ducking gain, then width around the mid (both only heard, never fed back). */
template <bool STEADY, class T> DELAY_INLINE T heard(T y, T duckGain, T width) noexcept
{
    if constexpr (!STEADY) y = y * duckGain;
    const T mid = (y + swap(y)) * 0.5;
    T side = (y - swap(y)) * 0.5;
    if constexpr (!STEADY) side = side * width;
    return mid + side;
}

/** Into the block's output arrays at frame i. */
template <class T> DELAY_INLINE void storeOut(double* L, double* R, int i, T out) noexcept
{
    L[i] = out.l();
    R[i] = out.r();
}

#if DELAY_AVX_CLONE
DELAY_AVX_INLINE Quad limited(Quad w, double& lm) noexcept
{
    if (aboveFullScale(w) == 0) return w;
    alignas(32) double v[4];
    storeQuad(v, w);
    for (double& x : v)
        x = limitInto(x, lm);
    return loadQuad(v);
}
DELAY_AVX_INLINE bool anyAbove0(Quad c) noexcept
{
    return _mm256_movemask_pd(_mm256_cmp_pd(c.v, _mm256_setzero_pd(), _CMP_GT_OS)) != 0;
}
/** The same for two frames from `at` (not yet wrapped). */
DELAY_AVX_INLINE Quad holdFedAt(Quad w, const LinesAt& ln, int at, Quad hold, Quad pingPong) noexcept
{
    const int b = (at + 1) & ln.mask;
    const Quad s = quadOf(ln.l[(at - ln.holdL) & ln.mask], ln.r[(at - ln.holdR) & ln.mask],
                          ln.l[(b - ln.holdL) & ln.mask], ln.r[(b - ln.holdR) & ln.mask]);
    return holdFed(w, s, hold, pingPong);
}
DELAY_AVX_INLINE Quad guarded(Quad w) noexcept
{
    return within(w, 4.0);
}
/** Two frames from `at` (not yet wrapped): one store each side where the block's writes are straight. */
DELAY_AVX_INLINE void storeFrames(const LinesAt& ln, int at, Quad w) noexcept
{
    if (__builtin_expect(ln.straight, true))
    {
        storeLines(ln.l, ln.r, at, w);
        return;
    }
    alignas(32) double v[4];
    storeQuad(v, w);
    for (int k = 0; k < 2; ++k)
        storeFrames(ln, (at + k) & ln.mask, Sides::of(v[2 * k], v[2 * k + 1]));
}
DELAY_AVX_INLINE void storeOut(double* L, double* R, int i, Quad out) noexcept
{
    storeSides(L + i, R + i, out);
}
#endif

/** The loop's skeleton after the colour, for one step of a schedule (a frame in Sides or a Pair, two
    frames in a Quad) written at `at`: x the input, u the colour less its DC, y the colour heard.
    Returns what is heard. The hold feed reads only where `holdMayFeed` (the block's hold is not 0 all
    through) and the hold amount is above 0. */
template <bool STEADY, class T>
DELAY_INLINE T feedBackAndHear(T x, T u, T y, const FrameControls<T>& c, const LinesAt& ln, int at,
                               bool holdMayFeed, double& lm) noexcept
{
    T w = limited(fedBack<STEADY>(x, u, c.feedback, c.pingPong), lm);
    if constexpr (!STEADY)
        if (holdMayFeed && anyAbove0(c.hold)) w = where(c.hold, holdFedAt(w, ln, at, c.hold, c.pingPong), w);
    storeFrames(ln, at, guarded(w));
    return heard<STEADY>(y, c.duckGain, c.width);
}

} // namespace delay
