// The engine's life and its chain: start() sizes the lines and sets the per-sample coefficients,
// reset() silences it, and run() takes its samples through control blocks of 64 (chunk(), in
// DelayControl.cpp, which hands each block to the loop that fits it), then clears what is denormal
// or broken, resets itself when the state has run away, and publishes what report() gives the page.

#include "DelayEngine.h"

#include "DelayFlavours.h"
#include "DelayModulation.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace delay
{

namespace
{
inline double tinyToZero(double v) noexcept
{
    // NaN fails the comparison and infinity is not small, so both pass through and stateSum()
    // still sees them in run().
    return std::abs(v) < 1e-20 ? 0.0 : v; // NaN kept
}
#if !DELAY_PAIR_SSE2 // flush() takes two values at a time where it can
/** Not finite, or smaller than 1e-20: 0. */
inline double badToZero(double v) noexcept
{
    // NaN fails both comparisons, so it ends as 0 along with infinity and the tiny values.
    const double a = std::abs(v);
    return a >= 1e-20 && a <= std::numeric_limits<double>::max() ? v : 0.0;
}
#endif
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
    bufL.resize((size_t)(size + lineMirror));
    bufR.resize((size_t)(size + lineMirror));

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

    corners.lowCutHz = 20.0;
    corners.highCutHz = 20000.0;
    corners.bucketBrigadeHz = 4500.0;
    corners.lowCutOn = corners.highCutOn = false;

    gk = 1.0 - std::exp(-1.0 / (headGlideSeconds * fs));
    xinc = 1.0 / (crossfadeSeconds * fs);
    dAtt = 1.0 - std::exp(-1.0 / (duckAttackSeconds * fs));
    dRel = 1.0 - std::exp(-1.0 / (duckReleaseSeconds * fs));
    anAtt = 1.0 - std::exp(-1.0 / (analogAttackSeconds * fs));
    anRel = 1.0 - std::exp(-1.0 / (analogReleaseSeconds * fs));
    dcA = 1.0 - std::exp(-twoPi * 5.0 / fs);
    tapeA = 1.0 - std::exp(-twoPi * TAPE_HF / fs);
    tapeB = 1.0 - std::exp(-twoPi * TAPE_LF / fs);
    samplesUnchecked = 0;
    peaksUnpublished = BlockPeaks{};
    fullSteps = stepsOf(CH);
    targets.valid = false;
    shortSteps = stepsOf(CH / 2);

    flavour = FlavourSwitch{}; // Digital, faded in, crossfading heads
    primed = holding = false;
    glides = Glides{}; // no feedback, ping-pong, hold or swing; width 100 %
    ducking = Ducking{};
    auto& wd = wander; // the sines turned block by block keep where they stand
    wd.lfoRadians = wd.wowRadians = wd.flutterRadians = wd.drift = wd.driftFirst = 0.0;
    wd.seed = driftSeed;
}

void Engine::reset()
{
    std::fill(bufL.begin(), bufL.end(), 0.0f);
    std::fill(bufR.begin(), bufR.end(), 0.0f);
    clearColour();
    for (auto& ch : channels)
        ch.xf = ch.off = 0.0;
    flavour.fadeGain = 1.0;
    ducking.gain = 1.0;
    primed = holding = false;
    ducking.envelope = 0.0;
    wander.drift = wander.driftFirst = 0.0;
}

//==================================================================================================
void Engine::run(double* left, double* right, int n)
{
    for (int o = 0; o < n; o += CH)
        chunk(left, right, o, std::min(CH, n - o));

    // The flush, the health check and the reports once a control block's worth of samples has run
    // since the last (so after every call of 64 samples or more): a host's short blocks share one.
    // A tiny filter memory only costs time, and the audio thread computes with denormals flushed
    // to zero anyway; a state that runs away is still reset within 64 samples, and the frame
    // silences whatever comes out of range meanwhile; the reports (the loops' peaks among them)
    // are read some thirty times a second.
    samplesUnchecked += n;
    if (samplesUnchecked < CH && !everyStepInFull) return;
    samplesUnchecked = 0;
    flush();
    const double S = stateSum();
    if (!(S > -1e12 && S < 1e12))
    {
        reset();
        for (auto& ch : channels)
            ch.dA = ch.dB = 0.0;
        glides.feedback = glides.pingPong = glides.hold = 0.0;
        glides.width = 1.0;
        glides.modSwingSamples = 0.0;
        wander.lfoRadians = wander.wowRadians = wander.flutterRadians = 0.0;
    }

    for (int c = 0; c < 2; ++c)
    {
        const auto& ch = channels[c];
        timeMs[c].store((float)((ch.xf > 0.5 ? ch.dB : ch.dA) * 1000.0 / fs), std::memory_order_relaxed);
    }
    flavourInUse.store(flavour.inUse, std::memory_order_relaxed);
    reduction.store((float)ducking.reductionDb, std::memory_order_relaxed);
    publishPeaks(peaksUnpublished);
    peaksUnpublished = BlockPeaks{};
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
    for (auto& ch : channels)
    {
        bad(ch.hp);
        bad(ch.lp);
        bad(ch.a1);
        bad(ch.a2);
        ch.t1 = tinyToZero(ch.t1); // single values: fewer instructions than pairing them
        ch.t2 = tinyToZero(ch.t2);
        ch.dc = tinyToZero(ch.dc);
        ch.env = tinyToZero(ch.env);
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
    ducking.envelope = tinyToZero(ducking.envelope);
}

void Engine::publishPeaks(const BlockPeaks& pk) noexcept
{
    raiseHeld(inPeak[0], pk.inputL);
    raiseHeld(inPeak[1], pk.inputR);
    raiseHeld(wetPeak[0], pk.wetL);
    raiseHeld(wetPeak[1], pk.wetR);
    raiseHeld(limPeak, pk.limiter);
}

double Engine::stateSum() const noexcept
{
    double S = ducking.gain + glides.feedback + glides.hold + glides.pingPong + glides.width +
               glides.modSwingSamples + flavour.fadeGain + wander.drift + wander.driftFirst +
               ducking.envelope;
    for (const auto& ch : channels)
        S += ch.dc + ch.t1 + ch.t2 + ch.env + ch.dA + ch.dB + ch.off + ch.hp[0] + ch.hp[1] + ch.lp[0] +
             ch.lp[1] + ch.a1[0] + ch.a1[1] + ch.a2[0] + ch.a2[1];
    return S;
}

void Engine::report(juce::DynamicObject& record)
{
    // Reading and zeroing in one atomic step loses no peak stored in between. Each call therefore
    // covers the time since the last one, and a second reader would take peaks from the first.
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

} // namespace delay
