#pragma once

// The stages of the delay loop's colour and reads, written once for every lane type (Sides, Pair,
// Quad): the flavour stages, the loop filters, the soft limiter and the reads between samples, so
// that every loop gives the same bits. Audio thread; no allocation.

#include "DelayBiquad.h"
#include "DelayCurves.h"
#include "DelayFlavours.h"
#include "DelayPair.h"

#include <algorithm>
#include <cmath>

namespace delay
{

/** The two heads of a block gliding towards their wanted delays: per sample a head moves by
    (wanted - at) x k, held to -1 .. 0.75 samples. A head pair whose next step changes nothing stays
    where it is for the whole block (`moving` false). */
struct HeadGlide
{
    Pair wanted, k;
    bool moving = false;

    HeadGlide(double wantedL, double wantedR, double gk, Pair at, bool gliding) noexcept
        : wanted(Pair::of(wantedL, wantedR)), k(Pair::both(gk))
    {
        if (!gliding) return;
        const Pair next = at + step(at);
        moving = !(next.l() == at.l() && next.r() == at.r());
    }
    DELAY_INLINE Pair step(Pair at) const noexcept
    {
        return below(above((wanted - at) * k, Pair::both(-1.0)), Pair::both(0.75));
    }
};

/** The four-point Hermite curve between y0 (at f = 0) and y1 (at f = 1), with ym the newer and y2
    the older neighbour. */
template <class T> DELAY_INLINE T hermite(T ym, T y0, T y1, T y2, T f) noexcept
{
    const T c1 = 0.5 * (y1 - ym);
    const T c2 = ym - 2.5 * y0 + 2.0 * y1 - 0.5 * y2;
    const T c3 = 0.5 * (y2 - ym) + 1.5 * (y0 - y1);
    return ((c3 * f + c2) * f + c1) * f + y0;
}

/** The tape's losses after its saturation: two one-poles, the highs lost, then the very lows. */
template <class T, class C> DELAY_INLINE T tapeLoss(T y, T& t1, T& t2, C tapeA, C tapeB) noexcept
{
    t1 = t1 + tapeA * (y - t1); // the heads lose the highs
    y = t1;
    t2 = t2 + tapeB * (y - t2); // and the very lows
    return y - t2;
}

template <class T, class C> DELAY_INLINE T tapeStage(T x, T& t1, T& t2, C tapeA, C tapeB) noexcept
{
    return tapeLoss(saturateOf(x), t1, t2, tapeA, tapeB);
}

template <class T, class B, class C>
DELAY_INLINE T analogStage(T x, const B& bbd, T& a10, T& a11, T& a20, T& a21, T& env, C att, C rel) noexcept
{
    using std::abs;
    using std::sqrt;
    T v = tick(bbd, a10, a11, x);
    const T a = abs(v);
    env = env + ifGreater(a, env, att, rel) * (a - env); // follows a little late: attacks come out rounded
    const T k = sqrt(companderCeiling / above(env, companderFloor));
    const T u = v * k;
    v = u / (sqrt(1.0 + u * u) * k);
    return tick(bbd, a20, a21, v);
}

/** Low cut then high cut; each filter runs even while it is out of the path, so it is settled when
    it comes in. */
template <class T, class B>
DELAY_INLINE T loopFilters(T y, const B& hpC, T& hp0, T& hp1, bool hpOn, const B& lpC, T& lp0, T& lp1,
                           bool lpOn) noexcept
{
    const T hpOut = tick(hpC, hp0, hp1, y);
    const T o = hpOn ? hpOut : y;
    const T lpOut = tick(lpC, lp0, lp1, o);
    return lpOn ? lpOut : o;
}

/** The soft limiter on what goes back on the line; `lm` keeps the most it took off. */
inline double limitInto(double w, double& lm) noexcept
{
    const double a = std::abs(w);
    if (!(a > 1.0)) return w;
    const double t = limitAbove(a);
    lm = std::max(lm, a - t);
    return w < 0.0 ? -t : t;
}

/** rd() of both lines at once, left delay in lane 0, right in lane 1, behind write index `wi`. */
DELAY_INLINE Pair readPair(const float* lineL, const float* lineR, int wi, int mask, double hi,
                           Pair d) noexcept
{
    // Both lines at once. Each read takes the four neighbours (w - i - 2) .. (w - i + 1) in one
    // load; the three mirrored samples past the end of a line make that load valid at the wrap.
    // At a whole delay the curve gives y0 itself.
    const Pair dd = clampNaNLow(d, 2.0, hi);
#if DELAY_PAIR_SSE2
    const __m128i i = _mm_cvttpd_epi32(dd.v);
    const Pair f{_mm_sub_pd(dd.v, _mm_cvtepi32_pd(i))};
    const __m128i p = _mm_and_si128(_mm_sub_epi32(_mm_set1_epi32(wi - 2), i), _mm_set1_epi32(mask));
    const __m128 vL = _mm_loadu_ps(lineL + _mm_cvtsi128_si32(p));
    const __m128 vR = _mm_loadu_ps(lineR + _mm_cvtsi128_si32(_mm_shuffle_epi32(p, 1)));
    const __m128 older = _mm_unpacklo_ps(vL, vR); // y2 left, y2 right, y1 left, y1 right
    const __m128 newer = _mm_unpackhi_ps(vL, vR); // y0 left, y0 right, ym left, ym right
    const Pair y2{_mm_cvtps_pd(older)}, y1{_mm_cvtps_pd(_mm_movehl_ps(older, older))};
    const Pair y0{_mm_cvtps_pd(newer)}, ym{_mm_cvtps_pd(_mm_movehl_ps(newer, newer))};
#else
    const int iL = (int)dd.l(), iR = (int)dd.r();
    const Pair f = dd - Pair::of((double)iL, (double)iR);
    const auto tap = [&](int k)
    { return Pair::of(lineL[(wi - iL + k) & mask], lineR[(wi - iR + k) & mask]); };
    const Pair y2 = tap(-2), y1 = tap(-1), y0 = tap(0), ym = tap(1);
#endif
    return hermite(ym, y0, y1, y2, f);
}

/** The Diffuse stage of both channels as the two lanes of T (Sides or Pair): four all-passes in
    series (AP_G), stage k's lines at lines[2k] (left) and lines[2k + 1] (right), read at at[2k],
    at[2k + 1] and written at `writeAt`, then the soft limiter (all-passes keep the energy but can pile
    peaks up). */
template <class T> DELAY_INLINE T diffuseLanes(T x, float* const* lines, const int* at, int writeAt) noexcept
{
    T y = x;
    for (int s = 0; s < 4; ++s)
    {
        float* const l = lines[2 * s];
        float* const r = lines[2 * s + 1];
        const T d = T::of(l[at[2 * s]], r[at[2 * s + 1]]);
        const T v = y + AP_G * d;
        storePair(l, r, writeAt, v);
        y = d - AP_G * v;
    }
    if (bits(greater(abs(y), T::both(1.0))) == 0) return y; // the limiter changes nothing below full scale
    const double yl = limit(y.l());
    return T::of(yl, limit(y.r()));
}

} // namespace delay
