// The plain per-sample loop, one channel after the other, with its one-channel stages in signal
// order: the read head (crossfading or gliding) and the read between samples, the colour of a
// repeat (flavour stage, low cut, high cut) and the write head. It is the reference the two-lane
// and split loops give the bits of, and the loop of every block in which a crossfade may start or
// runs.

#include "DelayEngine.h"

#include "DelayCurves.h"
#include "DelayFlavours.h"
#include "DelayLoopParts.h"

#include <algorithm>
#include <cmath>

namespace delay
{

double Engine::rd(const float* line, double d) const noexcept
{
    if (!(d >= 2.0))
        d = 2.0;
    else if (d > (double)hi)
        d = (double)hi;
    const int i = (int)d;
    const double f = d - (double)i;
    const double y0 = line[(w - i) & mask];
    if (f == 0.0) return y0;
    const double ym = line[(w - i + 1) & mask];
    const double y1 = line[(w - i - 1) & mask];
    const double y2 = line[(w - i - 2) & mask];
    return hermite(ym, y0, y1, y2, f);
}

template <bool GLIDE> double Engine::head(Channel& c, const float* line, double wanted, double off) noexcept
{
    if constexpr (GLIDE)
    {
        double step = (wanted - c.dA) * gk;
        if (step < -1.0) step = -1.0;
        if (step > 0.75) step = 0.75;
        c.dA += step;
        return rd(line, c.dA + off);
    }
    else
    {
        if (c.xf == 0.0)
        {
            if (c.dA == wanted) return rd(line, c.dA + off);
            c.dB = wanted;
        }
        c.xf += xinc;
        if (c.xf >= 1.0)
        {
            c.dA = c.dB;
            c.xf = 0.0;
            return rd(line, c.dA + off);
        }
        const double t = c.xf * c.xf * (3.0 - 2.0 * c.xf);
        return rd(line, c.dA + off) * (1.0 - t) + rd(line, c.dB + off) * t;
    }
}

double Engine::diffuseStage(Channel& c, double x) noexcept
{
    double y = x;
    for (int s = 0; s < 4; ++s)
    {
        const double d = c.ap[s][(size_t)((apW - c.apLen[s]) & apMask)];
        const double v = y + AP_G * d;
        c.ap[s][(size_t)apW] = (float)v;
        y = d - AP_G * v;
    }
    return limit(y); // all-passes keep the energy but can pile peaks up
}

template <int FL> double Engine::colour(Channel& c, double x) noexcept
{
    double y = x;
    if constexpr (FL == tape)
        y = tapeStage(x, c.t1, c.t2, tapeA, tapeB);
    else if constexpr (FL == analog)
        y = analogStage(x, bbd, c.a1[0], c.a1[1], c.a2[0], c.a2[1], c.env, anAtt, anRel);
    else if constexpr (FL == diffuse)
        y = diffuseStage(c, x);
    return loopFilters(y, hpC, c.hp[0], c.hp[1], hpOn, lpC, c.lp[0], c.lp[1], lpOn);
}

void Engine::write(float* line, int at, double v) const noexcept
{
    line[at] = (float)v;
    if (at < mirror) line[at + size] = (float)v;
}

template <int FL> void Engine::samples(double* L, double* R, int m, const Ramps& r, Peaks& pk) noexcept
{
    constexpr bool GLIDE = FL == tape || FL == analog;
    auto& cl = channels[0];
    auto& cr = channels[1];
    float* const lineL = bufL.data();
    float* const lineR = bufR.data();
    double fbv = r.fb, ppv = r.pp, hdv = r.hd, wdv = r.wd, g = r.g, dkv = r.dk, oL = r.oL, oR = r.oR;

    for (int i = 0; i < m; ++i)
    {
        const double xl = L[i], xr = R[i];
        // input peaks and the ducking envelope
        pk.iL = std::max(pk.iL, std::abs(xl));
        pk.iR = std::max(pk.iR, std::abs(xr));
        const double a = std::max(std::abs(xl), std::abs(xr));
        env += (a > env ? dAtt : dRel) * (a - env);
        // ramps
        fbv += r.dfb;
        ppv += r.dpp;
        hdv += r.dhd;
        wdv += r.dwd;
        g += r.dg;
        dkv += r.ddk;
        oL += r.dOL;
        oR += r.dOR;
        // heads and colour, faded in and out
        double yl = colour<FL>(cl, head<GLIDE>(cl, lineL, r.tl, oL) * g) * g;
        double yr = colour<FL>(cr, head<GLIDE>(cr, lineR, r.tr, oR) * g) * g;
        apW = (apW + 1) & apMask;
        // DC blocker of what is fed back
        cl.dc += dcA * (yl - cl.dc);
        const double ul = yl - cl.dc;
        cr.dc += dcA * (yr - cr.dc);
        const double ur = yr - cr.dc;
        // input and feedback, routed by ping-pong
        double wl = xl + ppv * ((xl + xr) * 0.5 - xl) + fbv * (ul + ppv * (ur - ul));
        double wr = xr * (1.0 - ppv) + fbv * (ur + ppv * (ul - ur));
        // soft limiter
        wl = limitInto(wl, pk.lm);
        wr = limitInto(wr, pk.lm);
        // hold feed
        if (hdv > 0.0)
        {
            const double sl = lineL[(w - cl.hold) & mask];
            const double sr = lineR[(w - cr.hold) & mask];
            wl += hdv * (sl + ppv * (sr - sl) - wl);
            wr += hdv * (sr + ppv * (sl - sr) - wr);
        }
        // guard and write
        if (!(wl > -4.0 && wl < 4.0)) wl = 0.0;
        if (!(wr > -4.0 && wr < 4.0)) wr = 0.0;
        write(lineL, w, wl);
        write(lineR, w, wr);
        w = (w + 1) & mask;
        // ducking and width, heard only
        yl *= dkv;
        yr *= dkv;
        const double mid = (yl + yr) * 0.5;
        const double side = (yl - yr) * 0.5 * wdv;
        L[i] = mid + side;
        R[i] = mid - side;
        pk.wL = std::max(pk.wL, std::abs(L[i]));
        pk.wR = std::max(pk.wR, std::abs(R[i]));
    }
}

template void Engine::samples<digital>(double*, double*, int, const Ramps&, Peaks&) noexcept;
template void Engine::samples<tape>(double*, double*, int, const Ramps&, Peaks&) noexcept;
template void Engine::samples<analog>(double*, double*, int, const Ramps&, Peaks&) noexcept;
template void Engine::samples<diffuse>(double*, double*, int, const Ramps&, Peaks&) noexcept;

} // namespace delay
