// The two-lane schedule of the loop: frame by frame, left and right as the two lanes of a Pair,
// through the loop's skeleton (DelayLoopSteps.h), for blocks whose heads cannot start a crossfade;
// built twice (SSE2, and AVX chosen at run time). And block(), which picks the schedule for a
// control block: the plain one, the split one or this one.

#include "DelayEngine.h"

#include "DelayLanes.h"

#include <algorithm>

namespace delay
{

template <int FL, bool STEADY>
DELAY_INLINE void Engine::pairLoop(double* L, double* R, int m, const BlockRamps& r, BlockPeaks& pk) noexcept
{
    // Only for blocks whose heads cannot start a crossfade (gliding heads, or crossfading heads at
    // rest). Everything the loop reads is copied in first: the output arrays could otherwise alias it.
    constexpr bool GLIDE = FL == tape || FL == analog;
    const LinesAt lines = linesAt();
    const double longest = (double)hi;
    const double att = dAtt, rel = dRel;
    const ColourCoefficients<Pair> k = colourCoefficients<Pair>();
    ColourLanes<Pair> states = ColourLanes<Pair>::of<FL>(channels);
    AllPassLanes allPass;
    if constexpr (FL == diffuse) allPass.prepare(channels, apW, apMask);
    Pair dA = Pair::of(channels[0].dA, channels[1].dA);
    const HeadGlide heads(r.wantedL, r.wantedR, gk, dA, GLIDE);
    LaneRamps<Pair> ramp(r);
    Pair o = Pair::of(r.offsetL.start, r.offsetR.start);
    const Pair dO = Pair::of(r.offsetL.perSample, r.offsetR.perSample);
    Pair inPk = Pair::of(pk.inputL, pk.inputR), wetPk = Pair::of(pk.wetL, pk.wetR);
    double lm = pk.limiter, e = ducking.envelope;
    int wi = w;
    const bool holdMayFeed = r.holdMayFeed();

    for (int i = 0; i < m; ++i)
    {
        const Pair x = Pair::of(L[i], R[i]);
        followInput(x, inPk, e, att, rel);
        if constexpr (!STEADY) ramp.advance();
        o += dO;
        if constexpr (GLIDE)
            if (heads.moving) dA += heads.step(dA);
        Pair h = readPair(lines.l, lines.r, wi, lines.mask, longest, dA + o);
        if constexpr (!STEADY) h = h * ramp.fade.now;
        Pair y = colour<FL, STEADY>(h, states, k, &allPass);
        if constexpr (!STEADY) y = y * ramp.fade.now;
        const Pair u = dcBlocked(y, states.dc, k.dcA);
        const Pair out = feedBackAndHear<STEADY>(x, u, y, controlsOf(ramp), lines, wi, holdMayFeed, lm);
        wi = (wi + 1) & lines.mask;
        storeOut(L, R, i, out);
        wetPk = peakOf(wetPk, abs(out));
    }

    if constexpr (GLIDE) unpair(dA, channels[0].dA, channels[1].dA); // crossfading heads stood still
    endLanes<FL>(states, inPk, wetPk, lm, e, m, allPass, pk);
    w = wi;
}

template <int FL, bool STEADY>
void Engine::pairSamples(double* L, double* R, int m, const BlockRamps& r, BlockPeaks& pk) noexcept
{
    pairLoop<FL, STEADY>(L, R, m, r, pk);
}

#if DELAY_AVX_CLONE
// The same loop compiled for processors with AVX: the same IEEE operations in three-operand form
// (no fused multiply-add), so the same bits with fewer register copies.
template <int FL, bool STEADY>
__attribute__((target("avx"))) void Engine::pairSamplesAvx(double* L, double* R, int m, const BlockRamps& r,
                                                           BlockPeaks& pk) noexcept
{
    pairLoop<FL, STEADY>(L, R, m, r, pk);
}
#endif

template <int FL>
void Engine::block(double* L, double* R, int m, const BlockRamps& r, BlockPeaks& pk) noexcept
{
    constexpr bool GLIDE = FL == tape || FL == analog;
    const auto& cl = channels[0];
    const auto& cr = channels[1];
    const bool atRest = GLIDE || (cl.xf == 0.0 && cr.xf == 0.0 && cl.dA == r.wantedL && cr.dA == r.wantedR);
    const bool steady = r.steady() && corners.lowCutOn && corners.highCutOn;
    if (plainLoop || !atRest) samples<FL>(L, R, m, r, pk);
#if DELAY_AVX_CLONE
    else if (avx)
    {
        if (!splitOff && readsBeforeBlock(r, m, GLIDE))
        {
            if (steady)
                splitSamplesAvx<FL, true>(L, R, m, r, pk);
            else
                splitSamplesAvx<FL, false>(L, R, m, r, pk);
            return;
        }
        if (steady)
            pairSamplesAvx<FL, true>(L, R, m, r, pk);
        else
            pairSamplesAvx<FL, false>(L, R, m, r, pk);
    }
#endif
    else if (steady)
        pairSamples<FL, true>(L, R, m, r, pk);
    else
        pairSamples<FL, false>(L, R, m, r, pk);
}

template void Engine::block<digital>(double*, double*, int, const BlockRamps&, BlockPeaks&) noexcept;
template void Engine::block<tape>(double*, double*, int, const BlockRamps&, BlockPeaks&) noexcept;
template void Engine::block<analog>(double*, double*, int, const BlockRamps&, BlockPeaks&) noexcept;
template void Engine::block<diffuse>(double*, double*, int, const BlockRamps&, BlockPeaks&) noexcept;

} // namespace delay
