#pragma once

#include <algorithm>
#include <cmath>

namespace delay
{

// Tape -------------------------------------------------------------------------------------------
inline constexpr double TAPE_HF = 6500.0; ///< Hz, one-pole corner of the heads' high loss
inline constexpr double TAPE_LF = 40.0;   ///< Hz, one-pole corner of the low loss
inline constexpr double wowHz = 0.55;
inline constexpr double flutterHz = 6.3;
inline constexpr double wowSeconds = 0.00072;     ///< wow depth, seconds of delay
inline constexpr double flutterSeconds = 0.00002; ///< flutter depth, seconds of delay
inline constexpr double driftScale = 1.2;
inline constexpr double driftSeconds = 0.7;        ///< first smoothing of the drift noise
inline constexpr double driftSmoothSeconds = 0.15; ///< second smoothing
inline constexpr double wanderFullMs = 200.0;      ///< delays shorter than this wander proportionally less
inline constexpr unsigned int driftSeed = 22222u;
inline constexpr unsigned int lcgMul = 1664525u;
inline constexpr unsigned int lcgAdd = 1013904223u;

// Analog (bucket brigade) ------------------------------------------------------------------------
inline constexpr double analogAttackSeconds = 0.0004; ///< compander envelope
inline constexpr double analogReleaseSeconds = 0.03;
inline constexpr double companderCeiling = 0.25;
inline constexpr double companderFloor = 0.01;

/** Band-limit corner of the bucket-brigade line for a delay in ms: 4500 Hz at 300 ms, narrowing as
    1/sqrt(ms), held to 6500 Hz (143.8 ms and shorter) .. 2200 Hz (1255.2 ms and longer). */
inline double bbdCut(double ms) noexcept
{
    return std::min(6500.0, std::max(2200.0, 4500.0 * std::sqrt(300.0 / std::max(ms, 1.0))));
}

// Diffuse ----------------------------------------------------------------------------------------
inline constexpr double AP_G = 0.55;
/** All-pass lengths in ms, left row then right row. */
inline constexpr double AP_MS[2][4] = {{5.3, 8.9, 13.7, 21.1}, {6.1, 9.7, 14.9, 22.3}};
inline constexpr double apLineSeconds = 0.024; ///< an all-pass line holds at least this much

/** Time of the fade around a change of flavour, each way. */
inline constexpr double flavourFadeSeconds = 0.005;

} // namespace delay
