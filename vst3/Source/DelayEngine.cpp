#include "DelayEngine.h"

#include "DelayCurves.h"
#include "DelayFlavours.h"
#include "DelayLoopParts.h"
#include "DelayModulation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace delay
{

namespace
{
inline double tinyToZero(double v) noexcept
{
    return std::abs(v) < 1e-20 ? 0.0 : v; // NaN kept
}
/** Not finite, or smaller than 1e-20: 0. */
inline double badToZero(double v) noexcept
{
    const double a = std::abs(v);
    return a >= 1e-20 && a <= std::numeric_limits<double>::max() ? v : 0.0;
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
#if DELAY_AVX_CLONE
    __builtin_cpu_init();
    avx = __builtin_cpu_supports("avx");
#endif
    size = lineSizeFor(fs);
    mask = size - 1;
    hi = size - lineGuard;
    w = 0;
    bufL.resize((size_t)(size + mirror));
    bufR.resize((size_t)(size + mirror));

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
    fullSteps = stepsOf(CH);
    derived.valid = false;
    shortSteps = stepsOf(CH / 2);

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
#if DELAY_PAIR_SSE2
    // two values at a time: kept where tiny <= |v| <= largest (so NaN, infinity and tiny go)
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    const __m128d tiny = _mm_set1_pd(1e-20), largest = _mm_set1_pd(std::numeric_limits<double>::max());
    const auto bad = [&](double* z)
    {
        const __m128d v = _mm_loadu_pd(z), a = _mm_and_pd(v, absMask);
        _mm_storeu_pd(z, _mm_and_pd(_mm_and_pd(_mm_cmpge_pd(a, tiny), _mm_cmple_pd(a, largest)), v));
    };
    // kept where |v| is not below tiny (NaN kept)
    const auto small = [&](double& x, double& y)
    {
        const __m128d v = _mm_set_pd(y, x);
        const __m128d r = _mm_andnot_pd(_mm_cmplt_pd(_mm_and_pd(v, absMask), tiny), v);
        x = _mm_cvtsd_f64(r);
        y = _mm_cvtsd_f64(_mm_unpackhi_pd(r, r));
    };
    for (auto& ch : channels)
    {
        bad(ch.hp);
        bad(ch.lp);
        bad(ch.a1);
        bad(ch.a2);
        small(ch.t1, ch.t2);
        small(ch.dc, ch.env);
    }
#else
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
#endif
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
Engine::BlockSteps Engine::stepsOf(int m) const noexcept
{
    const double M = (double)m;
    return {m, 1.0 - std::exp(-M / (stereoGlideSeconds * fs)), 1.0 - std::exp(-M / (holdSeconds * fs)),
            1.0 - std::exp(-M / (duckDownSeconds * fs)), 1.0 - std::exp(-M / (duckUpSeconds * fs))};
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
    raise(inPeak[0], pk.iL);
    raise(inPeak[1], pk.iR);
    raise(wetPeak[0], pk.wL);
    raise(wetPeak[1], pk.wR);
    raise(limPeak, pk.lm);
}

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

//==================================================================================================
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

template <int FL, bool STEADY>
DELAY_INLINE void Engine::pairLoop(double* L, double* R, int m, const Ramps& r, Peaks& pk) noexcept
{
    // The loop above with left and right as the two lanes of a Pair, operation for operation. Only
    // for blocks whose heads cannot start a crossfade (gliding heads, or crossfading heads at rest).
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
    // the ramps in both lanes: ready to multiply, and few enough registers to stay in them
    Pair fbv = Pair::both(r.fb), ppv = Pair::both(r.pp), hdv = Pair::both(r.hd), wdv = Pair::both(r.wd),
         g = Pair::both(r.g), dkv = Pair::both(r.dk);
    const Pair dfb = Pair::both(r.dfb), dpp = Pair::both(r.dpp), dhd = Pair::both(r.dhd),
               dwd = Pair::both(r.dwd), dg = Pair::both(r.dg), ddk = Pair::both(r.ddk);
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
    // the all-pass lines, left then right per stage, and where each is read now
    float* apLines[8];
    int apAt[8];
    if constexpr (FL == diffuse)
        for (int k = 0; k < 4; ++k)
            for (int c = 0; c < 2; ++c)
            {
                apLines[2 * k + c] = channels[c].ap[k].data();
                apAt[2 * k + c] = (apW - channels[c].apLen[k]) & apMask;
            }

    for (int i = 0; i < m; ++i)
    {
        const Pair x = Pair::of(L[i], R[i]);
        const Pair ax = abs(x);
        inPk = peakOf(inPk, ax);
        const double a = std::max(ax.l(), ax.r());
        e += (a > e ? att : rel) * (a - e);
        if constexpr (!STEADY)
        {
            fbv += dfb;
            ppv += dpp;
            hdv += dhd;
            wdv += dwd;
            g += dg;
            dkv += ddk;
        }
        o += dO;
        if constexpr (GLIDE)
            if (heads.moving) dA += heads.step(dA);
        Pair h = readPair(lineL, lineR, wi, lineMask, longest, dA + o);
        if constexpr (!STEADY) h = h * g;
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
        if constexpr (!STEADY) y = y * g;

        dc = dc + kDc * (y - dc);
        const Pair u = y - dc;
        Pair wv;
        if constexpr (STEADY)
            wv = x + fbv * u;
        else
        {
            // left: x_l + pp ((x_l + x_r) / 2 - x_l), right: x_r (1 - pp)
            const Pair both = (x + swap(x)) * 0.5;
            wv = leftOf(x + ppv * (both - x), x * (1.0 - ppv)) + fbv * (u + ppv * (swap(u) - u));
        }
        if (bits(greater(abs(wv), Pair::both(1.0))) != 0)
        {
            const double wl = limitInto(wv.l(), lm);
            wv = Pair::of(wl, limitInto(wv.r(), lm));
        }
        if constexpr (!STEADY)
            if (hdv.l() > 0.0)
            {
                const Pair s = Pair::of(lineL[(wi - holdL) & lineMask], lineR[(wi - holdR) & lineMask]);
                wv += hdv * (s + ppv * (swap(s) - s) - wv);
            }
        wv = only(less(abs(wv), Pair::both(4.0)), wv);
        storePair(lineL, lineR, wi, wv);
        if (wi < mirror) storePair(lineL + lineSize, lineR + lineSize, wi, wv);
        wi = (wi + 1) & lineMask;

        if constexpr (!STEADY) y = y * dkv;
        const Pair mid = (y + swap(y)) * 0.5;
        Pair side = (y - swap(y)) * 0.5;
        if constexpr (!STEADY) side = side * wdv;
        const Pair out = mid + side;
        L[i] = out.l();
        R[i] = out.r();
        wetPk = peakOf(wetPk, abs(out));
    }

    if constexpr (GLIDE)
    {
        unpair(dA, cl.dA, cr.dA);
    }
    unpair(t1, cl.t1, cr.t1);
    unpair(t2, cl.t2, cr.t2);
    unpair(aEnv, cl.env, cr.env);
    unpair(dc, cl.dc, cr.dc);
    unpair(hp0, cl.hp[0], cr.hp[0]);
    unpair(hp1, cl.hp[1], cr.hp[1]);
    unpair(lp0, cl.lp[0], cr.lp[0]);
    unpair(lp1, cl.lp[1], cr.lp[1]);
    unpair(a10, cl.a1[0], cr.a1[0]);
    unpair(a11, cl.a1[1], cr.a1[1]);
    unpair(a20, cl.a2[0], cr.a2[0]);
    unpair(a21, cl.a2[1], cr.a2[1]);
    unpair(inPk, pk.iL, pk.iR);
    unpair(wetPk, pk.wL, pk.wR);
    pk.lm = lm;
    env = e;
    w = wi;
    if constexpr (FL != diffuse)
        apW = (apW + m) & apMask; // the all-pass write index moves on every sample, used or not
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

} // namespace delay
