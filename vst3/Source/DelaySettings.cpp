/*
 * Builds the settings list and turns raw float settings into musical and engine values. Choices
 * arrive as floats, so they pass through the half-even rounding before they pick a table entry or
 * a mode. Delay time and tail length share the same note-to-milliseconds conversion but may use
 * different tempos. The functions keep no state, and those that take a settings array index it by
 * the idx positions, so it must follow the order of the list built here.
 */
#include "DelaySettings.h"

#include <algorithm>
#include <cmath>

namespace delay
{

namespace
{
zk::SettingSpec numberWithScale(const juce::String& id, const juce::String& label, float min, float max,
                                float def, const juce::String& unit, int scale)
{
    auto spec = zk::numberSpec(id, label, min, max, def, unit);
    spec.scale = scale;
    return spec;
}

/** Nearest whole number, halves to the even neighbour (independent of the FPU rounding mode). */
double roundHalfEven(double v) noexcept
{
    const double down = std::floor(v);
    const double rest = v - down;
    if (rest > 0.5) return down + 1.0;
    if (rest < 0.5) return down;
    return std::fmod(down, 2.0) == 0.0 ? down : down + 1.0;
}

// Milliseconds per beat times beats: 120 BPM with div 2 (half a beat) gives 500 * 0.5 = 250 ms.
double tempoTime(double bpm, int div) noexcept
{
    return 60000.0 / bpm * beatsOf(div);
}
} // namespace

std::vector<zk::SettingSpec> settingsList()
{
    using S = zk::SettingSpec;
    // The push order must match the idx constants, since position alone ties a spec to its
    // setting.
    std::vector<S> list;
    list.reserve(idx::count);
    list.push_back(numberWithScale("time", "TIME", 1.0f, 2000.0f, 380.0f, "ms", S::time));
    list.push_back(numberWithScale("tempo", "TEMPO", 40.0f, 240.0f, 120.0f, "BPM", S::linear));
    list.push_back(numberWithScale("feedback", "FEEDBACK", 0.0f, 110.0f, 42.0f, "%", S::linear));
    list.push_back(numberWithScale("lowcut", "LOW CUT", 20.0f, 2000.0f, 120.0f, "Hz", S::logarithmic));
    list.push_back(numberWithScale("highcut", "HIGH CUT", 500.0f, 20000.0f, 7000.0f, "Hz", S::logarithmic));
    list.push_back(numberWithScale("duck", "DUCKING", 0.0f, 100.0f, 0.0f, "%", S::linear));
    list.push_back(numberWithScale("mix", "MIX", 0.0f, 100.0f, 28.0f, "%", S::linear));
    list.push_back(numberWithScale("out", "OUTPUT", -24.0f, 24.0f, 0.0f, "dB", S::decibel));
    list.push_back(numberWithScale("spread", "SPREAD", -100.0f, 100.0f, 50.0f, "", S::linear));
    list.push_back(numberWithScale("moddepth", "MOD DEPTH", 0.0f, 100.0f, 0.0f, "%", S::linear));
    list.push_back(numberWithScale("modrate", "MOD RATE", 0.05f, 10.0f, 0.6f, "Hz", S::logarithmic));
    list.push_back(numberWithScale("width", "WIDTH", 0.0f, 200.0f, 100.0f, "%", S::linear));
    list.push_back(zk::choiceSpec("flavour", "Flavour", {"Digital", "Tape", "Analog", "Diffuse"}, tape));
    list.push_back(zk::choiceSpec("mode", "Mode", {"Stereo", "Ping-pong", "Dual"}, stereo));
    list.push_back(zk::choiceSpec("div", "Note", {"1/2", "1/4", "1/8", "1/8 D", "1/8 T", "1/16"}, 2));
    list.push_back(zk::switchSpec("sync", "Sync"));
    list.push_back(zk::switchSpec("hold", "Hold"));
    list.push_back(zk::switchSpec("bypass", "Bypass"));
    return list;
}

int readChoice(float v, int maxIndex) noexcept
{
    // NaN would fail both range tests below and reach the int cast, which is undefined for it.
    // Clamping as a double also keeps infinities and huge values away from the cast.
    if (std::isnan(v)) return 0;
    const double r = roundHalfEven((double)v);
    if (r <= 0.0) return 0;
    if (r >= (double)maxIndex) return maxIndex;
    return (int)r;
}

double beatsOf(int div) noexcept
{
    static constexpr double beats[6] = {2.0, 1.0, 0.5, 0.75, 1.0 / 3.0, 0.25};
    return beats[std::clamp(div, 0, 5)];
}

double timeOf(const float* settings, const zk::HostInfo& host) noexcept
{
    if (!readSwitch(settings[idx::sync])) return (double)settings[idx::time];
    const double bpm = host.hasBpm ? host.bpm : (double)settings[idx::tempo];
    return tempoTime(bpm, readChoice(settings[idx::div], 5));
}

double ratioOf(double spread) noexcept
{
    return std::pow(2.0, spread / 100.0);
}

double tailSecondsOf(const float* settings) noexcept
{
    if (readSwitch(settings[idx::hold])) return 60.0;
    // Only a ratio above 1 lengthens the tail; below 1 the left side is the longer one.
    const double ratio = roundHalfEven((double)settings[idx::mode]) == 2.0
                             ? std::max(1.0, ratioOf(settings[idx::spread]))
                             : 1.0;
    const double ms = readSwitch(settings[idx::sync])
                          ? tempoTime((double)settings[idx::tempo], readChoice(settings[idx::div], 5))
                          : (double)settings[idx::time];
    // Feedback can reach 110 %, but at a gain of 1 or more the logarithm below is zero or positive
    // and the formula breaks down.
    const double g = std::min((double)settings[idx::feedback] / 100.0, 0.98);
    const double d = ms / 1000.0 * ratio;
    if (g <= 0.001) return d + 0.1;
    // Repeats reach a thousandth after ln(0.001) / ln(g) passes: 380 ms at 42 % gives about 0.38 *
    // (1 + 7.96) = 3.4 s.
    return std::min(60.0, d * (1.0 + std::log(0.001) / std::log(g)));
}

int lineSizeFor(double sampleRate) noexcept
{
    const double need = sampleRate * MAX_MS / 1000.0 + 8192.0;
    int size = 4096;
    // A power of two lets positions wrap with a bit mask. The second test stops the shift before
    // it overflows int.
    while ((double)size < need && size < (1 << 30))
        size <<= 1;
    return size;
}

} // namespace delay
