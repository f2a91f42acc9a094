#pragma once

// Two stereo frames worked on together in one AVX register: lanes left(j), right(j), left(j + 1),
// right(j + 1). Every operation is the IEEE operation of each lane, the same as Pair's, so a lane gives
// the same bits as a Pair lane or a plain double. Only for code built for AVX (the engine's
// AVX-only loops, chosen at run time); available where the engine builds those (DELAY_AVX_CLONE).

#include "DelayLoopParts.h"
#include "DelayPair.h"

#if DELAY_AVX_CLONE
#include <immintrin.h>

#define DELAY_AVX_INLINE inline __attribute__((target("avx")))

namespace delay
{

struct Quad
{
    __m256d v;
    __attribute__((target("avx"))) static Quad both(double x) noexcept { return {_mm256_set1_pd(x)}; }
};

DELAY_AVX_INLINE Quad quadOf(double x) noexcept
{
    return {_mm256_set1_pd(x)};
}
/** Lanes left(j), right(j), left(j + 1), right(j + 1). */
DELAY_AVX_INLINE Quad quadOf(double l0, double r0, double l1, double r1) noexcept
{
    return {_mm256_set_pd(r1, l1, r0, l0)};
}
DELAY_AVX_INLINE Quad loadQuad(const double* at) noexcept
{
    return {_mm256_loadu_pd(at)};
}
DELAY_AVX_INLINE void storeQuad(double* at, Quad x) noexcept
{
    _mm256_storeu_pd(at, x.v);
}
DELAY_AVX_INLINE Quad operator+(Quad x, Quad y) noexcept
{
    return {_mm256_add_pd(x.v, y.v)};
}
DELAY_AVX_INLINE Quad operator-(Quad x, Quad y) noexcept
{
    return {_mm256_sub_pd(x.v, y.v)};
}
DELAY_AVX_INLINE Quad operator*(Quad x, Quad y) noexcept
{
    return {_mm256_mul_pd(x.v, y.v)};
}
DELAY_AVX_INLINE Quad operator/(Quad x, Quad y) noexcept
{
    return {_mm256_div_pd(x.v, y.v)};
}
DELAY_AVX_INLINE Quad operator+(Quad x, double y) noexcept
{
    return x + quadOf(y);
}
DELAY_AVX_INLINE Quad operator-(Quad x, double y) noexcept
{
    return x - quadOf(y);
}
DELAY_AVX_INLINE Quad operator*(Quad x, double y) noexcept
{
    return x * quadOf(y);
}
DELAY_AVX_INLINE Quad operator+(double x, Quad y) noexcept
{
    return quadOf(x) + y;
}
DELAY_AVX_INLINE Quad operator-(double x, Quad y) noexcept
{
    return quadOf(x) - y;
}
DELAY_AVX_INLINE Quad operator*(double x, Quad y) noexcept
{
    return quadOf(x) * y;
}
/** |x| of each lane. */
DELAY_AVX_INLINE Quad abs(Quad x) noexcept
{
    return {_mm256_andnot_pd(_mm256_set1_pd(-0.0), x.v)};
}
/** Left and right exchanged within each frame. */
DELAY_AVX_INLINE Quad swap(Quad x) noexcept
{
    return {_mm256_permute_pd(x.v, 0x5)};
}
/** Per lane: a > b ? a : b, NaN in `a` passing through (as Pair's above()). */
DELAY_AVX_INLINE Quad above(Quad a, Quad b) noexcept
{
    return {_mm256_max_pd(b.v, a.v)};
}
/** Per lane: a < b ? a : b, NaN in `a` passing through. */
DELAY_AVX_INLINE Quad below(Quad a, Quad b) noexcept
{
    return {_mm256_min_pd(b.v, a.v)};
}
DELAY_AVX_INLINE Quad holdWithin(Quad x, double b) noexcept
{
    return below(above(x, quadOf(-b)), quadOf(b));
}
/** Lanes whose magnitude is above 1, as bits (left(j) 1, right(j) 2, left(j + 1) 4, right(j + 1) 8). */
DELAY_AVX_INLINE int aboveFullScale(Quad x) noexcept
{
    return _mm256_movemask_pd(_mm256_cmp_pd(abs(x).v, _mm256_set1_pd(1.0), _CMP_GT_OS));
}
/** x where |x| < b, +0 elsewhere and for NaN. */
DELAY_AVX_INLINE Quad within(Quad x, double b) noexcept
{
    return {_mm256_and_pd(_mm256_cmp_pd(abs(x).v, _mm256_set1_pd(b), _CMP_LT_OS), x.v)};
}
/** The left lanes of a with the right lanes of b. */
DELAY_AVX_INLINE Quad leftOf(Quad a, Quad b) noexcept
{
    return {_mm256_blend_pd(a.v, b.v, 0xA)};
}
/** Per lane: a where c > 0, else b. */
DELAY_AVX_INLINE Quad where(Quad c, Quad a, Quad b) noexcept
{
    return {_mm256_blendv_pd(b.v, a.v, _mm256_cmp_pd(c.v, _mm256_setzero_pd(), _CMP_GT_OS))};
}
/** A running peak per lane, `held` kept where v is NaN. */
DELAY_AVX_INLINE Quad peakOf(Quad held, Quad v) noexcept
{
    return {_mm256_max_pd(v.v, held.v)};
}
/** The larger of the two frames' values, per side: (left, right) as a Pair. */
DELAY_AVX_INLINE Pair framesMax(Quad x) noexcept
{
    return {_mm_max_pd(_mm256_castpd256_pd128(x.v), _mm256_extractf128_pd(x.v, 1))};
}
/** Both frames as 32-bit floats into the lines: left(j), left(j + 1) at lineL[at], right likewise. */
DELAY_AVX_INLINE void storeLines(float* lineL, float* lineR, int at, Quad x) noexcept
{
    const __m128 f = _mm256_cvtpd_ps(x.v);                          // l0 r0 l1 r1
    const __m128 s = _mm_shuffle_ps(f, f, _MM_SHUFFLE(3, 1, 2, 0)); // l0 l1 r0 r1
    _mm_storel_pi(reinterpret_cast<__m64*>(lineL + at), s);
    _mm_storeh_pi(reinterpret_cast<__m64*>(lineR + at), s);
}
/** Both frames into the output arrays: left(j), left(j + 1) at L, right likewise at R. */
DELAY_AVX_INLINE void storeSides(double* L, double* R, Quad x) noexcept
{
    const __m128d a = _mm256_castpd256_pd128(x.v), b = _mm256_extractf128_pd(x.v, 1);
    _mm_storeu_pd(L, _mm_unpacklo_pd(a, b));
    _mm_storeu_pd(R, _mm_unpackhi_pd(a, b));
}

/** The first positions of reads behind write indices wi and wi + 1 (not yet masked), for readQuad():
    wi - 2 in the first frame's lanes, wi - 1 in the second's. Moves on by two frames with nextBase(). */
DELAY_AVX_INLINE __m128i readBase(int wi) noexcept
{
    return _mm_set_epi32(wi - 1, wi - 1, wi - 2, wi - 2);
}
DELAY_AVX_INLINE __m128i nextBase(__m128i base) noexcept
{
    return _mm_add_epi32(base, _mm_set1_epi32(2));
}

/** The reads of two frames between samples, as readPair() does for one: the delays d (per lane) held
    to 2 .. hi, the four neighbours of each taken in one load (at readBase() less the whole delay,
    masked), then the Hermite curve. */
DELAY_AVX_INLINE Quad readQuad(const float* lineL, const float* lineR, __m128i base, int mask, double hi,
                               Quad d) noexcept
{
    const __m256d dd = _mm256_min_pd(_mm256_max_pd(d.v, _mm256_set1_pd(2.0)), _mm256_set1_pd(hi));
    const __m128i i = _mm256_cvttpd_epi32(dd);
    const Quad f{_mm256_sub_pd(dd, _mm256_cvtepi32_pd(i))};
    const __m128i p = _mm_and_si128(_mm_sub_epi32(base, i), _mm_set1_epi32(mask));
    __m128 a = _mm_loadu_ps(lineL + _mm_cvtsi128_si32(p)); // y2 y1 y0 ym of each
    __m128 b = _mm_loadu_ps(lineR + _mm_extract_epi32(p, 1));
    __m128 c = _mm_loadu_ps(lineL + _mm_extract_epi32(p, 2));
    __m128 e = _mm_loadu_ps(lineR + _mm_extract_epi32(p, 3));
    _MM_TRANSPOSE4_PS(a, b, c, e); // a: the four y2, b: y1, c: y0, e: ym
    const Quad y2{_mm256_cvtps_pd(a)}, y1{_mm256_cvtps_pd(b)}, y0{_mm256_cvtps_pd(c)}, ym{_mm256_cvtps_pd(e)};
    return hermite(ym, y0, y1, y2, f);
}

/** The Diffuse stage of two frames, as diffuseLanes() does for one: stage k's lines at lines[2k]
    (left) and lines[2k + 1] (right), read at at[...] + i and i + 1 and written at writeAt and
    writeAt + 1, none of them wrapping; all reads lie behind all writes of the block. */
DELAY_AVX_INLINE Quad diffuseQuad(Quad x, float* const* lines, const int* at, int i, int writeAt) noexcept
{
    Quad y = x;
    for (int s = 0; s < 4; ++s)
    {
        float* const l = lines[2 * s];
        float* const r = lines[2 * s + 1];
        const __m128 dl = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(l + at[2 * s] + i)));
        const __m128 dr = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(r + at[2 * s + 1] + i)));
        const Quad d{_mm256_cvtps_pd(_mm_unpacklo_ps(dl, dr))}; // l(j) r(j) l(j + 1) r(j + 1)
        const Quad v = y + AP_G * d;
        storeLines(l, r, writeAt, v);
        y = d - AP_G * v;
    }
    if (aboveFullScale(y) == 0) return y; // the limiter changes nothing below full scale
    alignas(32) double v[4];
    storeQuad(v, y);
    for (double& e : v)
        e = limit(e);
    return loadQuad(v);
}

} // namespace delay

#endif
