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
#include "DelayLoopParts.h"
#include "DelayQuad.h"

namespace delay
{

#if DELAY_AVX_CLONE

bool Engine::readsBeforeBlock(const Ramps& r, int m, bool gliding) const noexcept
{
    // the hold feed reads `hold` samples back
    const bool holdFeed = !(r.hd == 0.0 && r.dhd == 0.0);
    if (holdFeed && (channels[0].hold <= m || channels[1].hold <= m)) return false;
    // A gliding head moves back by at most one sample per sample; the offsets ramp in a straight line.
    const double slack = (gliding ? 2.0 * m : (double)m) + 4.0;
    const double offL = std::min(r.oL, r.oL + m * r.dOL), offR = std::min(r.oR, r.oR + m * r.dOR);
    return channels[0].dA + offL >= slack && channels[1].dA + offR >= slack;
}

template <int FL, bool STEADY>
__attribute__((target("avx"), flatten)) void Engine::splitSamplesAvx(double* L, double* R, int m,
                                                                     const Ramps& r, Peaks& pk) noexcept
{
    constexpr bool GLIDE = FL == tape || FL == analog;
    auto& cl = channels[0];
    auto& cr = channels[1];
    float* const lineL = bufL.data();
    float* const lineR = bufR.data();
    const int lineMask = mask, lineSize = size, w0 = w;
    const double longest = (double)hi;
    // frames interleaved, left then right: input, read positions, stage output, filtered, fed back
    alignas(32) double X[2 * CH], D[2 * CH], S[2 * CH], Y[2 * CH], U[2 * CH];
    // the ramps of a block that is not steady, each value in both lanes of its frame
    alignas(32) double FB[STEADY ? 1 : 2 * CH], PP[STEADY ? 1 : 2 * CH], HD[STEADY ? 1 : 2 * CH],
        WD[STEADY ? 1 : 2 * CH], G[STEADY ? 1 : 2 * CH], DK[STEADY ? 1 : 2 * CH];
    RampLanes ramp(r);
    const bool holdFeed = !(r.hd == 0.0 && r.dhd == 0.0); // the hold feed can act in this block

    // (A) ------------------------------------------------------------------------------------------
    Pair dA = Pair::of(cl.dA, cr.dA);
    const HeadGlide heads(r.tl, r.tr, gk, dA, GLIDE);
    Pair o = Pair::of(r.oL, r.oR);
    const Pair dO = Pair::of(r.dOL, r.dOR);
    Pair inPk = Pair::of(pk.iL, pk.iR);
    const double att = dAtt, rel = dRel;
    double e = env;
    for (int i = 0; i < m; ++i)
    {
        const Pair x = Pair::of(L[i], R[i]);
        _mm_store_pd(X + 2 * i, x.v);
        followInput(x, inPk, e, att, rel);
        if constexpr (!STEADY)
        {
            ramp.advance();
            _mm_store_pd(FB + 2 * i, ramp.fb.v);
            _mm_store_pd(PP + 2 * i, ramp.pp.v);
            _mm_store_pd(HD + 2 * i, ramp.hd.v);
            _mm_store_pd(WD + 2 * i, ramp.wd.v);
            _mm_store_pd(G + 2 * i, ramp.g.v);
            _mm_store_pd(DK + 2 * i, ramp.dk.v);
        }
        o += dO;
        if constexpr (GLIDE)
            if (heads.moving) dA += heads.step(dA);
        _mm_store_pd(D + 2 * i, (dA + o).v);
    }

    // (B) ------------------------------------------------------------------------------------------
    int i = 0;
    __m128i base = readBase(w0);
    float* apLines[8];
    int apAt[8];
    if constexpr (FL == diffuse) allPassLanes(apLines, apAt);
    // The all-passes read at least a block back, and no line wraps within the block: they run here,
    // two frames at a time, instead of one frame at a time in (C).
    bool apHere = false;
    const int ap0 = apW;
    if constexpr (FL == diffuse)
    {
        apHere = ap0 + m <= apMask + 1;
        for (int k = 0; k < 8; ++k)
            apHere = apHere && channels[k & 1].apLen[k >> 1] >= m && apAt[k] + m <= apMask + 1;
    }
    for (; i + 2 <= m; i += 2, base = nextBase(base))
    {
        Quad h = readQuad(lineL, lineR, base, lineMask, longest, loadQuad(D + 2 * i));
        if constexpr (!STEADY) h = h * loadQuad(G + 2 * i);
        if constexpr (FL == tape) h = saturateOf(h);
        if constexpr (FL == diffuse)
            if (apHere) h = diffuseQuad(h, apLines, apAt, i, ap0 + i);
        storeQuad(S + 2 * i, h);
    }
    if (i < m)
    {
        Pair h = readPair(lineL, lineR, (w0 + i) & lineMask, lineMask, longest, Pair{_mm_load_pd(D + 2 * i)});
        if constexpr (!STEADY) h = h * Pair{_mm_load_pd(G + 2 * i)};
        if constexpr (FL == tape) h = saturateOf(h);
        if constexpr (FL == diffuse)
            if (apHere)
            {
                int at[8];
                for (int k = 0; k < 8; ++k)
                    at[k] = apAt[k] + i;
                h = diffuseLanes(h, apLines, at, ap0 + i);
            }
        _mm_store_pd(S + 2 * i, h.v);
    }
    if constexpr (FL == diffuse)
        if (apHere) apW = (ap0 + m) & apMask;

    // (C) ------------------------------------------------------------------------------------------
    const Pair kTapeA = Pair::both(tapeA), kTapeB = Pair::both(tapeB), kDc = Pair::both(dcA);
    const Pair kAnAtt = Pair::both(anAtt), kAnRel = Pair::both(anRel);
    const PairBiquad kHp = inBothLanes(hpC), kLp = inBothLanes(lpC), kBbd = inBothLanes(bbd);
    Pair a10 = Pair::of(cl.a1[0], cr.a1[0]), a11 = Pair::of(cl.a1[1], cr.a1[1]);
    Pair a20 = Pair::of(cl.a2[0], cr.a2[0]), a21 = Pair::of(cl.a2[1], cr.a2[1]);
    Pair aEnv = Pair::of(cl.env, cr.env);
    const bool hpIn = hpOn, lpIn = lpOn;
    Pair t1 = Pair::of(cl.t1, cr.t1), t2 = Pair::of(cl.t2, cr.t2), dc = Pair::of(cl.dc, cr.dc);
    Pair hp0 = Pair::of(cl.hp[0], cr.hp[0]), hp1 = Pair::of(cl.hp[1], cr.hp[1]);
    Pair lp0 = Pair::of(cl.lp[0], cr.lp[0]), lp1 = Pair::of(cl.lp[1], cr.lp[1]);
    for (i = 0; i < m; ++i)
    {
        Pair y{_mm_load_pd(S + 2 * i)};
        if constexpr (FL == tape)
            y = tapeLoss(y, t1, t2, kTapeA, kTapeB);
        else if constexpr (FL == analog)
            y = analogStage(y, kBbd, a10, a11, a20, a21, aEnv, kAnAtt, kAnRel);
        else if constexpr (FL == diffuse)
            if (!apHere)
            {
                y = diffuseLanes(y, apLines, apAt, apW);
                for (int& at : apAt)
                    at = (at + 1) & apMask;
                apW = (apW + 1) & apMask;
            }
        if constexpr (STEADY)
            y = tick(kLp, lp0, lp1, tick(kHp, hp0, hp1, y)); // both filters in the path
        else
        {
            y = loopFilters(y, kHp, hp0, hp1, hpIn, kLp, lp0, lp1, lpIn);
            y = y * Pair{_mm_load_pd(G + 2 * i)};
        }
        dc = dc + kDc * (y - dc);
        _mm_store_pd(Y + 2 * i, y.v);
        _mm_store_pd(U + 2 * i, (y - dc).v);
    }

    // (D) ------------------------------------------------------------------------------------------
    const Quad fbk = quadOf(r.fb);
    const int holdL = cl.hold, holdR = cr.hold;
    const bool straight = w0 + m <= lineSize; // the write head does not wrap within the block
    double lm = pk.lm;
    Quad wetQ = {_mm256_setzero_pd()};
    Pair wetPk = Pair::of(pk.wL, pk.wR);
    for (i = 0; i + 2 <= m; i += 2)
    {
        const Quad x = loadQuad(X + 2 * i), u = loadQuad(U + 2 * i);
        Quad wv;
        if constexpr (STEADY)
            wv = x + fbk * u;
        else
        {
            // left: x_l + pp ((x_l + x_r) / 2 - x_l), right: x_r (1 - pp), as the two-lane loop
            const Quad pq = loadQuad(PP + 2 * i);
            const Quad both = (x + swap(x)) * 0.5;
            wv =
                leftOf(x + pq * (both - x), x * (1.0 - pq)) + loadQuad(FB + 2 * i) * (u + pq * (swap(u) - u));
        }
        if (aboveFullScale(wv) != 0)
        {
            alignas(32) double v[4];
            storeQuad(v, wv);
            for (double& x : v)
                x = limitInto(x, lm);
            wv = loadQuad(v);
        }
        if constexpr (!STEADY)
            if (holdFeed)
            {
                const Quad hq = loadQuad(HD + 2 * i), pq = loadQuad(PP + 2 * i);
                const int a = (w0 + i) & lineMask, b = (w0 + i + 1) & lineMask;
                const Quad sq = quadOf(lineL[(a - holdL) & lineMask], lineR[(a - holdR) & lineMask],
                                       lineL[(b - holdL) & lineMask], lineR[(b - holdR) & lineMask]);
                wv = where(hq, wv + hq * (sq + pq * (swap(sq) - sq) - wv), wv); // only where hd > 0
            }
        wv = within(wv, 4.0);
        if (straight)
            storeLines(lineL, lineR, w0 + i, wv);
        else
        {
            alignas(32) double v[4];
            storeQuad(v, wv);
            for (int k = 0; k < 2; ++k)
            {
                const int at = (w0 + i + k) & lineMask;
                lineL[at] = (float)v[2 * k];
                lineR[at] = (float)v[2 * k + 1];
            }
        }
        Quad y = loadQuad(Y + 2 * i);
        if constexpr (!STEADY) y = y * loadQuad(DK + 2 * i);
        const Quad mid = (y + swap(y)) * 0.5;
        Quad side = (y - swap(y)) * 0.5;
        if constexpr (!STEADY) side = side * loadQuad(WD + 2 * i);
        const Quad out = mid + side;
        storeSides(L + i, R + i, out);
        wetQ = peakOf(wetQ, abs(out));
    }
    wetPk = peakOf(wetPk, framesMax(wetQ));
    if (i < m)
    {
        const Pair x{_mm_load_pd(X + 2 * i)}, u{_mm_load_pd(U + 2 * i)};
        Pair wv;
        if constexpr (STEADY)
            wv = x + r.fb * u;
        else
        {
            const Pair pq{_mm_load_pd(PP + 2 * i)};
            const Pair both = (x + swap(x)) * 0.5;
            wv = leftOf(x + pq * (both - x), x * (1.0 - pq)) +
                 Pair{_mm_load_pd(FB + 2 * i)} * (u + pq * (swap(u) - u));
        }
        if (bits(greater(abs(wv), Pair::both(1.0))) != 0)
        {
            const double wl = limitInto(wv.l(), lm);
            wv = Pair::of(wl, limitInto(wv.r(), lm));
        }
        const int at = (w0 + i) & lineMask;
        if constexpr (!STEADY)
        {
            const Pair hq{_mm_load_pd(HD + 2 * i)};
            if (hq.l() > 0.0)
            {
                const Pair pq{_mm_load_pd(PP + 2 * i)};
                const Pair sp = Pair::of(lineL[(at - holdL) & lineMask], lineR[(at - holdR) & lineMask]);
                wv += hq * (sp + pq * (swap(sp) - sp) - wv);
            }
        }
        wv = only(less(abs(wv), Pair::both(4.0)), wv);
        storePair(lineL, lineR, at, wv);
        Pair y{_mm_load_pd(Y + 2 * i)};
        if constexpr (!STEADY) y = y * Pair{_mm_load_pd(DK + 2 * i)};
        Pair side = (y - swap(y)) * 0.5;
        if constexpr (!STEADY) side = side * Pair{_mm_load_pd(WD + 2 * i)};
        const Pair out = (y + swap(y)) * 0.5 + side;
        L[i] = out.l();
        R[i] = out.r();
        wetPk = peakOf(wetPk, abs(out));
    }
    // the mirror past the end repeats the first samples of the line
    if (w0 < mirror || !straight)
        for (int k = 0; k < mirror; ++k)
        {
            lineL[lineSize + k] = lineL[k];
            lineR[lineSize + k] = lineR[k];
        }

    storeLanes<FL>({dA, t1, t2, aEnv, a10, a11, a20, a21, hp0, hp1, lp0, lp1, dc, e}, inPk, wetPk, lm, m, pk);
    w = (w0 + m) & lineMask;
}

template void Engine::splitSamplesAvx<digital, true>(double*, double*, int, const Ramps&, Peaks&) noexcept;
template void Engine::splitSamplesAvx<tape, true>(double*, double*, int, const Ramps&, Peaks&) noexcept;
template void Engine::splitSamplesAvx<analog, true>(double*, double*, int, const Ramps&, Peaks&) noexcept;
template void Engine::splitSamplesAvx<diffuse, true>(double*, double*, int, const Ramps&, Peaks&) noexcept;
template void Engine::splitSamplesAvx<digital, false>(double*, double*, int, const Ramps&, Peaks&) noexcept;
template void Engine::splitSamplesAvx<tape, false>(double*, double*, int, const Ramps&, Peaks&) noexcept;
template void Engine::splitSamplesAvx<analog, false>(double*, double*, int, const Ramps&, Peaks&) noexcept;
template void Engine::splitSamplesAvx<diffuse, false>(double*, double*, int, const Ramps&, Peaks&) noexcept;

#endif

} // namespace delay
