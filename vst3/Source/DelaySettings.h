#pragma once

#include "ZkEngine.h"
#include "ZkSettings.h"

#include <vector>

namespace delay
{

/** The delay engine's eighteen settings, as positions in the settings array. */
namespace idx
{
inline constexpr int time = 0;     ///< ms, 1..2000
inline constexpr int tempo = 1;    ///< BPM, 40..240
inline constexpr int feedback = 2; ///< %, 0..110
inline constexpr int lowcut = 3;   ///< Hz, 20..2000
inline constexpr int highcut = 4;  ///< Hz, 500..20000
inline constexpr int duck = 5;     ///< %, 0..100
inline constexpr int mix = 6;      ///< %, 0..100 (applied by the frame)
inline constexpr int out = 7;      ///< dB, -24..24 (applied by the frame)
inline constexpr int spread = 8;   ///< -100..100, right/left time ratio 2^(spread / 100) in Dual
inline constexpr int moddepth = 9; ///< %, 0..100
inline constexpr int modrate = 10; ///< Hz, 0.05..10
inline constexpr int width = 11;   ///< %, 0..200
inline constexpr int flavour = 12; ///< choice: Digital, Tape, Analog, Diffuse
inline constexpr int mode = 13;    ///< choice: Stereo, Ping-pong, Dual
inline constexpr int div = 14;     ///< choice: note value
inline constexpr int sync = 15;    ///< switch
inline constexpr int hold = 16;    ///< switch
inline constexpr int bypass = 17;  ///< switch (applied by the frame)
inline constexpr int count = 18;
} // namespace idx

/** Flavour indices (the `flavour` choice). */
enum Flavour
{
    digital = 0,
    tape = 1,
    analog = 2,
    diffuse = 3
};

/** Mode indices (the `mode` choice). */
enum Mode
{
    stereo = 0,
    pingPong = 1,
    dual = 2
};

inline constexpr double MAX_MS = 6000.0;         ///< longest delay either side can ask for, ms
inline constexpr int lineGuard = 8;              ///< samples at the end of a line that are never read
inline constexpr double headRoomSeconds = 0.012; ///< a derived delay stays this far below `hi`
inline constexpr double shortestDelay = 2.0;     ///< samples
inline constexpr double crossfadeSeconds = 0.03;
inline constexpr double headGlideSeconds = 0.12; ///< time constant of a gliding head

/** The settings list, in array order. Any thread; allocates. */
std::vector<zk::SettingSpec> settingsList();

/** A switch is on above 0.5. */
inline bool readSwitch(float v) noexcept
{
    return v > 0.5f;
}

/** A choice value as an index 0..maxIndex: rounded to nearest (ties to even), then clamped; NaN
    reads as 0. */
int readChoice(float v, int maxIndex) noexcept;

/** Quarter notes per repeat of a `div` index (0..5): 1/2, 1/4, 1/8, 1/8 D, 1/8 T, 1/16. */
double beatsOf(int div) noexcept;

/** Left delay in ms: the note at the host's tempo (or the `tempo` setting when the host gives none)
    when `sync` is on, otherwise the `time` setting. */
double timeOf(const float* settings, const zk::HostInfo& host) noexcept;

/** Right/left time ratio of mode Dual, from 0.5 (spread -100) to 2 (spread 100). */
double ratioOf(double spread) noexcept;

/** A derived delay in samples, held between the shortest delay and `top`; NaN becomes the shortest. */
inline double clampDelay(double samples, double top) noexcept
{
    if (!(samples >= shortestDelay)) return shortestDelay;
    return samples > top ? top : samples;
}

/** Seconds the effect keeps sounding after its input stops for this settings array: 60 while
    holding, otherwise the time for the repeats to fall by 60 dB plus one delay, at most 60. Always
    worked out at the `tempo` setting, never the host's. Any thread; no allocation. */
double tailSecondsOf(const float* settings) noexcept;

/** Delay line length in samples for a sample rate: the smallest power of two, at least 4096, that
    holds MAX_MS plus 8192 samples (524288 at 44.1/48 kHz, 1048576 at 96 kHz). */
int lineSizeFor(double sampleRate) noexcept;

} // namespace delay
