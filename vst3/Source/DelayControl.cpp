// The control block: once every 64 samples (or per shorter host block) the settings become the
// block's targets, the smoothed values glide one block nearer them, the flavour switches behind its
// fade (clearColour() empties the new flavour's states), the filter corners follow, and the
// modulation, tape wander and ducking give their values at the block's end. The samples then get it
// all as straight ramps (Ramps) from the loop that fits the block (block(), DelayPairLoop.cpp).

#include "DelayEngine.h"

#include "DelayFlavours.h"
#include "DelayModulation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace delay
{

namespace
{
inline void raise(std::atomic<float>& held, double v) noexcept
{
    const float f = (float)v;
    if (f > held.load(std::memory_order_relaxed)) held.store(f, std::memory_order_relaxed);
}
/** A smoothed value one block nearer its target, snapped to it within `snap`. */
inline double glideTo(double from, double target, double k, double snap) noexcept
{
    const double to = from + (target - from) * k;
    return std::abs(target - to) < snap ? target : to;
}
} // namespace

Engine::BlockSteps Engine::stepsOf(int m) const noexcept
{
    const double M = (double)m;
    const double wowStep = twoPi * wowHz * M / fs, flStep = twoPi * flutterHz * M / fs;
    return {m,
            1.0 - std::exp(-M / (stereoGlideSeconds * fs)),
            1.0 - std::exp(-M / (holdSeconds * fs)),
            1.0 - std::exp(-M / (duckDownSeconds * fs)),
            1.0 - std::exp(-M / (duckUpSeconds * fs)),
            wowStep,
            std::cos(wowStep),
            std::sin(wowStep),
            flStep,
            std::cos(flStep),
            std::sin(flStep)};
}

const Engine::BlockSteps& Engine::stepsFor(int m) noexcept
{
    if (m == CH) return fullSteps;
    if (m != shortSteps.m) shortSteps = stepsOf(m);
    return shortSteps;
}

void Engine::derive() noexcept
{
    auto& d = derived;
    std::memcpy(d.key, settings, sizeof(d.key));
    d.bpm = host.bpm;
    d.hasBpm = host.hasBpm;
    d.valid = true;
    d.mode = readChoice(settings[idx::mode], 2);
    d.holdOn = readSwitch(settings[idx::hold]);
    d.want = readChoice(settings[idx::flavour], 3);
    d.msL = timeOf(settings, host);
    const double tl = d.msL * fs * 0.001;
    const double tr = d.mode == dual ? ratioOf(settings[idx::spread]) * d.msL * fs * 0.001 : tl;
    const double top = hi - headRoomSeconds * fs;
    d.tlGlide = clampDelay(tl, top);
    d.trGlide = clampDelay(tr, top);
    d.tlWhole = clampDelay(std::round(tl), top);
    d.trWhole = clampDelay(std::round(tr), top);
    d.fbT = settings[idx::feedback] / 100.0;
    d.ppT = d.mode == pingPong ? 1.0 : 0.0;
    d.hdT = d.holdOn ? 1.0 : 0.0;
    d.wdT = settings[idx::width] / 100.0;
    d.modT = modMs(settings[idx::moddepth], settings[idx::modrate]) * fs * 0.001;
}

void Engine::chunk(double* L, double* R, int o, int m)
{
    const double M = (double)m;
    // the block's glide steps and the choices
    const BlockSteps& steps = stepsFor(m);
    const double k20 = steps.k20;
    // what the settings and the tempo give, worked out again only when one of them changes
    if (!derived.valid || !(derived.bpm == host.bpm) || derived.hasBpm != host.hasBpm ||
        std::memcmp(derived.key, settings, sizeof(derived.key)) != 0)
        derive();
    const bool holdOn = derived.holdOn;
    const int want = derived.want;

    // flavour switch behind the fade
    const double g0 = fade;
    const double gStep = M / (flavourFadeSeconds * fs);
    bool jump = !primed;
    if (!primed) fl = want;
    if (want != fl && g0 == 0.0)
    {
        fl = want;
        clearColour();
        jump = true;
    }
    const double g1 = want != fl ? std::max(0.0, g0 - gStep) : std::min(1.0, g0 + gStep);
    fade = g1;
    glide = fl == tape || fl == analog;

    // delay times: gliding heads take them as they are, crossfading heads to the whole sample
    const double msL = derived.msL;
    const double tl = glide ? derived.tlGlide : derived.tlWhole;
    const double tr = glide ? derived.trGlide : derived.trWhole;

    // targets
    const double fbT = derived.fbT;
    const double ppT = derived.ppT;
    const double hdT = derived.hdT;
    const double wdT = derived.wdT;
    const double modT = derived.modT;

    // jump the heads
    if (jump)
    {
        channels[0].dA = channels[0].dB = tl;
        channels[1].dA = channels[1].dB = tr;
        channels[0].xf = channels[1].xf = 0.0;
    }

    // the first block takes every value as it is
    if (!primed)
    {
        fb = fbT;
        pp = ppT;
        hd = hdT;
        wd = wdT;
        modA = modT;
        fLow = settings[idx::lowcut];
        fHigh = settings[idx::highcut];
        fBbd = bbdCut(msL);
        setHP(hpC, fLow);
        setLP(lpC, fHigh);
        setLP(bbd, fBbd);
        primed = true;
    }

    // hold capture
    if (holdOn && !holding)
        for (auto& ch : channels)
        {
            const double d = std::round(ch.xf > 0.5 ? ch.dB : ch.dA);
            ch.hold = d < 1.0 ? 1 : (d > (double)hi ? hi : (int)d);
        }
    holding = holdOn;

    // glides
    const double fb0 = fb, pp0 = pp, hd0 = hd, wd0 = wd;
    fb = glideTo(fb0, fbT, k20, 1e-5);
    pp = glideTo(pp0, ppT, k20, 1e-4);
    hd = glideTo(hd0, hdT, steps.kHold, 1e-4);
    wd = glideTo(wd0, wdT, k20, 1e-5);
    modA += (modT - modA) * k20;
    if (modA < 1e-9) modA = 0.0;

    // loop filter corners
    {
        const double lowcut = settings[idx::lowcut];
        double f = fLow + (lowcut - fLow) * k20;
        if (std::abs(f - lowcut) < 0.01) f = lowcut;
        if (f != fLow)
        {
            fLow = f;
            setHP(hpC, f);
        }
        const double highcut = settings[idx::highcut];
        f = fHigh + (highcut - fHigh) * k20;
        if (std::abs(f - highcut) < 0.5) f = highcut;
        if (f != fHigh)
        {
            fHigh = f;
            setLP(lpC, f);
        }
        hpOn = fLow > 20.5;
        lpOn = fHigh < 19900.0;
    }

    // the bucket-brigade corner follows the heads
    if (fl == analog)
    {
        const double f = bbdCut((channels[0].dA + channels[1].dA) * 500.0 / fs);
        if (std::abs(f - fBbd) > 1.0)
        {
            fBbd = f;
            setLP(bbd, f);
        }
    }

    // modulation offsets at the end of the block
    ph += twoPi * settings[idx::modrate] * M / fs;
    if (ph > twoPi) ph -= twoPi;
    // With no swing the offsets are 0 whatever the phase (a zero product, its sign aside).
    double offL = modA == 0.0 ? 0.0 : modA * std::sin(ph);
    double offR = modA == 0.0 ? 0.0 : modA * std::cos(ph);
    if (fl == tape)
    {
        const double wow0 = wowPh, fl0 = flPh;
        wowPh += steps.wowStep;
        if (wowPh > twoPi) wowPh -= twoPi;
        flPh += steps.flStep;
        if (flPh > twoPi) flPh -= twoPi;
        const double wowSin = wowSine.next(wow0, steps.wowStep, steps.wowCos, steps.wowSin, wowPh);
        const double flSin = flSine.next(fl0, steps.flStep, steps.flCos, steps.flSin, flPh);
        seed = seed * lcgMul + lcgAdd;
        const double rnd = seed / 2147483648.0 - 1.0;
        const double kd = M / (driftSeconds * fs);
        drift0 = drift0 * (1.0 - kd) + rnd * std::sqrt(kd) * driftScale;
        drift += (drift0 - drift) * (M / (driftSmoothSeconds * fs));
        const double wow = std::min(msL / wanderFullMs, 1.0) * fs *
                           (wowSeconds * (wowSin + 0.5 * drift) + flutterSeconds * flSin);
        offL += wow;
        offR += wow;
    }
    const double room = modRoom * std::min(tl, tr);
    offL = offL < -room ? -room : (offL > room ? room : offL);
    offR = offR < -room ? -room : (offR > room ? room : offR);
    const double oL0 = channels[0].off, oR0 = channels[1].off;
    channels[0].off = offL;
    channels[1].off = offR;

    // ducking gain from the envelope the previous block left
    const double dk0 = dk;
    {
        const double red = delay::duckDb(settings[idx::duck], env);
        const double dkT = red > 0.0 ? std::pow(10.0, -red / 20.0) : 1.0;
        const double kd = dkT < dk0 ? steps.kDown : steps.kUp; // gives way fast, comes back slowly
        dk = glideTo(dk0, dkT, kd, 1e-5);
        duckDb = dk < 1.0 ? -20.0 * std::log10(std::max(dk, 1e-4)) : 0.0;
    }

    // the samples
    const BlockRamps r{tl,
                       tr,
                       Ramp::between(fb0, fb, M),
                       Ramp::between(pp0, pp, M),
                       Ramp::between(hd0, hd, M),
                       Ramp::between(wd0, wd, M),
                       Ramp::between(g0, g1, M),
                       Ramp::between(dk0, dk, M),
                       Ramp::between(oL0, offL, M),
                       Ramp::between(oR0, offR, M)};
    BlockPeaks pk;
    switch (fl)
    {
    case tape:
        block<tape>(L + o, R + o, m, r, pk);
        break;
    case analog:
        block<analog>(L + o, R + o, m, r, pk);
        break;
    case diffuse:
        block<diffuse>(L + o, R + o, m, r, pk);
        break;
    default:
        block<digital>(L + o, R + o, m, r, pk);
        break;
    }

    // reported peaks
    raise(inPeak[0], pk.inputL);
    raise(inPeak[1], pk.inputR);
    raise(wetPeak[0], pk.wetL);
    raise(wetPeak[1], pk.wetR);
    raise(limPeak, pk.limiter);
}

void Engine::clearColour() noexcept
{
    for (auto& ch : channels)
    {
        ch.hp[0] = ch.hp[1] = ch.lp[0] = ch.lp[1] = 0.0;
        ch.a1[0] = ch.a1[1] = ch.a2[0] = ch.a2[1] = 0.0;
        ch.t1 = ch.t2 = ch.env = ch.dc = 0.0;
        for (auto& line : ch.ap)
            std::fill(line.begin(), line.end(), 0.0f);
    }
}

} // namespace delay
