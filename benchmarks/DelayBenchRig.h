#pragma once

// What the delay benchmarks run: the engine at 48 kHz in host blocks of 512 samples of noise, with
// the Vell edition's settings or a given flavour and mode.

#include "DelayEngine.h"

#include <array>
#include <random>
#include <vector>

namespace delaybench
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

/** Vell: Tape, Stereo, sync on, 1/8 at 120 BPM, feedback 42 %, high cut 7 kHz, low cut 120 Hz, mix 28,
    the rest the list's defaults. */
inline std::array<float, delay::idx::count> vellSettings(int flavour = delay::tape, int mode = delay::stereo)
{
    std::array<float, delay::idx::count> s{};
    const auto list = delay::settingsList();
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = list[i].def;
    s[delay::idx::sync] = 1;
    s[delay::idx::div] = 2;
    s[delay::idx::tempo] = 120;
    s[delay::idx::feedback] = 42;
    s[delay::idx::highcut] = 7000;
    s[delay::idx::lowcut] = 120;
    s[delay::idx::mix] = 28;
    s[delay::idx::flavour] = (float)flavour;
    s[delay::idx::mode] = (float)mode;
    return s;
}

/** Runs the engine's run() directly, without the frame around it. */
struct RawEngine : delay::Engine
{
    void use(const float* values) { settings = values; }
};

/** A prepared engine, a block of noise and the settings; process() runs one host block. */
struct Bench
{
    RawEngine engine;
    std::array<float, delay::idx::count> settings;
    zk::HostInfo host;
    juce::AudioBuffer<float> buffer{2, blockSize};
    std::vector<float> noise[2];
    std::vector<double> raw[2];

    explicit Bench(const std::array<float, delay::idx::count>& s) : settings(s)
    {
        engine.prepare(rate, blockSize, 2);
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> d(-0.5f, 0.5f);
        for (auto& ch : noise)
        {
            ch.resize(blockSize * 16);
            for (auto& x : ch)
                x = d(rng);
        }
        raw[0].resize(blockSize);
        raw[1].resize(blockSize);
        for (int b = 0; b < 200; ++b) // fill the lines, settle every glide
            process(b);
    }

    /** One host block through the whole engine (frame included). */
    void process(int b)
    {
        const int at = (b & 15) * blockSize;
        buffer.copyFrom(0, 0, noise[0].data() + at, blockSize);
        buffer.copyFrom(1, 0, noise[1].data() + at, blockSize);
        engine.process(buffer, settings.data(), host);
    }

    /** One block through the delay engine's run() alone, in the frame's chunks of 128. */
    void run(int b)
    {
        const int at = (b & 15) * blockSize;
        for (int i = 0; i < blockSize; ++i)
        {
            raw[0][(size_t)i] = noise[0][(size_t)(at + i)];
            raw[1][(size_t)i] = noise[1][(size_t)(at + i)];
        }
        engine.use(settings.data());
        for (int o = 0; o < blockSize; o += 128)
            engine.run(raw[0].data() + o, raw[1].data() + o, 128);
    }
};
} // namespace delaybench
