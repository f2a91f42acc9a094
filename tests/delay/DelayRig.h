#pragma once

// Shared helpers of the delay engine's tests: a settings array with the list's defaults, a rig that
// drives the engine through its public zk::Engine interface in host blocks of any split, and a
// probe that reads (and, for fault tests, pokes) internal state.

#include "DelayEngine.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace delay
{
/** Test-only view of the engine's state (declared a friend by delay::Engine). */
struct EngineProbe
{
    static double fade(const Engine& e) { return e.flavour.fadeGain; }
    static int fl(const Engine& e) { return e.flavour.inUse; }
    static double dA(const Engine& e, int c) { return e.channels[c].dA; }
    static double dB(const Engine& e, int c) { return e.channels[c].dB; }
    static double xf(const Engine& e, int c) { return e.channels[c].xf; }
    static double off(const Engine& e, int c) { return e.channels[c].off; }
    static double t1(const Engine& e, int c) { return e.channels[c].t1; }
    static double t2(const Engine& e, int c) { return e.channels[c].t2; }
    static int hold(const Engine& e, int c) { return e.channels[c].hold; }
    static double fBbd(const Engine& e) { return e.corners.bucketBrigadeHz; }
    static double fb(const Engine& e) { return e.glides.feedback; }
    static bool primed(const Engine& e) { return e.primed; }
    static int size(const Engine& e) { return e.size; }
    static int w(const Engine& e) { return e.w; }
    static const std::vector<float>& line(const Engine& e, int c) { return c == 0 ? e.bufL : e.bufR; }
    static void poisonHighCut(Engine& e, int c) { e.channels[c].lp[0] = std::nan(""); }
    static double lp0(const Engine& e, int c) { return e.channels[c].lp[0]; }
    static void usePlainLoop(Engine& e, bool on) { e.plainLoop = on; }
    static void everyStepInFull(Engine& e, bool on) { e.everyStepInFull = on; }
    static void useSplitLoop(Engine& e, bool on) { e.splitOff = !on; }
    /** Off: the two-lane loop's SSE2 build (the one MSVC builds) even where the processor has AVX. */
    static void useAvx(Engine& e, bool on) { e.avx = on && e.avx; }
};
} // namespace delay

namespace delaytest
{
constexpr double fs48 = 48000.0;

/** A settings array of the delay list, starting from its defaults. */
struct Settings
{
    std::array<float, delay::idx::count> v{};
    Settings()
    {
        const auto list = delay::settingsList();
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = list[i].def;
    }
    Settings& set(int i, float x)
    {
        v[(size_t)i] = x;
        return *this;
    }
    /** Wet only (mix 100 %, 0 dB), Digital, wide-open loop filters, sync off. */
    static Settings clean(float timeMs, float feedbackPercent)
    {
        Settings s;
        s.set(delay::idx::mix, 100).set(delay::idx::out, 0).set(delay::idx::flavour, delay::digital);
        s.set(delay::idx::lowcut, 20).set(delay::idx::highcut, 20000).set(delay::idx::sync, 0);
        s.set(delay::idx::time, timeMs).set(delay::idx::feedback, feedbackPercent);
        return s;
    }
    /** The Vell edition's fixed settings: Tape, Stereo, sync on, 1/8, feedback 42, 7 kHz, 120 Hz. */
    static Settings vell()
    {
        Settings s;
        s.set(delay::idx::sync, 1).set(delay::idx::flavour, delay::tape).set(delay::idx::mode, delay::stereo);
        return s;
    }
    const float* data() const { return v.data(); }
};

/** Host block sizes: a fixed size or a replayable random sequence. */
struct Split
{
    const char* name;
    int fixed;          ///< 0 = random
    int lo, hi;         ///< random sizes in [lo, hi]
    int multipleOf;     ///< random sizes rounded down to a multiple of this
    std::uint32_t seed; ///< replayable
};

// Host block splits. Digital and Diffuse with constant settings have no state that depends on where
// a control block starts, so every split of 64 samples or more, multiple of 64 or not, must give the
// same output bit for bit.
inline const Split anySplit[] = {
    {"64", 64, 0, 0, 1, 0},
    {"128", 128, 0, 0, 1, 0},
    {"100", 100, 0, 0, 1, 0},
    {"333", 333, 0, 0, 1, 0},
    {"4096", 4096, 0, 0, 1, 0},
    {"random 64..2048", 0, 64, 2048, 1, 1234},
    {"random 64..300", 0, 64, 300, 1, 99},
};

/** Host block sizes covering n samples. */
inline std::vector<int> blocksOf(const Split& s, int n)
{
    std::vector<int> out;
    std::mt19937 rng(s.seed);
    for (int done = 0; done < n;)
    {
        int b = s.fixed;
        if (b == 0)
        {
            b = std::uniform_int_distribution<int>(s.lo, s.hi)(rng);
            b -= b % s.multipleOf;
        }
        b = std::min(b, n - done);
        out.push_back(b);
        done += b;
    }
    return out;
}

/** Drives a prepared engine through zk::Engine::process. */
struct Rig
{
    delay::Engine engine;
    zk::HostInfo host;
    Settings s;
    juce::AudioBuffer<float> buf;

