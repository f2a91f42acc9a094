#pragma once

#include "DelayPair.h"

#include <cmath>

namespace delay
{

inline constexpr double twoPi = 6.283185307179586476925286766559;

/** Coefficients of one second-order section, normalised so that a0 = 1. */
struct Biquad
{
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

/** The coefficients of a Biquad in every lane of a lane type (Sides, Pair). */
template <class T> struct LaneBiquad
{
    T b0, b1, b2, a1, a2;
    explicit LaneBiquad(const Biquad& c) noexcept
        : b0(T::both(c.b0)), b1(T::both(c.b1)), b2(T::both(c.b2)), a1(T::both(c.a1)), a2(T::both(c.a2))
    {
    }
};

/** Second-order Butterworth low pass (Q = 1/sqrt 2) at `hz`, held to 5 Hz .. 0.45 x `fs`.
    Any thread; no allocation. */
inline void setLP(Biquad& c, double hz, double fs) noexcept
{
    const double f = hz < 5.0 ? 5.0 : (hz > 0.45 * fs ? 0.45 * fs : hz);
    const double w0 = twoPi * f / fs;
    const double cs = std::cos(w0);
    const double al = std::sin(w0) * 0.7071067811865476;
    const double a0 = 1.0 + al;
    c.b0 = (1.0 - cs) / 2.0 / a0;
    c.b1 = (1.0 - cs) / a0;
    c.b2 = c.b0;
    c.a1 = -2.0 * cs / a0;
    c.a2 = (1.0 - al) / a0;
}

/** Second-order Butterworth high pass (Q = 1/sqrt 2) at `hz`, held to 5 Hz .. 0.45 x `fs`.
    Any thread; no allocation. */
inline void setHP(Biquad& c, double hz, double fs) noexcept
{
    const double f = hz < 5.0 ? 5.0 : (hz > 0.45 * fs ? 0.45 * fs : hz);
    const double w0 = twoPi * f / fs;
    const double cs = std::cos(w0);
    const double al = std::sin(w0) * 0.7071067811865476;
    const double a0 = 1.0 + al;
    c.b0 = (1.0 + cs) / 2.0 / a0;
    c.b1 = -(1.0 + cs) / a0;
    c.b2 = c.b0;
    c.a1 = -2.0 * cs / a0;
    c.a2 = (1.0 - al) / a0;
}

/** One sample through a section in transposed direct form with memory z0, z1; the same operations
    for a double and for each lane of a Pair. Every section of the engine is symmetric (b2 = b0, as
    setLP() and setHP() make them), so b2 x is b0 x, worked out once. Audio thread; no allocation. */
template <class B, class T> DELAY_INLINE T tick(const B& c, T& z0, T& z1, T x) noexcept
{
    const T b0x = c.b0 * x;
    const T y = b0x + z0;
    z0 = c.b1 * x - c.a1 * y + z1;
    z1 = b0x - c.a2 * y;
    return y;
}

/** The same, with the memory as a two-value array. */
inline double tick(const Biquad& c, double* z, double x) noexcept
{
    return tick(c, z[0], z[1], x);
}

} // namespace delay
