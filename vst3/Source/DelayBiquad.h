#pragma once

#include <cmath>

namespace delay
{

inline constexpr double twoPi = 6.283185307179586476925286766559;

/** Coefficients of one second-order section, normalised so that a0 = 1. */
struct Biquad
{
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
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

/** One sample through a section in transposed direct form; `z` is its two-value memory.
    Audio thread; no allocation. */
inline double tick(const Biquad& c, double* z, double x) noexcept
{
    const double y = c.b0 * x + z[0];
    z[0] = c.b1 * x - c.a1 * y + z[1];
    z[1] = c.b2 * x - c.a2 * y;
    return y;
}

} // namespace delay