    explicit Rig(Settings settings = Settings(), double fs = fs48) : s(settings)
    {
        engine.prepare(fs, 4096, 2);
        buf.setSize(2, 8192);
    }

    /** n samples from inL/inR (null: silence) into outL/outR (null: dropped). */
    void block(const float* inL, const float* inR, int n, float* outL = nullptr, float* outR = nullptr)
    {
        buf.setSize(2, n, false, false, true);
        for (int i = 0; i < n; ++i)
        {
            buf.setSample(0, i, inL ? inL[i] : 0.0f);
            buf.setSample(1, i, inR ? inR[i] : (inL ? inL[i] : 0.0f));
        }
        engine.process(buf, s.data(), host);
        for (int i = 0; i < n; ++i)
        {
            if (outL) outL[i] = buf.getSample(0, i);
            if (outR) outR[i] = buf.getSample(1, i);
        }
    }

    /** The whole input in host blocks of the given split; returns left and right output. */
    std::array<std::vector<float>, 2> play(const std::vector<float>& inL, const std::vector<float>& inR,
                                           const std::vector<int>& blocks)
    {
        std::array<std::vector<float>, 2> out{std::vector<float>(inL.size()), std::vector<float>(inL.size())};
        int at = 0;
        for (int b : blocks)
        {
            block(inL.data() + at, inR.data() + at, b, out[0].data() + at, out[1].data() + at);
            at += b;
        }
        return out;
    }

    /** Silence for n samples in blocks of `blockSize`. */
    void idle(int n, int blockSize = 64)
    {
        for (int done = 0; done < n; done += blockSize)
            block(nullptr, nullptr, std::min(blockSize, n - done));
    }

    juce::DynamicObject::Ptr report()
    {
        juce::DynamicObject::Ptr r(new juce::DynamicObject());
        engine.fillReport(*r);
        return r;
    }
    double reported(const char* key) { return (double)report()->getProperty(key); }
};

/** Calls the engine's run() directly: the raw repeats, no frame around them. */
struct RawEngine : delay::Engine
{
    void use(const float* values, const zk::HostInfo& h = {})
    {
        settings = values;
        host = h;
    }
};

inline std::vector<float> noise(int n, std::uint32_t seed, float amplitude = 1.0f)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-amplitude, amplitude);
    std::vector<float> v((size_t)n);
    for (auto& x : v)
        x = d(rng);
    return v;
}

inline double db(double ratio)
{
    return 20.0 * std::log10(ratio);
}

/** 1 - e^(-2 pi 5 / fs): the share of each fed-back trip that the 5 Hz DC blocker takes. */
inline double dcShare(double fs)
{
    return 1.0 - std::exp(-2.0 * M_PI * 5.0 / fs);
}

} // namespace delaytest
