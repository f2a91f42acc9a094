// The two-lane loop: the plain loop with left and right as the two lanes of a Pair, for blocks whose
// heads cannot start a crossfade, built twice (SSE2, and AVX chosen at run time); and block(), which
// picks the loop for a control block: the plain one, the split one or this one.

#include "DelayEngine.h"

#include "DelayLanes.h"
#include "DelayLoopParts.h"

#include <algorithm>

namespace delay
{

template <int FL, bool STEADY>
DELAY_INLINE void Engine::pairLoop(double* L, double* R, int m, const Ramps& r, Peaks& pk) noexcept
{
    // The plain loop (samples()) with left and right as the two lanes of a Pair, operation for operation.
    // Only for blocks whose heads cannot start a crossfade (gliding heads, or crossfading heads at rest).
    // STEADY: feedback constant, no ping-pong, hold or ducking, width 100 %, fade 1 - the steps that
    // would multiply by 1, add 0 or route nothing are left out.
    constexpr bool GLIDE = FL == tape || FL == analog;
    auto& cl = channels[0];
    auto& cr = channels[1];
    // Everything the loop reads is copied in first: the output arrays could otherwise alias it.
    float* const lineL = bufL.data();
    float* const lineR = bufR.data();
    const int lineMask = mask, lineSize = size;
    const double longest = (double)hi;
    Pair dA = Pair::of(cl.dA, cr.dA);
    const HeadGlide heads(r.tl, r.tr, gk, dA, GLIDE);
    const double att = dAtt, rel = dRel;
    const Pair kTapeA = Pair::both(tapeA), kTapeB = Pair::both(tapeB), kAnAtt = Pair::both(anAtt),
               kAnRel = Pair::both(anRel), kDc = Pair::both(dcA);
    const PairBiquad kHp = inBothLanes(hpC), kLp = inBothLanes(lpC), kBbd = inBothLanes(bbd);
    const bool hpIn = hpOn, lpIn = lpOn;
    RampLanes ramp(r);
    const int holdL = cl.hold, holdR = cr.hold;
    Pair o = Pair::of(r.oL, r.oR);
    const Pair dO = Pair::of(r.dOL, r.dOR);
    Pair t1 = Pair::of(cl.t1, cr.t1), t2 = Pair::of(cl.t2, cr.t2), aEnv = Pair::of(cl.env, cr.env);
    Pair dc = Pair::of(cl.dc, cr.dc);
    Pair hp0 = Pair::of(cl.hp[0], cr.hp[0]), hp1 = Pair::of(cl.hp[1], cr.hp[1]);
    Pair lp0 = Pair::of(cl.lp[0], cr.lp[0]), lp1 = Pair::of(cl.lp[1], cr.lp[1]);
    Pair a10 = Pair::of(cl.a1[0], cr.a1[0]), a11 = Pair::of(cl.a1[1], cr.a1[1]);
    Pair a20 = Pair::of(cl.a2[0], cr.a2[0]), a21 = Pair::of(cl.a2[1], cr.a2[1]);
    Pair inPk = Pair::of(pk.iL, pk.iR), wetPk = Pair::of(pk.wL, pk.wR);
    double lm = pk.lm;
    double e = env;
    int wi = w;
    float* apLines[8];
    int apAt[8];
    if constexpr (FL == diffuse) allPassLanes(apLines, apAt);

    for (int i = 0; i < m; ++i)
    {
        const Pair x = Pair::of(L[i], R[i]);
        followInput(x, inPk, e, att, rel);
        if constexpr (!STEADY) ramp.advance();
        o += dO;
        if constexpr (GLIDE)
            if (heads.moving) dA += heads.step(dA);
        Pair h = readPair(lineL, lineR, wi, lineMask, longest, dA + o);
        if constexpr (!STEADY) h = h * ramp.g;
        Pair y;
        if constexpr (FL == tape)
            y = tapeStage(h, t1, t2, kTapeA, kTapeB);
        else if constexpr (FL == analog)
            y = analogStage(h, kBbd, a10, a11, a20, a21, aEnv, kAnAtt, kAnRel);
        else if constexpr (FL == diffuse)
        {
            y = diffuseLanes(h, apLines, apAt, apW);
            for (int& at : apAt)
                at = (at + 1) & apMask;
            apW = (apW + 1) & apMask;
        }
        else
            y = h;
        if constexpr (STEADY)
            y = tick(kLp, lp0, lp1, tick(kHp, hp0, hp1, y)); // both filters in the path
        else
            y = loopFilters(y, kHp, hp0, hp1, hpIn, kLp, lp0, lp1, lpIn);
        if constexpr (!STEADY) y = y * ramp.g;

        dc = dc + kDc * (y - dc);
        const Pair u = y - dc;
        Pair wv;
        if constexpr (STEADY)
            wv = x + ramp.fb * u;
        else
        {
            // left: x_l + pp ((x_l + x_r) / 2 - x_l), right: x_r (1 - pp)
            const Pair both = (x + swap(x)) * 0.5;
            wv = leftOf(x + ramp.pp * (both - x), x * (1.0 - ramp.pp)) +
                 ramp.fb * (u + ramp.pp * (swap(u) - u));
        }
        if (bits(greater(abs(wv), Pair::both(1.0))) != 0)
        {
            const double wl = limitInto(wv.l(), lm);
            wv = Pair::of(wl, limitInto(wv.r(), lm));
        }
        if constexpr (!STEADY)
            if (ramp.hd.l() > 0.0)
            {
                const Pair s = Pair::of(lineL[(wi - holdL) & lineMask], lineR[(wi - holdR) & lineMask]);
                wv += ramp.hd * (s + ramp.pp * (swap(s) - s) - wv);
            }
        wv = only(less(abs(wv), Pair::both(4.0)), wv);
        storePair(lineL, lineR, wi, wv);
        if (wi < mirror) storePair(lineL + lineSize, lineR + lineSize, wi, wv);
        wi = (wi + 1) & lineMask;

        if constexpr (!STEADY) y = y * ramp.dk;
        const Pair mid = (y + swap(y)) * 0.5;
        Pair side = (y - swap(y)) * 0.5;
        if constexpr (!STEADY) side = side * ramp.wd;
        const Pair out = mid + side;
        L[i] = out.l();
        R[i] = out.r();
        wetPk = peakOf(wetPk, abs(out));
    }

    storeLanes<FL>({dA, t1, t2, aEnv, a10, a11, a20, a21, hp0, hp1, lp0, lp1, dc, e}, inPk, wetPk, lm, m, pk);
    w = wi;
}

template <int FL, bool STEADY>
void Engine::pairSamples(double* L, double* R, int m, const Ramps& r, Peaks& pk) noexcept
{
    pairLoop<FL, STEADY>(L, R, m, r, pk);
}

#if DELAY_AVX_CLONE
// The same loop compiled for processors with AVX: the same IEEE operations in three-operand form
// (no fused multiply-add), so the same bits with fewer register copies.
template <int FL, bool STEADY>
__attribute__((target("avx"))) void Engine::pairSamplesAvx(double* L, double* R, int m, const Ramps& r,
                                                           Peaks& pk) noexcept
{
    pairLoop<FL, STEADY>(L, R, m, r, pk);
}
#endif

template <int FL> void Engine::block(double* L, double* R, int m, const Ramps& r, Peaks& pk) noexcept
{
    constexpr bool GLIDE = FL == tape || FL == analog;
    const auto& cl = channels[0];
    const auto& cr = channels[1];
    const bool atRest = GLIDE || (cl.xf == 0.0 && cr.xf == 0.0 && cl.dA == r.tl && cr.dA == r.tr);
    const bool steady = r.dfb == 0.0 && r.pp == 0.0 && r.dpp == 0.0 && r.hd == 0.0 && r.dhd == 0.0 &&
                        r.wd == 1.0 && r.dwd == 0.0 && r.g == 1.0 && r.dg == 0.0 && r.dk == 1.0 &&
                        r.ddk == 0.0 && hpOn && lpOn;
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

template void Engine::block<digital>(double*, double*, int, const Ramps&, Peaks&) noexcept;
template void Engine::block<tape>(double*, double*, int, const Ramps&, Peaks&) noexcept;
template void Engine::block<analog>(double*, double*, int, const Ramps&, Peaks&) noexcept;
template void Engine::block<diffuse>(double*, double*, int, const Ramps&, Peaks&) noexcept;

} // namespace delay
