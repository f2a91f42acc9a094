// The control block: once every 64 samples (or per shorter host block) the settings become the
// block's targets and every stage moves one block on, in signal order: the flavour switches behind
// its fade, the heads are sent where they are wanted, the smoothed values glide, the filter corners
// follow, the modulation with the tape's wander and the ducking give their values at the block's
// end. The samples then get it all as straight ramps (BlockRamps) from the loop that fits the block
// (block(), DelayPairLoop.cpp), which raise the peaks the next reports give the meters.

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
/** A smoothed value one block nearer its target, snapped to it within `snap`. */
inline double glideTo(double from, double target, double k, double snap) noexcept
{
    const double to = from + (target - from) * k;
    return std::abs(target - to) < snap ? target : to;
}
/** A phase one step on, less 2 pi once it passes 2 pi. */
inline double turned(double radians, double step) noexcept
{
    radians += step;
    return radians > twoPi ? radians - twoPi : radians;
}
} // namespace

void Engine::chunk(double* L, double* R, int o, int m)
{
    const BlockSteps& steps = stepsFor(m);
    const Targets& target = targetsNow();
    BlockRamps& r = ramps;
    bool jump = false;
    r.fade = switchFlavour(target.flavour, steps, jump);
    const HeadDelays heads = wantedDelays(target);
    r.wantedL = heads.left;
    r.wantedR = heads.right;
    if (jump) jumpHeads(heads);
    if (!primed) prime(target);
    captureHold(target.holdOn);
    glide(target, steps, r);
    followLoopFilters(steps.glide20ms);
    followBucketBrigade();
    modulationOffsets(target, heads, steps, r);
    r.duckGain = duckGain(steps);
    runLoop(L + o, R + o, m, r, peaksUnpublished);
}

// The steps of a control block, in the order chunk() takes them ------------------------------------

BlockSteps Engine::stepsOf(int m) const noexcept
{
    const double M = (double)m;
    const double wow = twoPi * wowHz * M / fs, flutter = twoPi * flutterHz * M / fs;
    const double drift = M / (driftSeconds * fs);
    return {m,
            1.0 - std::exp(-M / (stereoGlideSeconds * fs)),
            1.0 - std::exp(-M / (holdSeconds * fs)),
            1.0 - std::exp(-M / (duckDownSeconds * fs)),
            1.0 - std::exp(-M / (duckUpSeconds * fs)),
            wow,
            std::cos(wow),
            std::sin(wow),
            flutter,
            std::cos(flutter),
            std::sin(flutter),
            drift,
            std::sqrt(drift),
            M / (driftSmoothSeconds * fs)};
}

DELAY_INLINE const BlockSteps& Engine::stepsFor(int m) noexcept
{
    if (m == CH) return fullSteps;
    if (m != shortSteps.samples) shortSteps = stepsOf(m);
    return shortSteps;
}

void Engine::retarget() noexcept
{
    auto& t = targets;
    std::memcpy(t.key, settings, sizeof(t.key));
    t.revision = settingsRevision();
    t.bpm = host.bpm;
    t.hasBpm = host.hasBpm;
    t.valid = true;
    t.mode = readChoice(settings[idx::mode], 2);
    t.holdOn = readSwitch(settings[idx::hold]);
    t.flavour = readChoice(settings[idx::flavour], 3);
    t.leftMs = timeOf(settings, host);
    const double tl = t.leftMs * fs * 0.001;
    const double tr = t.mode == dual ? ratioOf(settings[idx::spread]) * t.leftMs * fs * 0.001 : tl;
    const double top = hi - headRoomSeconds * fs;
    t.glidingLeft = clampDelay(tl, top);
    t.glidingRight = clampDelay(tr, top);
    t.wholeLeft = clampDelay(std::round(tl), top);
    t.wholeRight = clampDelay(std::round(tr), top);
    t.feedback = settings[idx::feedback] / 100.0;
    t.pingPong = t.mode == pingPong ? 1.0 : 0.0;
    t.hold = t.holdOn ? 1.0 : 0.0;
    t.width = settings[idx::width] / 100.0;
    t.modSwingSamples = modMs(settings[idx::moddepth], settings[idx::modrate]) * fs * 0.001;
    t.wanderSamplesPerSecond = std::min(t.leftMs / wanderFullMs, 1.0) * fs;
}

DELAY_INLINE const Targets& Engine::targetsNow() noexcept
{
    // The frame's settings unchanged since they were last compared: the key still matches them.
    auto& t = targets;
    if (t.valid && t.bpm == host.bpm && t.hasBpm == host.hasBpm && settingsSameSince(t.revision)) return t;
    if (!t.valid || !(t.bpm == host.bpm) || t.hasBpm != host.hasBpm ||
        std::memcmp(t.key, settings, sizeof(t.key)) != 0)
        retarget();
    t.revision = settingsRevision();
    return t;
}

