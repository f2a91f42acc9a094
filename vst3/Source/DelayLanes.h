#pragma once

// What the two-lane loop and the split loop share: the ramps in lanes, the input's peaks and
// envelope per frame, where the all-pass lines are read when a block starts, and how the lanes'
// states go back into the channels when it ends; written once so that both loops take the same steps
// and leave the engine in the same state. Included only by those two loops. Audio thread; no
// allocation.

#include "DelayEngine.h"

#include <algorithm>

namespace delay
{

DELAY_INLINE Engine::RampLanes::RampLanes(const Ramps& r) noexcept
    : fb(Pair::both(r.fb)), pp(Pair::both(r.pp)), hd(Pair::both(r.hd)), wd(Pair::both(r.wd)),
      g(Pair::both(r.g)), dk(Pair::both(r.dk)), dfb(Pair::both(r.dfb)), dpp(Pair::both(r.dpp)),
      dhd(Pair::both(r.dhd)), dwd(Pair::both(r.dwd)), dg(Pair::both(r.dg)), ddk(Pair::both(r.ddk))
{
}

DELAY_INLINE void Engine::RampLanes::advance() noexcept
{
    fb += dfb;
    pp += dpp;
    hd += dhd;
    wd += dwd;
    g += dg;
    dk += ddk;
}

/** One frame of input: its magnitudes raise the block's input peaks, and the larger of the two
    moves the ducking envelope `e` one sample on (attack step `att`, release step `rel`). */
DELAY_INLINE void followInput(Pair x, Pair& inPk, double& e, double att, double rel) noexcept
{
    const Pair ax = abs(x);
    inPk = peakOf(inPk, ax);
    const double a = std::max(ax.l(), ax.r());
    e += (a > e ? att : rel) * (a - e);
}

template <int FL>
DELAY_INLINE void Engine::storeLanes(const LaneState& st, Pair inPk, Pair wetPk, double lm, int m,
                                     Peaks& pk) noexcept
{
    auto& cl = channels[0];
    auto& cr = channels[1];
    if constexpr (FL == tape || FL == analog) unpair(st.dA, cl.dA, cr.dA); // crossfading heads stood still
    unpair(st.t1, cl.t1, cr.t1);
    unpair(st.t2, cl.t2, cr.t2);
    unpair(st.aEnv, cl.env, cr.env);
    unpair(st.a10, cl.a1[0], cr.a1[0]);
    unpair(st.a11, cl.a1[1], cr.a1[1]);
    unpair(st.a20, cl.a2[0], cr.a2[0]);
    unpair(st.a21, cl.a2[1], cr.a2[1]);
    unpair(st.hp0, cl.hp[0], cr.hp[0]);
    unpair(st.hp1, cl.hp[1], cr.hp[1]);
    unpair(st.lp0, cl.lp[0], cr.lp[0]);
    unpair(st.lp1, cl.lp[1], cr.lp[1]);
    unpair(st.dc, cl.dc, cr.dc);
    unpair(inPk, pk.iL, pk.iR);
    unpair(wetPk, pk.wL, pk.wR);
    pk.lm = lm;
    env = st.env;
    if constexpr (FL != diffuse)
        apW = (apW + m) & apMask; // the all-pass write index moves on every sample, used or not
}

DELAY_INLINE void Engine::allPassLanes(float* (&lines)[8], int (&at)[8]) noexcept
{
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 2; ++c)
        {
            lines[2 * k + c] = channels[c].ap[k].data();
            at[2 * k + c] = (apW - channels[c].apLen[k]) & apMask;
        }
}

} // namespace delay
