#pragma once

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define DELAY_PAIR_SSE2 1
#include <emmintrin.h>
#else
#define DELAY_PAIR_SSE2 0
#endif

#include <cmath>
#include <type_traits>

// GCC and Clang on x86-64 (outside Windows, where the run-time check needs the compiler's own support
// library) also build the two-lane loop for AVX and choose at run time.
#if DELAY_PAIR_SSE2 && (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__) && !defined(_WIN32)
#define DELAY_AVX_CLONE 1
#else
#define DELAY_AVX_CLONE 0
#endif

#if defined(_MSC_VER)
#define DELAY_INLINE __forceinline
#elif defined(__GNUC__)
#define DELAY_INLINE inline __attribute__((always_inline))
#else
#define DELAY_INLINE inline
#endif

namespace delay
{

/** Left and right as two plain doubles, with the operations of Pair: the lane type of the plain loop,
    and Pair itself where the processor has no SSE2. Any thread; no allocation. */
struct Sides
{
    double a, b;
    static Sides of(double l, double r) noexcept { return {l, r}; }
    static Sides both(double x) noexcept { return {x, x}; }
    double l() const noexcept { return a; }
    double r() const noexcept { return b; }
};

inline Sides operator+(Sides x, Sides y) noexcept
{
    return {x.a + y.a, x.b + y.b};
}
inline Sides operator-(Sides x, Sides y) noexcept
{
    return {x.a - y.a, x.b - y.b};
}
inline Sides operator*(Sides x, Sides y) noexcept
{
    return {x.a * y.a, x.b * y.b};
}
inline Sides operator/(Sides x, Sides y) noexcept
{
    return {x.a / y.a, x.b / y.b};
}
inline Sides sqrt(Sides x) noexcept
{
    return {std::sqrt(x.a), std::sqrt(x.b)};
}
inline Sides abs(Sides x) noexcept
{
    return {std::fabs(x.a), std::fabs(x.b)};
}
inline Sides swap(Sides x) noexcept
{
    return {x.b, x.a};
}
inline Sides above(Sides a, Sides b) noexcept
{
    return {b.a > a.a ? b.a : a.a, b.b > a.b ? b.b : a.b};
}
inline Sides below(Sides a, Sides b) noexcept
{
    return {b.a < a.a ? b.a : a.a, b.b < a.b ? b.b : a.b};
}
inline Sides pick(Sides c, Sides a, Sides b) noexcept
{
    return {c.a != 0.0 ? a.a : b.a, c.b != 0.0 ? a.b : b.b};
}
inline Sides greater(Sides a, Sides b) noexcept
{
    return {a.a > b.a ? 1.0 : 0.0, a.b > b.b ? 1.0 : 0.0};
}
inline Sides less(Sides a, Sides b) noexcept
{
    return {a.a < b.a ? 1.0 : 0.0, a.b < b.b ? 1.0 : 0.0};
}
inline int bits(Sides c) noexcept
{
    return (c.a != 0.0 ? 1 : 0) | (c.b != 0.0 ? 2 : 0);
}
inline Sides leftOf(Sides a, Sides b) noexcept
{
    return {a.a, b.b};
}
inline Sides only(Sides c, Sides x) noexcept
{
    return {c.a != 0.0 ? x.a : 0.0, c.b != 0.0 ? x.b : 0.0};
}
inline Sides peakOf(Sides held, Sides v) noexcept
{
    return {held.a < v.a ? v.a : held.a, held.b < v.b ? v.b : held.b};
}
inline double clampNaNLow(double x, double lo, double hi) noexcept
{
    return !(x >= lo) ? lo : (x > hi ? hi : x);
}
inline Sides clampNaNLow(Sides x, double lo, double hi) noexcept
{
    return {clampNaNLow(x.a, lo, hi), clampNaNLow(x.b, lo, hi)};
}
inline void storePair(float* lineL, float* lineR, int at, Sides x) noexcept
{
    lineL[at] = (float)x.a;
    lineR[at] = (float)x.b;
}

#if DELAY_PAIR_SSE2
/** Two 64-bit values, left and right, worked on together in one SSE2 register (Sides where the
    processor has no SSE2). Every operation is the IEEE operation of each lane, so a lane gives the
    same bits as the same expression on plain doubles. Any thread; no allocation. */
struct Pair
{
    __m128d v;
    static Pair of(double l, double r) noexcept { return {_mm_set_pd(r, l)}; }
    static Pair both(double x) noexcept { return {_mm_set1_pd(x)}; }
    double l() const noexcept { return _mm_cvtsd_f64(v); }
    double r() const noexcept { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }
};

inline Pair operator+(Pair x, Pair y) noexcept
{
    return {_mm_add_pd(x.v, y.v)};
}
inline Pair operator-(Pair x, Pair y) noexcept
{
    return {_mm_sub_pd(x.v, y.v)};
}
inline Pair operator*(Pair x, Pair y) noexcept
{
    return {_mm_mul_pd(x.v, y.v)};
}
inline Pair operator/(Pair x, Pair y) noexcept
{
    return {_mm_div_pd(x.v, y.v)};
}
inline Pair sqrt(Pair x) noexcept
{
    return {_mm_sqrt_pd(x.v)};
}
/** |x| of each lane. */
inline Pair abs(Pair x) noexcept
{
    return {_mm_andnot_pd(_mm_set1_pd(-0.0), x.v)};
}
/** The lanes exchanged: (right, left). */
inline Pair swap(Pair x) noexcept
{
    return {_mm_shuffle_pd(x.v, x.v, 1)};
}
/** Per lane: a > b ? a : b, NaN in `a` passing through (as the comparison would). */
inline Pair above(Pair a, Pair b) noexcept
{
    return {_mm_max_pd(b.v, a.v)};
}
/** Per lane: a < b ? a : b, NaN in `a` passing through. */
inline Pair below(Pair a, Pair b) noexcept
{
    return {_mm_min_pd(b.v, a.v)};
}
/** Per lane: c ? a : b, for a lane mask c. */
inline Pair pick(Pair c, Pair a, Pair b) noexcept
{
    return {_mm_or_pd(_mm_and_pd(c.v, a.v), _mm_andnot_pd(c.v, b.v))};
}
inline Pair greater(Pair a, Pair b) noexcept
{
    return {_mm_cmpgt_pd(a.v, b.v)};
}
inline Pair less(Pair a, Pair b) noexcept
{
    return {_mm_cmplt_pd(a.v, b.v)};
}
/** Lane mask c as bits: 1 left, 2 right. */
inline int bits(Pair c) noexcept
{
    return _mm_movemask_pd(c.v);
}
/** The left lane of a with the right lane of b. */
inline Pair leftOf(Pair a, Pair b) noexcept
{
    return {_mm_move_sd(b.v, a.v)};
}
/** x where the lane mask c is set, +0 elsewhere. */
inline Pair only(Pair c, Pair x) noexcept
{
    return {_mm_and_pd(c.v, x.v)};
}
/** A running peak: the larger of `held` and v per lane, `held` kept where v is NaN. */
inline Pair peakOf(Pair held, Pair v) noexcept
{
    return {_mm_max_pd(v.v, held.v)};
}
/** Per lane: x below lo or NaN becomes lo, x above hi becomes hi. */
inline Pair clampNaNLow(Pair x, double lo, double hi) noexcept
{
    return {_mm_min_pd(_mm_max_pd(x.v, _mm_set1_pd(lo)), _mm_set1_pd(hi))};
}
/** Both lanes as 32-bit floats: left at lineL[at], right at lineR[at]. */
inline void storePair(float* lineL, float* lineR, int at, Pair x) noexcept
{
    const __m128 f = _mm_cvtpd_ps(x.v);
    _mm_store_ss(lineL + at, f);
    _mm_store_ss(lineR + at, _mm_shuffle_ps(f, f, 1));
}
#else
using Pair = Sides;
#endif

/** Whether T is one of the two-lane types: Sides, or Pair. */
template <class T> inline constexpr bool isLanePair = std::is_same_v<T, Sides> || std::is_same_v<T, Pair>;
template <class T> using IfLanePair = std::enable_if_t<isLanePair<T>, T>;

/** The two lanes into two doubles. */
template <class T, class = IfLanePair<T>> inline void unpair(T x, double& l, double& r) noexcept
{
    l = x.l();
    r = x.r();
}

template <class T> inline IfLanePair<T> operator+(T x, double y) noexcept
{
    return x + T::both(y);
}
template <class T> inline IfLanePair<T> operator-(T x, double y) noexcept
{
    return x - T::both(y);
}
template <class T> inline IfLanePair<T> operator*(T x, double y) noexcept
{
    return x * T::both(y);
}
template <class T> inline IfLanePair<T> operator+(double x, T y) noexcept
{
    return T::both(x) + y;
}
template <class T> inline IfLanePair<T> operator-(double x, T y) noexcept
{
    return T::both(x) - y;
}
template <class T> inline IfLanePair<T> operator*(double x, T y) noexcept
{
    return T::both(x) * y;
}
template <class T> inline IfLanePair<T> operator/(double x, T y) noexcept
{
    return T::both(x) / y;
}
template <class T> inline IfLanePair<T>& operator+=(T& x, T y) noexcept
{
    return x = x + y;
}

/** Per lane: a > b ? yes : no. */
template <class T> inline IfLanePair<T> ifGreater(T a, T b, double yes, double no) noexcept
{
    return pick(greater(a, b), T::both(yes), T::both(no));
}
template <class T> inline IfLanePair<T> ifGreater(T a, T b, T yes, T no) noexcept
{
    return pick(greater(a, b), yes, no);
}
inline double ifGreater(double a, double b, double yes, double no) noexcept
{
    return a > b ? yes : no;
}

template <class T> inline IfLanePair<T> above(T a, double b) noexcept
{
    return above(a, T::both(b));
}
template <class T> inline IfLanePair<T> below(T a, double b) noexcept
{
    return below(a, T::both(b));
}

/** The double forms of above() and below(): NaN in `a` passes through. */
inline double above(double a, double b) noexcept
{
    return b > a ? b : a;
}
inline double below(double a, double b) noexcept
{
    return b < a ? b : a;
}

/** x held to -b..b with a NaN passing through; the same for a double and for each lane of a Pair. */
inline double holdWithin(double x, double b) noexcept
{
    return x > b ? b : (x < -b ? -b : x);
}
template <class T> inline IfLanePair<T> holdWithin(T x, double b) noexcept
{
    return below(above(x, T::both(-b)), T::both(b));
}

} // namespace delay
