// The delay loop of a block whose reads (heads and hold feed) all lie behind the block: nothing
// written in the block is read again within it, so the loop splits into passes, and the passes
// without memory work on two frames at once in AVX registers. Every sample goes through the
// operations of the two-lane loop in the same order, so the bits are the same; only the order
// between samples of independent steps changes.
//
// Passes over the block: (A) input peaks, ducking envelope, ramps, read positions - one frame at a
// time; (B) the heads' reads, the fade and the tape's saturation - two frames at a time; (C) the
// flavour stages with memory (tape losses, the analog band limits and compander, the diffuse
// all-passes), low cut, high cut and DC blocker - one frame at a time; (D) feedback and ping-pong,
// limiter, hold feed, guard and write head, and what is heard - two frames at a time.

#include "DelayEngine.h"

#include "DelayLanes.h"

#include <algorithm>

namespace delay
{

#if DELAY_AVX_CLONE

bool Engine::readsBeforeBlock(const BlockRamps& r, int m, bool gliding) const noexcept
{
    // the hold feed reads `hold` samples back
    if (r.holdMayFeed() && (channels[0].hold <= m || channels[1].hold <= m)) return false;
    // A gliding head moves back by at most one sample per sample; the offsets ramp in a straight line.
    const double slack = (gliding ? 2.0 * m : (double)m) + 4.0;
    const double offL = std::min(r.offsetL.start, r.offsetL.start + m * r.offsetL.perSample);
    const double offR = std::min(r.offsetR.start, r.offsetR.start + m * r.offsetR.perSample);
    return channels[0].dA + offL >= slack && channels[1].dA + offR >= slack;
}

namespace
{
/** A block's frames through the passes, interleaved left then right: input, read positions, what
    the memoryless stages gave, the colour heard, the colour less its DC; and the ramps of a block
    that is not steady, each value in both lanes of its frame. */
template <bool STEADY> struct PassFrames
{
    static constexpr int N = 2 * Engine::CH, rampN = STEADY ? 1 : N;
    alignas(32) double X[N], D[N], S[N], Y[N], U[N];
    alignas(32) double FB[rampN], PP[rampN], HD[rampN], WD[rampN], G[rampN], DK[rampN];
};

/** One frame (Pair) or two (Quad) of a pass's array. */
template <class T> T framesAt(const double* at) noexcept;
template <> DELAY_INLINE Pair framesAt<Pair>(const double* at) noexcept
{
    return {_mm_load_pd(at)};
}
template <> DELAY_AVX_INLINE Quad framesAt<Quad>(const double* at) noexcept
{
    return loadQuad(at);
}
DELAY_INLINE void storeFramesAt(double* at, Pair x) noexcept
{
    _mm_store_pd(at, x.v);
}
DELAY_AVX_INLINE void storeFramesAt(double* at, Quad x) noexcept
{
    storeQuad(at, x);
}

/** The Diffuse all-passes of frame i (and i + 1), all of whose reads lie behind the block. */
DELAY_AVX_INLINE Quad diffuseFrames(Quad h, const AllPassLanes& ap, int i) noexcept
{
    return diffuseQuad(h, ap.lines, ap.at, i, ap.w + i);
}
DELAY_INLINE Pair diffuseFrames(Pair h, const AllPassLanes& ap, int i) noexcept
{
    int at[8];
    for (int k = 0; k < 8; ++k)
        at[k] = ap.at[k] + i;
    return diffuseLanes(h, ap.lines, at, ap.w + i);
}

/** Pass B after the heads' read h of frame i: the fade and the stages without memory (the tape's
    saturation; the Diffuse all-passes where they run in this pass). */
template <int FL, bool STEADY, class T>
DELAY_INLINE T shaped(T h, const PassFrames<STEADY>& f, int i, const AllPassLanes& ap,
                      bool allPassHere) noexcept
{
    if constexpr (!STEADY) h = h * framesAt<T>(f.G + 2 * i);
    if constexpr (FL == tape) h = saturateOf(h);
    if constexpr (FL == diffuse)
        if (allPassHere) h = diffuseFrames(h, ap, i);
    return h;
}

/** Pass D for frame i (and i + 1): the loop's skeleton after the colour, written at `at`; the
    output stored, what is heard returned. */
template <bool STEADY, class T>
DELAY_INLINE T fedAndHeard(const PassFrames<STEADY>& f, int i, double feedback, const LinesAt& ln, int at,
                           bool holdMayFeed, double& lm, double* L, double* R) noexcept
{
    const int j = 2 * i;
    FrameControls<T> c;
    if constexpr (STEADY)
        c = {T::both(feedback), T::both(0.0), T::both(0.0), T::both(1.0), T::both(1.0)};
    else
        c = {framesAt<T>(f.FB + j), framesAt<T>(f.PP + j), framesAt<T>(f.HD + j), framesAt<T>(f.WD + j),
             framesAt<T>(f.DK + j)};
    const T out = feedBackAndHear<STEADY>(framesAt<T>(f.X + j), framesAt<T>(f.U + j), framesAt<T>(f.Y + j), c,
                                          ln, at, holdMayFeed, lm);
    storeOut(L, R, i, out);
    return out;
}
} // namespace

template <int FL, bool STEADY>
__attribute__((target("avx"), flatten)) void
Engine::splitSamplesAvx(double* L, double* R, int m, const BlockRamps& r, BlockPeaks& pk) noexcept
{
    constexpr bool GLIDE = FL == tape || FL == analog;
    LinesAt lines = linesAt();
    const int w0 = w;
    lines.straight = w0 >= lineMirror && w0 + m <= lines.size;
    const double longest = (double)hi;
    PassFrames<STEADY> f;
    LaneRamps<Pair> ramp(r);
    const bool holdMayFeed = r.holdMayFeed();

    // (A) input peaks, ducking envelope, ramps, read positions: one frame at a time ------------------
    Pair dA = Pair::of(channels[0].dA, channels[1].dA);
    const HeadGlide heads(r.wantedL, r.wantedR, gk, dA, GLIDE);
    Pair o = Pair::of(r.offsetL.start, r.offsetR.start);
    const Pair dO = Pair::of(r.offsetL.perSample, r.offsetR.perSample);
    Pair inPk = Pair::of(pk.inputL, pk.inputR);
    const double att = dAtt, rel = dRel;
    double e = ducking.envelope;
    for (int i = 0; i < m; ++i)
    {
        const Pair x = Pair::of(L[i], R[i]);
        storeFramesAt(f.X + 2 * i, x);
        followInput(x, inPk, e, att, rel);
        if constexpr (!STEADY)
        {
            ramp.advance();
            storeFramesAt(f.FB + 2 * i, ramp.feedback.now);
            storeFramesAt(f.PP + 2 * i, ramp.pingPong.now);
            storeFramesAt(f.HD + 2 * i, ramp.hold.now);
            storeFramesAt(f.WD + 2 * i, ramp.width.now);
            storeFramesAt(f.G + 2 * i, ramp.fade.now);
            storeFramesAt(f.DK + 2 * i, ramp.duckGain.now);
        }
        o += dO;
        if constexpr (GLIDE)
            if (heads.moving) dA += heads.step(dA);
        storeFramesAt(f.D + 2 * i, dA + o);
    }

    // (B) the heads' reads, the fade, the stages without memory: two frames at a time ---------------
    AllPassLanes allPass;
    // The all-passes read at least a block back, and no line wraps within the block: they run here,
    // two frames at a time, instead of one frame at a time in (C).
    bool allPassHere = false;
    if constexpr (FL == diffuse)
    {
        allPass.prepare(channels, apW, apMask);
        allPassHere = allPass.w + m <= apMask + 1;
        for (int k = 0; k < 8; ++k)
            allPassHere =
                allPassHere && channels[k & 1].apLen[k >> 1] >= m && allPass.at[k] + m <= apMask + 1;
    }
    int i = 0;
    __m128i base = readBase(w0);
    for (; i + 2 <= m; i += 2, base = nextBase(base))
    {
        const Quad h = readQuad(lines.l, lines.r, base, lines.mask, longest, framesAt<Quad>(f.D + 2 * i));
        storeFramesAt(f.S + 2 * i, shaped<FL, STEADY>(h, f, i, allPass, allPassHere));
    }
    if (i < m)
    {
        const Pair h = readPair(lines.l, lines.r, (w0 + i) & lines.mask, lines.mask, longest,
                                framesAt<Pair>(f.D + 2 * i));
        storeFramesAt(f.S + 2 * i, shaped<FL, STEADY>(h, f, i, allPass, allPassHere));
    }
    if constexpr (FL == diffuse)
        if (allPassHere) allPass.w = (allPass.w + m) & apMask;

    // (C) the stages with memory, low cut, high cut, fade, DC blocker: one frame at a time -----------
    const ColourCoefficients<Pair> k = colourCoefficients<Pair>();
    ColourLanes<Pair> states = ColourLanes<Pair>::of<FL>(channels);
    for (i = 0; i < m; ++i)
    {
        Pair y = colour<FL, STEADY, true>(framesAt<Pair>(f.S + 2 * i), states, k,
                                          allPassHere ? nullptr : &allPass);
        if constexpr (!STEADY) y = y * framesAt<Pair>(f.G + 2 * i);
        storeFramesAt(f.U + 2 * i, dcBlocked(y, states.dc, k.dcA));
        storeFramesAt(f.Y + 2 * i, y);
    }

    // (D) the skeleton after the colour: feedback, limiter, hold, guard, write, what is heard: two
    // frames at a time ---------------------------------------------------------------------------------
    double lm = pk.limiter;
    const double feedback = r.feedback.start;
    Quad wetQ = {_mm256_setzero_pd()};
    for (i = 0; i + 2 <= m; i += 2)
    {
        const Quad out = fedAndHeard<STEADY, Quad>(f, i, feedback, lines, w0 + i, holdMayFeed, lm, L, R);
        wetQ = peakOf(wetQ, abs(out));
    }
    Pair wetPk = peakOf(Pair::of(pk.wetL, pk.wetR), framesMax(wetQ));
    if (i < m)
    {
        const Pair out =
            fedAndHeard<STEADY, Pair>(f, i, feedback, lines, (w0 + i) & lines.mask, holdMayFeed, lm, L, R);
        wetPk = peakOf(wetPk, abs(out));
    }

    if constexpr (GLIDE) unpair(dA, channels[0].dA, channels[1].dA); // crossfading heads stood still
    endLanes<FL>(states, inPk, wetPk, lm, e, m, allPass, pk);
    w = (w0 + m) & lines.mask;
}

template void Engine::splitSamplesAvx<digital, true>(double*, double*, int, const BlockRamps&,
                                                     BlockPeaks&) noexcept;
template void Engine::splitSamplesAvx<tape, true>(double*, double*, int, const BlockRamps&,
                                                  BlockPeaks&) noexcept;
template void Engine::splitSamplesAvx<analog, true>(double*, double*, int, const BlockRamps&,
                                                    BlockPeaks&) noexcept;
template void Engine::splitSamplesAvx<diffuse, true>(double*, double*, int, const BlockRamps&,
                                                     BlockPeaks&) noexcept;
template void Engine::splitSamplesAvx<digital, false>(double*, double*, int, const BlockRamps&,
                                                      BlockPeaks&) noexcept;
template void Engine::splitSamplesAvx<tape, false>(double*, double*, int, const BlockRamps&,
                                                   BlockPeaks&) noexcept;
template void Engine::splitSamplesAvx<analog, false>(double*, double*, int, const BlockRamps&,
                                                     BlockPeaks&) noexcept;
template void Engine::splitSamplesAvx<diffuse, false>(double*, double*, int, const BlockRamps&,
                                                      BlockPeaks&) noexcept;

#endif

} // namespace delay
