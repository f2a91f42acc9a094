#pragma once

#include <algorithm>
#include <cmath>

namespace delay
{

inline constexpr double MOD_MS = 5.0;              ///< ms, swing of the delay time at full depth, each way
inline constexpr double modRoom = 0.45;            ///< an offset stays within this share of the shorter delay
inline constexpr double DUCK_MAX = 30.0;           ///< dB, largest ducking reduction
inline constexpr double duckFloorDb = -50.0;       ///< input envelope below this: no reduction
inline constexpr double duckSpanDb = 30.0;         ///< full reduction from duckFloorDb + this up
inline constexpr double duckAttackSeconds = 0.002; ///< input envelope
inline constexpr double duckReleaseSeconds = 0.12;
inline constexpr double duckDownSeconds = 0.008;   ///< gain giving way
inline constexpr double duckUpSeconds = 0.12;      ///< gain coming back
inline constexpr double holdSeconds = 0.004;       ///< hold closing and opening
inline constexpr double stereoGlideSeconds = 0.02; ///< ping-pong, width, modulation swing, feedback

/** Modulation swing in ms for a depth in percent and a rate in Hz: MOD_MS at full depth up to 1 Hz,
    shrinking in proportion above it so that the pitch bend stays put. */
inline double modMs(double depthPercent, double rateHz) noexcept
{
    return depthPercent > 0.0 ? depthPercent / 100.0 * MOD_MS / std::max(1.0, rateHz) : 0.0;
}

/** Ducking reduction in dB (positive) for a depth in percent and the input envelope (linear): none
    below -50 dB, rising linearly to depth x DUCK_MAX at -20 dB and above. */
inline double duckDb(double depthPercent, double envelope) noexcept
{
    if (!(depthPercent > 0.0)) return 0.0;
    const double envDb = envelope > 1e-6 ? 20.0 * std::log10(envelope) : -120.0;
    return depthPercent / 100.0 * DUCK_MAX * std::min(1.0, std::max(0.0, (envDb - duckFloorDb) / duckSpanDb));
}

} // namespace delay
