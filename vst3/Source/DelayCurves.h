#pragma once

#include "DelayPair.h"

namespace delay
{

/** Hyperbolic tangent for the saturator and the soft limiters.

    x is held to +-12.5, a fixed rational approximation gives tanh(x / 4) and two doublings
    tanh(2u) = 2 tanh(u) / (1 + tanh(u)^2) bring it back. Relative error below 2e-13 for
    |x| <= 12.5 and no more than 1 - tanh 12.5 (about 2.8e-11) beyond (the README gives the figures
    measured against a long double reference); 0 at 0; NaN stays NaN; odd symmetry is exact. Branch-free; the
   same operations for a double and for each lane of a Pair. Any thread; no allocation. */
template <class T> inline T tanhOf(T x) noexcept
{
    const T c = holdWithin(x, 12.5);
    const T u = c * 0.25;
    const T z = u * u;
    const T p = (-9.64399179425052238628e-1 * z - 9.92877231001918586564e1) * z - 1.61468768441708447952e3;
    const T q =
        ((z + 1.12811678491632931402e2) * z + 2.23548839060100448583e3) * z + 4.84406305325125486048e3;
    T t = u + u * z * p / q;
    t = (t + t) / (1.0 + t * t);
    t = (t + t) / (1.0 + t * t);
    return t;
}

inline double tanh(double x) noexcept
{
    return tanhOf(x);
}

/** The loop's soft limiter for a magnitude above full scale: 1 + 0.5 tanh(2 (a - 1)), rising from 1
    with unit slope and never reaching 1.5 (3.0 becomes 1.4997). Any thread; no allocation. */
inline double limitAbove(double a) noexcept
{
    return 1.0 + 0.5 * tanh((a - 1.0) * 2.0);
}

/** The soft limiter on a sample: unchanged up to full scale, limitAbove() beyond it, sign kept. */
inline double limit(double x) noexcept
{
    const double a = x < 0.0 ? -x : x;
    if (!(a > 1.0)) return x;
    const double t = limitAbove(a);
    return x < 0.0 ? -t : t;
}

/** Tape saturation: tanh(1.2 x) / 1.2, unity gain for quiet signals (0.1 -> 0.0995, 1.0 -> 0.6947).
    The same operations for a double and for each lane of a Pair. Any thread; no allocation. */
template <class T> inline T saturateOf(T x) noexcept
{
    return tanhOf(1.2 * x) * 0.8333333333333334;
}
inline double saturate(double x) noexcept
{
    return saturateOf(x);
}

} // namespace delay