DELAY_INLINE Ramp Engine::switchFlavour(int wanted, const BlockSteps& steps, bool& jump) noexcept
{
    auto& f = flavour;
    jump = false;
    // at rest: the flavour asked for in use and faded in, so the fade stays at 1
    if (primed && wanted == f.inUse && f.fadeGain == 1.0 && !everyStepInFull) return {1.0, 0.0};
    const double M = (double)steps.samples;
    const double g0 = f.fadeGain;
    const double gStep = M / (flavourFadeSeconds * fs);
    jump = !primed; // the first block takes the flavour at once
    if (!primed) f.inUse = wanted;
    if (wanted != f.inUse && g0 == 0.0) // faded out: switch, clear and send the heads to their places
    {
        f.inUse = wanted;
        clearColour();
        jump = true;
    }
    f.fadeGain = wanted != f.inUse ? std::max(0.0, g0 - gStep) : std::min(1.0, g0 + gStep);
    f.glidingHeads = f.inUse == tape || f.inUse == analog;
    return Ramp::between(g0, f.fadeGain, M);
}

DELAY_INLINE HeadDelays Engine::wantedDelays(const Targets& t) const noexcept
{
    // gliding heads take the delays as they are, crossfading heads to the whole sample
    if (flavour.glidingHeads) return {t.glidingLeft, t.glidingRight};
    return {t.wholeLeft, t.wholeRight};
}

DELAY_INLINE void Engine::jumpHeads(HeadDelays d) noexcept
{
    channels[0].dA = channels[0].dB = d.left;
    channels[1].dA = channels[1].dB = d.right;
    channels[0].xf = channels[1].xf = 0.0;
}

DELAY_INLINE void Engine::prime(const Targets& t) noexcept
{
    // the first block after a reset takes every value as it is
    glides = {t.feedback, t.pingPong, t.hold, t.width, t.modSwingSamples};
    auto& c = corners;
    c.lowCutHz = settings[idx::lowcut];
    c.highCutHz = settings[idx::highcut];
    c.bucketBrigadeHz = bbdCut(t.leftMs);
    setHP(c.lowCut, c.lowCutHz);
    setLP(c.highCut, c.highCutHz);
    setLP(c.bucketBrigade, c.bucketBrigadeHz);
    primed = true;
}

DELAY_INLINE void Engine::captureHold(bool holdOn) noexcept
{
    // each channel's loop length is its delay at the moment hold comes on
    if (holdOn && !holding)
        for (auto& ch : channels)
        {
            const double d = std::round(ch.xf > 0.5 ? ch.dB : ch.dA);
            ch.hold = d < 1.0 ? 1 : (d > (double)hi ? hi : (int)d);
        }
    holding = holdOn;
}

DELAY_INLINE void Engine::glide(const Targets& t, const BlockSteps& steps, BlockRamps& r) noexcept
{
    auto& g = glides;
    // at rest: every value at its target (a swing below the snap goes to 0 first), so none moves
    if (g.feedback == t.feedback && g.pingPong == t.pingPong && g.hold == t.hold && g.width == t.width &&
        g.modSwingSamples == t.modSwingSamples && (g.modSwingSamples == 0.0 || g.modSwingSamples >= 1e-9) &&
        !everyStepInFull)
    {
        r.feedback = {g.feedback, 0.0};
        r.pingPong = {g.pingPong, 0.0};
        r.hold = {g.hold, 0.0};
        r.width = {g.width, 0.0};
        return;
    }
    const double M = (double)steps.samples, k = steps.glide20ms;
    const Glides from = g;
    g.feedback = glideTo(from.feedback, t.feedback, k, 1e-5);
    g.pingPong = glideTo(from.pingPong, t.pingPong, k, 1e-4);
    g.hold = glideTo(from.hold, t.hold, steps.hold, 1e-4);
    g.width = glideTo(from.width, t.width, k, 1e-5);
    g.modSwingSamples += (t.modSwingSamples - g.modSwingSamples) * k;
    if (g.modSwingSamples < 1e-9) g.modSwingSamples = 0.0;
    r.feedback = Ramp::between(from.feedback, g.feedback, M);
    r.pingPong = Ramp::between(from.pingPong, g.pingPong, M);
    r.hold = Ramp::between(from.hold, g.hold, M);
    r.width = Ramp::between(from.width, g.width, M);
}

DELAY_INLINE void Engine::followLoopFilters(double k) noexcept
{
    auto& c = corners;
    const double lowcut = settings[idx::lowcut];
    const double highcut = settings[idx::highcut];
    if (c.lowCutHz == lowcut && c.highCutHz == highcut && !everyStepInFull)
    {
        // at rest: both corners on their settings, the coefficients stand
        c.lowCutOn = c.lowCutHz > 20.5;
        c.highCutOn = c.highCutHz < 19900.0;
        return;
    }
    double f = c.lowCutHz + (lowcut - c.lowCutHz) * k;
    if (std::abs(f - lowcut) < 0.01) f = lowcut;
    if (f != c.lowCutHz)
    {
        c.lowCutHz = f;
        setHP(c.lowCut, f);
    }
    f = c.highCutHz + (highcut - c.highCutHz) * k;
    if (std::abs(f - highcut) < 0.5) f = highcut;
    if (f != c.highCutHz)
    {
        c.highCutHz = f;
        setLP(c.highCut, f);
    }
    c.lowCutOn = c.lowCutHz > 20.5;
    c.highCutOn = c.highCutHz < 19900.0;
}

