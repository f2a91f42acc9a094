// The plain schedule of the loop: frame by frame, left and right as two plain doubles (Sides), each
// channel's read head on its own (crossfading or gliding, with its read between samples), then the
// loop's skeleton (DelayLoopSteps.h). It is the reference the two-lane and split schedules give the
// bits of, and the loop of every block in which a crossfade may start or runs.

#include "DelayEngine.h"

#include "DelayLanes.h"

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

template <int FL>
void Engine::samples(double* L, double* R, int m, const BlockRamps& r, BlockPeaks& pk) noexcept
{
    constexpr bool GLIDE = FL == tape || FL == analog;
    auto& cl = channels[0];
    auto& cr = channels[1];
    const LinesAt lines = linesAt();
    const ColourCoefficients<Sides> k = colourCoefficients<Sides>();
    ColourLanes<Sides> states = ColourLanes<Sides>::of<FL>(channels);
    AllPassLanes allPass;
    if constexpr (FL == diffuse) allPass.prepare(channels, apW, apMask);
    LaneRamps<Sides> ramp(r);
    double oL = r.offsetL.start, oR = r.offsetR.start;
    Sides inPk = Sides::of(pk.inputL, pk.inputR), wetPk = Sides::of(pk.wetL, pk.wetR);
    double lm = pk.limiter, e = ducking.envelope;
    const bool holdMayFeed = r.holdMayFeed();

    for (int i = 0; i < m; ++i)
    {
        const Sides x = Sides::of(L[i], R[i]);
        followInput(x, inPk, e, dAtt, dRel);
        ramp.advance();
        oL += r.offsetL.perSample;
        oR += r.offsetR.perSample;
        // each channel's head on its own, faded in; the colour, faded out
        const double g = ramp.fade.now.l();
        const Sides h = Sides::of(head<GLIDE>(cl, lines.l, r.wantedL, oL) * g,
                                  head<GLIDE>(cr, lines.r, r.wantedR, oR) * g);
        const Sides y = colour<FL, false>(h, states, k, &allPass) * ramp.fade.now;
        const Sides u = dcBlocked(y, states.dc, k.dcA);
        const Sides out = feedBackAndHear<false>(x, u, y, controlsOf(ramp), lines, w, holdMayFeed, lm);
        w = (w + 1) & mask;
        storeOut(L, R, i, out);
        wetPk = peakOf(wetPk, abs(out));
    }

    endLanes<FL>(states, inPk, wetPk, lm, e, m, allPass, pk);
}

template void Engine::samples<digital>(double*, double*, int, const BlockRamps&, BlockPeaks&) noexcept;
template void Engine::samples<tape>(double*, double*, int, const BlockRamps&, BlockPeaks&) noexcept;
template void Engine::samples<analog>(double*, double*, int, const BlockRamps&, BlockPeaks&) noexcept;
template void Engine::samples<diffuse>(double*, double*, int, const BlockRamps&, BlockPeaks&) noexcept;

} // namespace delay
