#include "DelayEngine.h"

#include "DelayCurves.h"
#include "DelayFlavours.h"
#include "DelayModulation.h"

#include <algorithm>
#include <cmath>

namespace delay
{

namespace
{
inline double tinyToZero(double v) noexcept
{
    return (v > -1e-20 && v < 1e-20) ? 0.0 : v;
}
inline double badToZero(double v) noexcept
{
    return std::isfinite(v) ? tinyToZero(v) : 0.0;
}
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

Engine::Engine() : zk::fx::Processor(idx::count, idx::mix, idx::out, idx::bypass) {}

Engine::~Engine() = default;

double Engine::tailSeconds(const float* values)
{
    return tailSecondsOf(values);
}

//==================================================================================================
void Engine::start()
{
    size = lineSizeFor(fs);
    mask = size - 1;
    hi = size - lineGuard;
    w = 0;
    bufL.resize((size_t)size);
    bufR.resize((size_t)size);

    int apSize = 256;
    while ((double)apSize < fs * apLineSeconds)
        apSize <<= 1;
    apMask = apSize - 1;
    apW = 0;

    for (int c = 0; c < 2; ++c)
    {
        auto& ch = channels[c];
        ch.dA = ch.dB = ch.xf = ch.off = 0.0;
        ch.t1 = ch.t2 = ch.env = ch.dc = 0.0;
        ch.hold = 1;
        for (int k = 0; k < 4; ++k)
        {
            ch.ap[k].resize((size_t)apSize);
            ch.apLen[k] = std::max(1, (int)std::round(AP_MS[c][k] * fs / 1000.0));
        }
    }

    fLow = 20.0;
    fHigh = 20000.0;
    fBbd = 4500.0;
    lpOn = hpOn = false;

    gk = 1.0 - std::exp(-1.0 / (headGlideSeconds * fs));
    xinc = 1.0 / (crossfadeSeconds * fs);
    dAtt = 1.0 - std::exp(-1.0 / (duckAttackSeconds * fs));
    dRel = 1.0 - std::exp(-1.0 / (duckReleaseSeconds * fs));
    anAtt = 1.0 - std::exp(-1.0 / (analogAttackSeconds * fs));
    anRel = 1.0 - std::exp(-1.0 / (analogReleaseSeconds * fs));
    dcA = 1.0 - std::exp(-twoPi * 5.0 / fs);
    tapeA = 1.0 - std::exp(-twoPi * TAPE_HF / fs);
    tapeB = 1.0 - std::exp(-twoPi * TAPE_LF / fs);

    fl = digital;
    glide = primed = holding = false;
    fade = 1.0;
    fb = pp = hd = 0.0;
    wd = 1.0;
    dk = 1.0;
    modA = env = 0.0;
    ph = wowPh = flPh = drift = drift0 = 0.0;
    seed = driftSeed;
    duckDb = 0.0;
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

void Engine::reset()
{
    std::fill(bufL.begin(), bufL.end(), 0.0f);
    std::fill(bufR.begin(), bufR.end(), 0.0f);
    clearColour();
    for (auto& ch : channels)
        ch.xf = ch.off = 0.0;
    fade = 1.0;
    dk = 1.0;
    primed = holding = false;
    env = 0.0;
    drift = drift0 = 0.0;
}

//==================================================================================================
void Engine::run(double* left, double* right, int n)
{
    for (int o = 0; o < n; o += CH)
        chunk(left, right, o, std::min(CH, n - o));

    flush();
    const double S = stateSum();
    if (!(S > -1e12 && S < 1e12))
    {
        reset();
        for (auto& ch : channels)
            ch.dA = ch.dB = 0.0;
        fb = pp = hd = 0.0;
        wd = 1.0;
        modA = 0.0;
        ph = wowPh = flPh = 0.0;
    }

    for (int c = 0; c < 2; ++c)
    {
        const auto& ch = channels[c];
        timeMs[c].store((float)((ch.xf > 0.5 ? ch.dB : ch.dA) * 1000.0 / fs), std::memory_order_relaxed);
    }
    flavourInUse.store(fl, std::memory_order_relaxed);
    reduction.store((float)duckDb, std::memory_order_relaxed);
}

void Engine::flush() noexcept
{
    for (auto& ch : channels)
    {
        for (double* z : {ch.hp, ch.lp, ch.a1, ch.a2})
        {
            z[0] = badToZero(z[0]);
            z[1] = badToZero(z[1]);
        }
        ch.t1 = tinyToZero(ch.t1);
        ch.t2 = tinyToZero(ch.t2);
        ch.dc = tinyToZero(ch.dc);
        ch.env = tinyToZero(ch.env);
    }
    env = tinyToZero(env);
}

double Engine::stateSum() const noexcept
{
    double S = dk + fb + hd + pp + wd + modA + fade + drift + drift0 + env;
    for (const auto& ch : channels)
        S += ch.dc + ch.t1 + ch.t2 + ch.env + ch.dA + ch.dB + ch.off + ch.hp[0] + ch.hp[1] + ch.lp[0] +
             ch.lp[1] + ch.a1[0] + ch.a1[1] + ch.a2[0] + ch.a2[1];
    return S;
}

void Engine::report(juce::DynamicObject& record)
{
    const auto take = [](std::atomic<float>& v) { return (double)v.exchange(0.0f); };
    record.setProperty("fl", flavourInUse.load());
    record.setProperty("duck", (double)reduction.load());
    record.setProperty("tL", (double)timeMs[0].load());
    record.setProperty("tR", (double)timeMs[1].load());
    record.setProperty("wetL", take(wetPeak[0]));
    record.setProperty("wetR", take(wetPeak[1]));
    record.setProperty("inL", take(inPeak[0]));
    record.setProperty("inR", take(inPeak[1]));
    record.setProperty("lim", take(limPeak));
}

//==================================================================================================
void Engine::chunk(double* L, double* R, int o, int m)
{
    const double M = (double)m;
    // 1, 2: the block's glide step and the choices
    const double k20 = 1.0 - std::exp(-M / (stereoGlideSeconds * fs));
    const int mode = readChoice(settings[idx::mode], 2);
    const bool holdOn = readSwitch(settings[idx::hold]);
    const int want = readChoice(settings[idx::flavour], 3);

    // 3: flavour switch behind the fade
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

    // 4: delay times
    const double msL = timeOf(settings, host);
    double tl = msL * fs * 0.001;
    double tr = mode == dual ? ratioOf(settings[idx::spread]) * msL * fs * 0.001 : tl;
    if (!glide)
    {
        tl = std::round(tl);
        tr = std::round(tr);
    }
    const double top = hi - headRoomSeconds * fs;
    tl = clampDelay(tl, top);
    tr = clampDelay(tr, top);

    // 5: targets
    const double fbT = settings[idx::feedback] / 100.0;
    const double ppT = mode == pingPong ? 1.0 : 0.0;
    const double hdT = holdOn ? 1.0 : 0.0;
    const double wdT = settings[idx::width] / 100.0;
    const double modT = modMs(settings[idx::moddepth], settings[idx::modrate]) * fs * 0.001;

    // 6: jump the heads
    if (jump)
    {
        channels[0].dA = channels[0].dB = tl;
        channels[1].dA = channels[1].dB = tr;
        channels[0].xf = channels[1].xf = 0.0;
    }

    // 7: the first block takes every value as it is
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

    // 8: hold capture
    if (holdOn && !holding)
        for (auto& ch : channels)
        {
            const double d = std::round(ch.xf > 0.5 ? ch.dB : ch.dA);
            ch.hold = d < 1.0 ? 1 : (d > (double)hi ? hi : (int)d);
        }
    holding = holdOn;

    // 9: glides
    const double fb0 = fb, pp0 = pp, hd0 = hd, wd0 = wd;
    fb = glideTo(fb0, fbT, k20, 1e-5);
    pp = glideTo(pp0, ppT, k20, 1e-4);
    hd = glideTo(hd0, hdT, 1.0 - std::exp(-M / (holdSeconds * fs)), 1e-4);
    wd = glideTo(wd0, wdT, k20, 1e-5);
    modA += (modT - modA) * k20;
    if (modA < 1e-9) modA = 0.0;

    // 10: loop filter corners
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

    // 11: the bucket-brigade corner follows the heads
    if (fl == analog)
    {
        const double f = bbdCut((channels[0].dA + channels[1].dA) * 500.0 / fs);
        if (std::abs(f - fBbd) > 1.0)
        {
            fBbd = f;
            setLP(bbd, f);
        }
    }

    // 12: modulation offsets at the end of the block
    ph += twoPi * settings[idx::modrate] * M / fs;
    if (ph > twoPi) ph -= twoPi;
    double offL = modA * std::sin(ph);
    double offR = modA * std::cos(ph);
    if (fl == tape)
    {
        wowPh += twoPi * wowHz * M / fs;
        if (wowPh > twoPi) wowPh -= twoPi;
        flPh += twoPi * flutterHz * M / fs;
        if (flPh > twoPi) flPh -= twoPi;
        seed = seed * lcgMul + lcgAdd;
        const double rnd = seed / 2147483648.0 - 1.0;
        const double kd = M / (driftSeconds * fs);
        drift0 = drift0 * (1.0 - kd) + rnd * std::sqrt(kd) * driftScale;
        drift += (drift0 - drift) * (M / (driftSmoothSeconds * fs));
        const double wow = std::min(msL / wanderFullMs, 1.0) * fs *
                           (wowSeconds * (std::sin(wowPh) + 0.5 * drift) + flutterSeconds * std::sin(flPh));
        offL += wow;
        offR += wow;
    }
    const double room = modRoom * std::min(tl, tr);
    offL = offL < -room ? -room : (offL > room ? room : offL);
    offR = offR < -room ? -room : (offR > room ? room : offR);
    const double oL0 = channels[0].off, oR0 = channels[1].off;
    channels[0].off = offL;
    channels[1].off = offR;

    // 13: ducking gain from the envelope the previous block left
    const double dk0 = dk;
    {
        const double red = delay::duckDb(settings[idx::duck], env);
        const double dkT = red > 0.0 ? std::pow(10.0, -red / 20.0) : 1.0;
        const double tau = dkT < dk0 ? duckDownSeconds : duckUpSeconds;
        dk = glideTo(dk0, dkT, 1.0 - std::exp(-M / (tau * fs)), 1e-5);
        duckDb = dk < 1.0 ? -20.0 * std::log10(std::max(dk, 1e-4)) : 0.0;
    }

    // 14, 15: the samples
    const Ramps r{tl,  tr,
                  fb0, (fb - fb0) / M,
                  pp0, (pp - pp0) / M,
                  hd0, (hd - hd0) / M,
                  wd0, (wd - wd0) / M,
                  g0,  (g1 - g0) / M,
                  dk0, (dk - dk0) / M,
                  oL0, (offL - oL0) / M,
                  oR0, (offR - oR0) / M};
    Peaks pk;
    switch (fl)
    {
    case tape:
        samples<tape>(L + o, R + o, m, r, pk);
        break;
    case analog:
        samples<analog>(L + o, R + o, m, r, pk);
        break;
    case diffuse:
        samples<diffuse>(L + o, R + o, m, r, pk);
        break;
    default:
        samples<digital>(L + o, R + o, m, r, pk);
        break;
    }

    // 16: reported peaks
    raise(inPeak[0], pk.iL);
    raise(inPeak[1], pk.iR);
    raise(wetPeak[0], pk.wL);
    raise(wetPeak[1], pk.wR);
    raise(limPeak, pk.lm);
}

//==================================================================================================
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
    const double c1 = 0.5 * (y1 - ym);
    const double c2 = ym - 2.5 * y0 + 2.0 * y1 - 0.5 * y2;
    const double c3 = 0.5 * (y2 - ym) + 1.5 * (y0 - y1);
    return ((c3 * f + c2) * f + c1) * f + y0;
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

template <int FL> double Engine::colour(Channel& c, double x) noexcept
{
    double y = x;
    if constexpr (FL == tape)
    {
        y = saturate(x);
        c.t1 += tapeA * (y - c.t1);
        y = c.t1;
        c.t2 += tapeB * (y - c.t2);
        y = y - c.t2;
    }
    else if constexpr (FL == analog)
    {
        double v = tick(bbd, c.a1, x);
        const double a = std::abs(v);
        c.env += (a > c.env ? anAtt : anRel) * (a - c.env);
        const double k = std::sqrt(companderCeiling / std::max(c.env, companderFloor));
        const double u = v * k;
        v = u / (std::sqrt(1.0 + u * u) * k);
        y = tick(bbd, c.a2, v);
    }
    else if constexpr (FL == diffuse)
    {
        for (int s = 0; s < 4; ++s)
        {
            const double d = c.ap[s][(size_t)((apW - c.apLen[s]) & apMask)];
            const double v = y + AP_G * d;
            c.ap[s][(size_t)apW] = (float)v;
            y = d - AP_G * v;
        }
        y = limit(y);
    }
    const double hpOut = tick(hpC, c.hp, y);
    const double o = hpOn ? hpOut : y;
    const double lpOut = tick(lpC, c.lp, o);
    return lpOn ? lpOut : o;
}

template <int FL> void Engine::samples(double* L, double* R, int m, const Ramps& r, Peaks& pk) noexcept
{
    constexpr bool GLIDE = FL == tape || FL == analog;
    auto& cl = channels[0];
    auto& cr = channels[1];
    float* const lineL = bufL.data();
    float* const lineR = bufR.data();
    double fbv = r.fb, ppv = r.pp, hdv = r.hd, wdv = r.wd, g = r.g, dkv = r.dk, oL = r.oL, oR = r.oR;
    double e = env;

    for (int i = 0; i < m; ++i)
    {
        const double xl = L[i], xr = R[i];
        // 1, 2: input peaks and the ducking envelope
        pk.iL = std::max(pk.iL, std::abs(xl));
        pk.iR = std::max(pk.iR, std::abs(xr));
        const double a = std::max(std::abs(xl), std::abs(xr));
        e += (a > e ? dAtt : dRel) * (a - e);
        // 3: ramps
        fbv += r.dfb;
        ppv += r.dpp;
        hdv += r.dhd;
        wdv += r.dwd;
        g += r.dg;
        dkv += r.ddk;
        oL += r.dOL;
        oR += r.dOR;
        // 4, 5: heads and colour, faded in and out
        double yl = colour<FL>(cl, head<GLIDE>(cl, lineL, r.tl, oL) * g) * g;
        double yr = colour<FL>(cr, head<GLIDE>(cr, lineR, r.tr, oR) * g) * g;
        // 6
        apW = (apW + 1) & apMask;
        // 7: DC blocker of what is fed back
        cl.dc += dcA * (yl - cl.dc);
        const double ul = yl - cl.dc;
        cr.dc += dcA * (yr - cr.dc);
        const double ur = yr - cr.dc;
        // 8: input and feedback, routed by ping-pong
        double wl = xl + ppv * ((xl + xr) * 0.5 - xl) + fbv * (ul + ppv * (ur - ul));
        double wr = xr * (1.0 - ppv) + fbv * (ur + ppv * (ul - ur));
        // 9: soft limiter
        const double al = std::abs(wl);
        if (al > 1.0)
        {
            const double t = limitAbove(al);
            pk.lm = std::max(pk.lm, al - t);
            wl = wl < 0.0 ? -t : t;
        }
        const double ar = std::abs(wr);
        if (ar > 1.0)
        {
            const double t = limitAbove(ar);
            pk.lm = std::max(pk.lm, ar - t);
            wr = wr < 0.0 ? -t : t;
        }
        // 10: hold feed
        if (hdv > 0.0)
        {
            const double sl = lineL[(w - cl.hold) & mask];
            const double sr = lineR[(w - cr.hold) & mask];
            wl += hdv * (sl + ppv * (sr - sl) - wl);
            wr += hdv * (sr + ppv * (sl - sr) - wr);
        }
        // 11, 12: guard and write
        if (!(wl > -4.0 && wl < 4.0)) wl = 0.0;
        if (!(wr > -4.0 && wr < 4.0)) wr = 0.0;
        lineL[w] = (float)wl;
        lineR[w] = (float)wr;
        w = (w + 1) & mask;
        // 13: ducking and width, heard only
        yl *= dkv;
        yr *= dkv;
        const double mid = (yl + yr) * 0.5;
        const double side = (yl - yr) * 0.5 * wdv;
        L[i] = mid + side;
        R[i] = mid - side;
        // 14
        pk.wL = std::max(pk.wL, std::abs(L[i]));
        pk.wR = std::max(pk.wR, std::abs(R[i]));
    }
    env = e;
}

} // namespace delay