DELAY_INLINE void Engine::followBucketBrigade() noexcept
{
    // Analog: a longer delay is clocked slower on a bucket-brigade line, and its band narrows
    if (flavour.inUse != analog) return;
    auto& c = corners;
    const double f = bbdCut((channels[0].dA + channels[1].dA) * 500.0 / fs);
    if (std::abs(f - c.bucketBrigadeHz) > 1.0)
    {
        c.bucketBrigadeHz = f;
        setLP(c.bucketBrigade, f);
    }
}

DELAY_INLINE void Engine::modulationOffsets(const Targets& t, HeadDelays d, const BlockSteps& steps,
                                            BlockRamps& r) noexcept
{
    const double M = (double)steps.samples;
    auto& wd = wander;
    wd.lfoRadians = turned(wd.lfoRadians, twoPi * settings[idx::modrate] * M / fs);
    // With no swing the offsets are 0 whatever the phase (a zero product, its sign aside).
    const double swing = glides.modSwingSamples;
    double offL = swing == 0.0 ? 0.0 : swing * std::sin(wd.lfoRadians);
    double offR = swing == 0.0 ? 0.0 : swing * std::cos(wd.lfoRadians);
    if (flavour.inUse == tape)
    {
        const double wow = tapeWanderSamples(t, steps); // both sides wander together
        offL += wow;
        offR += wow;
    }
    const double room = modRoom * std::min(d.left, d.right);
    offL = offL < -room ? -room : (offL > room ? room : offL);
    offR = offR < -room ? -room : (offR > room ? room : offR);
    r.offsetL = Ramp::between(channels[0].off, offL, M);
    r.offsetR = Ramp::between(channels[1].off, offR, M);
    channels[0].off = offL;
    channels[1].off = offR;
}

DELAY_INLINE double Engine::tapeWanderSamples(const Targets& t, const BlockSteps& steps) noexcept
{
    auto& wd = wander;
    const double wow0 = wd.wowRadians, flutter0 = wd.flutterRadians;
    wd.wowRadians = turned(wow0, steps.wowRadians);
    wd.flutterRadians = turned(flutter0, steps.flutterRadians);
    const double wowSin = wd.wowSine.next(wow0, steps.wowRadians, steps.wowCos, steps.wowSin, wd.wowRadians);
    const double flutterSin = wd.flutterSine.next(flutter0, steps.flutterRadians, steps.flutterCos,
                                                  steps.flutterSin, wd.flutterRadians);
    // the random drift, smoothed twice so that the pitch never jitters
    wd.seed = wd.seed * lcgMul + lcgAdd;
    const double rnd = wd.seed / 2147483648.0 - 1.0;
    const double kd = steps.driftShare;
    wd.driftFirst = wd.driftFirst * (1.0 - kd) + rnd * steps.driftShareRoot * driftScale;
    wd.drift += (wd.driftFirst - wd.drift) * steps.driftSmoothShare;
    // delays shorter than wanderFullMs wander proportionally less
    return t.wanderSamplesPerSecond * (wowSeconds * (wowSin + 0.5 * wd.drift) + flutterSeconds * flutterSin);
}

DELAY_INLINE Ramp Engine::duckGain(const BlockSteps& steps) noexcept
{
    // the gain from the envelope the previous block left
    auto& d = ducking;
    if (!(settings[idx::duck] > 0.0f) && d.gain == 1.0 && !everyStepInFull)
    {
        // at rest: no ducking asked for and the gain back at 1
        d.reductionDb = 0.0;
        return {1.0, 0.0};
    }
    const double dk0 = d.gain;
    const double red = delay::duckDb(settings[idx::duck], d.envelope);
    const double dkT = red > 0.0 ? std::pow(10.0, -red / 20.0) : 1.0;
    const double k = dkT < dk0 ? steps.duckDown : steps.duckUp; // gives way fast, comes back slowly
    d.gain = glideTo(dk0, dkT, k, 1e-5);
    d.reductionDb = d.gain < 1.0 ? -20.0 * std::log10(std::max(d.gain, 1e-4)) : 0.0;
    return Ramp::between(dk0, d.gain, (double)steps.samples);
}

DELAY_INLINE void Engine::runLoop(double* L, double* R, int m, const BlockRamps& r, BlockPeaks& pk) noexcept
{
    switch (flavour.inUse)
    {
    case tape:
        block<tape>(L, R, m, r, pk);
        break;
    case analog:
        block<analog>(L, R, m, r, pk);
        break;
    case diffuse:
        block<diffuse>(L, R, m, r, pk);
        break;
    default:
        block<digital>(L, R, m, r, pk);
        break;
    }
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
