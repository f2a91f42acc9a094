#pragma once

// Per-sample work of the shell and the frame, done on a whole block at once, across samples: AVX
// where the processor has it (checked once at load time: GCC's and Clang's run-time check outside
// Windows, the CPUID instruction and the OS's register-save flags with MSVC, whose AVX intrinsics need
// no special build), else SSE2 (every x86-64 processor has it), plain loops elsewhere. Every path
// gives exactly the values of the plain loop (the same IEEE operations per sample, no fused
// multiply-add); only sums of squares are added up in another order. Any thread; no allocation.

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define ZK_BLOCK_SSE2 1
#include <emmintrin.h>
#else
#define ZK_BLOCK_SSE2 0
#endif

#if ZK_BLOCK_SSE2 &&                                                                                         \
    (((defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__) && !defined(_WIN32)) ||               \
     (defined(_MSC_VER) && defined(_M_X64)))
#define ZK_BLOCK_AVX 1
#include <immintrin.h>
#if defined(_MSC_VER)
#include <intrin.h>
#define ZK_AVX_TARGET
#else
#define ZK_AVX_TARGET __attribute__((target("avx")))
#endif
#else
#define ZK_BLOCK_AVX 0
#endif

namespace zk::blockops
{

/** The larger of two numbers that are not NaN (std::fmax is a library call on some builds). */
template <class T> inline T larger(T a, T b) noexcept
{
    return a > b ? a : b;
}

/** Whether the processor and the OS run AVX instructions. */
inline bool detectAvx() noexcept
{
#if ZK_BLOCK_AVX && defined(_MSC_VER)
    int r[4];
    __cpuid(r, 1);
    const bool osSaves = (r[2] & (1 << 27)) != 0, avx = (r[2] & (1 << 28)) != 0;
    return osSaves && avx && (_xgetbv(0) & 6) == 6; // the OS saves the SSE and AVX registers
#elif ZK_BLOCK_AVX
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
#else
    return false;
#endif
}

/** Worked out once when the library loads, so the audio thread only reads it. */
inline const bool hasAvx = detectAvx();

/** The smallest float whose value as a double is at least `bound`: for a float x and such a bound,
    |x| >= tinyFloat(bound) exactly when (double)|x| >= bound. */
inline float tinyFloat(double bound) noexcept
{
    float t = (float)bound;
    if ((double)t < bound) t = std::nextafter(t, 1.0f);
    return t;
}

/** One input sample cleaned: NaN -> 0, |x| below `tiny` -> 0, otherwise held to -limit..limit. */
inline double cleanSample(float x, float tiny, float limit) noexcept
{
    const float a = std::fabs(x);
    if (!(a >= tiny)) return 0.0; // NaN fails the comparison too
    return (double)(x < -limit ? -limit : (x > limit ? limit : x));
}

#if ZK_BLOCK_AVX
/** The largest of the eight lanes. */
ZK_AVX_TARGET inline float largestLane(__m256 v) noexcept
{
    __m128 p = _mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    p = _mm_max_ps(p, _mm_movehl_ps(p, p));
    p = _mm_max_ss(p, _mm_shuffle_ps(p, p, 1));
    return _mm_cvtss_f32(p);
}
#endif

/** Cleans n input samples into `a` and, when not null, `b` (as doubles); returns the largest
    cleaned magnitude (0 for none). `tiny` comes from tinyFloat(); `limit` is exact in a float. */
#if ZK_BLOCK_AVX
/** The AVX part of cleanInto(): whole groups of eight samples; returns how many it did. */
ZK_AVX_TARGET inline int cleanIntoAvx(const float* in, double* a, double* b, int n, float tiny, float limit,
                                      float& peak) noexcept
{
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 lo = _mm256_set1_ps(-limit), hi = _mm256_set1_ps(limit), small = _mm256_set1_ps(tiny);
    __m256 pk = _mm256_setzero_ps();
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const __m256 x = _mm256_loadu_ps(in + i);
        const __m256 keep = _mm256_cmp_ps(_mm256_and_ps(x, absMask), small, _CMP_GE_OQ); // false for NaN
        const __m256 c = _mm256_and_ps(keep, _mm256_min_ps(_mm256_max_ps(x, lo), hi));
        pk = _mm256_max_ps(pk, _mm256_and_ps(c, absMask));
        const __m256d c0 = _mm256_cvtps_pd(_mm256_castps256_ps128(c));
        const __m256d c1 = _mm256_cvtps_pd(_mm256_extractf128_ps(c, 1));
        _mm256_storeu_pd(a + i, c0);
        _mm256_storeu_pd(a + i + 4, c1);
        if (b != nullptr)
        {
            _mm256_storeu_pd(b + i, c0);
            _mm256_storeu_pd(b + i + 4, c1);
        }
    }
    peak = largestLane(pk);
    _mm256_zeroupper();
    return i;
}
#endif

inline float cleanInto(const float* in, double* a, double* b, int n, float tiny, float limit) noexcept
{
    int i = 0;
    float peak = 0.0f;
#if ZK_BLOCK_AVX
    if (hasAvx)
    {
        i = cleanIntoAvx(in, a, b, n, tiny, limit, peak);
        if (i == n) return peak;
    }
#endif
#if ZK_BLOCK_SSE2
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 lo = _mm_set1_ps(-limit), hi = _mm_set1_ps(limit), small = _mm_set1_ps(tiny);
    __m128 pk = _mm_setzero_ps();
    for (; i + 4 <= n; i += 4)
    {
        const __m128 x = _mm_loadu_ps(in + i);
        const __m128 keep = _mm_cmpge_ps(_mm_and_ps(x, absMask), small); // false for NaN
        const __m128 c = _mm_and_ps(keep, _mm_min_ps(_mm_max_ps(x, lo), hi));
        pk = _mm_max_ps(pk, _mm_and_ps(c, absMask));
        const __m128d c01 = _mm_cvtps_pd(c), c23 = _mm_cvtps_pd(_mm_movehl_ps(c, c));
        _mm_storeu_pd(a + i, c01);
        _mm_storeu_pd(a + i + 2, c23);
        if (b != nullptr)
        {
            _mm_storeu_pd(b + i, c01);
            _mm_storeu_pd(b + i + 2, c23);
        }
    }
    pk = _mm_max_ps(pk, _mm_movehl_ps(pk, pk));
    pk = _mm_max_ss(pk, _mm_shuffle_ps(pk, pk, 1));
    peak = larger(peak, _mm_cvtss_f32(pk));
#endif
    for (; i < n; ++i)
    {
        const double c = cleanSample(in[i], tiny, limit);
        a[i] = c;
        if (b != nullptr) b[i] = c;
        peak = larger(peak, (float)std::fabs(c));
    }
    return peak;
}

/** cleanInto() for two channels at once (the frame's left and right): `a` into aL and aR, `b`
    (when not null) into bL and bR; returns the largest cleaned magnitude of both. The same values
    as two calls, with one peak search. */
#if ZK_BLOCK_AVX
ZK_AVX_TARGET inline float cleanTwoAvx(const float* inL, const float* inR, double* aL, double* aR, double* bL,
                                       double* bR, int n, float tiny, float limit) noexcept
{
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 lo = _mm256_set1_ps(-limit), hi = _mm256_set1_ps(limit), small = _mm256_set1_ps(tiny);
    __m256 pk = _mm256_setzero_ps();
    const float* in[2] = {inL, inR};
    double* a[2] = {aL, aR};
    double* b[2] = {bL, bR};
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; i += 8)
        {
            const __m256 x = _mm256_loadu_ps(in[c] + i);
            const __m256 keep = _mm256_cmp_ps(_mm256_and_ps(x, absMask), small, _CMP_GE_OQ); // false for NaN
            const __m256 v = _mm256_and_ps(keep, _mm256_min_ps(_mm256_max_ps(x, lo), hi));
            pk = _mm256_max_ps(pk, _mm256_and_ps(v, absMask));
            const __m256d c0 = _mm256_cvtps_pd(_mm256_castps256_ps128(v));
            const __m256d c1 = _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1));
            _mm256_storeu_pd(a[c] + i, c0);
            _mm256_storeu_pd(a[c] + i + 4, c1);
            if (b[c] != nullptr)
            {
                _mm256_storeu_pd(b[c] + i, c0);
                _mm256_storeu_pd(b[c] + i + 4, c1);
            }
        }
    const float peak = largestLane(pk);
    _mm256_zeroupper();
    return peak;
}
#endif

inline float cleanTwo(const float* inL, const float* inR, double* aL, double* aR, double* bL, double* bR,
                      int n, float tiny, float limit) noexcept
{
#if ZK_BLOCK_AVX
    if (hasAvx && n % 8 == 0) return cleanTwoAvx(inL, inR, aL, aR, bL, bR, n, tiny, limit);
#endif
    return larger(cleanInto(inL, aL, bL, n, tiny, limit), cleanInto(inR, aR, bR, n, tiny, limit));
}

/** Replaces non-finite samples with 0 and returns their largest magnitude; adds their squares (as
    doubles) to `sumSquares`. */
#if ZK_BLOCK_AVX
/** The AVX part of sanitiseAndMeasure(): whole groups of eight samples; returns how many it did. */
ZK_AVX_TARGET inline int sanitiseAvx(float* x, int n, float& peak, double& sum) noexcept
{
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 zero = _mm256_setzero_ps();
    __m256 pk = zero;
    __m256d s0 = _mm256_setzero_pd(), s1 = _mm256_setzero_pd();
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const __m256 v = _mm256_loadu_ps(x + i);
        const __m256 finite = _mm256_cmp_ps(_mm256_sub_ps(v, v), zero, _CMP_EQ_OQ); // inf - inf is NaN
        const __m256 y = _mm256_and_ps(finite, v);
        _mm256_storeu_ps(x + i, y);
        pk = _mm256_max_ps(pk, _mm256_and_ps(y, absMask));
        const __m256d y0 = _mm256_cvtps_pd(_mm256_castps256_ps128(y));
        const __m256d y1 = _mm256_cvtps_pd(_mm256_extractf128_ps(y, 1));
        s0 = _mm256_add_pd(s0, _mm256_mul_pd(y0, y0));
        s1 = _mm256_add_pd(s1, _mm256_mul_pd(y1, y1));
    }
    peak = largestLane(pk);
    s0 = _mm256_add_pd(s0, s1);
    __m128d s = _mm_add_pd(_mm256_castpd256_pd128(s0), _mm256_extractf128_pd(s0, 1));
    sum = _mm_cvtsd_f64(s) + _mm_cvtsd_f64(_mm_unpackhi_pd(s, s));
    _mm256_zeroupper();
    return i;
}
#endif

inline float sanitiseAndMeasure(float* x, int n, double& sumSquares) noexcept
{
    int i = 0;
    float peak = 0.0f;
    double sum = 0.0;
#if ZK_BLOCK_AVX
    if (hasAvx)
    {
        i = sanitiseAvx(x, n, peak, sum);
        if (i == n)
        {
            sumSquares += sum;
            return peak;
        }
    }
#endif
#if ZK_BLOCK_SSE2
    const __m128i expMask = _mm_set1_epi32(0x7f800000);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 pk = _mm_setzero_ps();
    __m128d s0 = _mm_setzero_pd(), s1 = _mm_setzero_pd();
    for (; i + 4 <= n; i += 4)
    {
        const __m128 v = _mm_loadu_ps(x + i);
        const __m128i e = _mm_and_si128(_mm_castps_si128(v), expMask);
        const __m128 bad = _mm_castsi128_ps(_mm_cmpeq_epi32(e, expMask)); // infinity or NaN
        const __m128 y = _mm_andnot_ps(bad, v);
        _mm_storeu_ps(x + i, y);
        pk = _mm_max_ps(pk, _mm_and_ps(y, absMask));
        const __m128d y01 = _mm_cvtps_pd(y), y23 = _mm_cvtps_pd(_mm_movehl_ps(y, y));
        s0 = _mm_add_pd(s0, _mm_mul_pd(y01, y01));
        s1 = _mm_add_pd(s1, _mm_mul_pd(y23, y23));
    }
    pk = _mm_max_ps(pk, _mm_movehl_ps(pk, pk));
    pk = _mm_max_ss(pk, _mm_shuffle_ps(pk, pk, 1));
    peak = larger(peak, _mm_cvtss_f32(pk));
    s0 = _mm_add_pd(s0, s1);
    sum += _mm_cvtsd_f64(s0) + _mm_cvtsd_f64(_mm_unpackhi_pd(s0, s0));
#endif
    for (; i < n; ++i)
    {
        const float y = std::isfinite(x[i]) ? x[i] : 0.0f;
        x[i] = y;
        peak = larger(peak, std::fabs(y));
        sum += (double)y * y;
    }
    sumSquares += sum;
    return peak;
}

/** sanitiseAndMeasure() for two channels: the same samples, peak and sums (the first channel's sum
    of squares added to `sumSquares` before the second's), with one peak search. */
#if ZK_BLOCK_AVX
ZK_AVX_TARGET inline float sanitiseTwoAvx(float* a, float* b, int n, double& sumSquares) noexcept
{
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 zero = _mm256_setzero_ps();
    __m256 pk = zero;
    float* x[2] = {a, b};
    for (int c = 0; c < 2; ++c)
    {
        __m256d s0 = _mm256_setzero_pd(), s1 = _mm256_setzero_pd();
        for (int i = 0; i < n; i += 8)
        {
            const __m256 v = _mm256_loadu_ps(x[c] + i);
            const __m256 finite = _mm256_cmp_ps(_mm256_sub_ps(v, v), zero, _CMP_EQ_OQ); // inf - inf is NaN
            const __m256 y = _mm256_and_ps(finite, v);
            _mm256_storeu_ps(x[c] + i, y);
            pk = _mm256_max_ps(pk, _mm256_and_ps(y, absMask));
            const __m256d y0 = _mm256_cvtps_pd(_mm256_castps256_ps128(y));
            const __m256d y1 = _mm256_cvtps_pd(_mm256_extractf128_ps(y, 1));
            s0 = _mm256_add_pd(s0, _mm256_mul_pd(y0, y0));
            s1 = _mm256_add_pd(s1, _mm256_mul_pd(y1, y1));
        }
        s0 = _mm256_add_pd(s0, s1);
        const __m128d s = _mm_add_pd(_mm256_castpd256_pd128(s0), _mm256_extractf128_pd(s0, 1));
        sumSquares += _mm_cvtsd_f64(s) + _mm_cvtsd_f64(_mm_unpackhi_pd(s, s));
    }
    const float peak = largestLane(pk);
    _mm256_zeroupper();
    return peak;
}
#endif

inline float sanitiseTwo(float* a, float* b, int n, double& sumSquares) noexcept
{
#if ZK_BLOCK_AVX
    if (hasAvx && n % 8 == 0) return sanitiseTwoAvx(a, b, n, sumSquares);
#endif
    const float pa = sanitiseAndMeasure(a, n, sumSquares);
    return larger(pa, sanitiseAndMeasure(b, n, sumSquares));
}

/** The frame's steady output: l = (dry + wet (y - dry)) g, and G times that unless G is 1; a pair
    of samples with either outside (-bound, bound), NaN included, becomes 0 and clears `inRange`.
    Writes the floats to outL and (when not null) outR, adds the squares of the samples written
    (before their rounding to float: a meter's figure) to `sumSquares`; returns the largest
    magnitude written. */
#if ZK_BLOCK_AVX
/** The AVX part of mixOut(): whole groups of four samples; returns how many it did. */
ZK_AVX_TARGET inline int mixOutAvx(const double* yL, const double* yR, const double* dL, const double* dR,
                                   float* outL, float* outR, int n, double wet, double g, double G,
                                   double bound, double& peak, bool& ok, double& sumSquares) noexcept
{
    const bool gate = G != 1.0;
    const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
    const __m256d w = _mm256_set1_pd(wet), gg = _mm256_set1_pd(g), GG = _mm256_set1_pd(G);
    const __m256d lim = _mm256_set1_pd(bound);
    __m256d pk = _mm256_setzero_pd(), all = _mm256_castsi256_pd(_mm256_set1_epi32(-1));
    __m256d sl = _mm256_setzero_pd(), sr = _mm256_setzero_pd();
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m256d dl = _mm256_loadu_pd(dL + i), dr = _mm256_loadu_pd(dR + i);
        __m256d l = _mm256_mul_pd(
            _mm256_add_pd(dl, _mm256_mul_pd(w, _mm256_sub_pd(_mm256_loadu_pd(yL + i), dl))), gg);
        __m256d r = _mm256_mul_pd(
            _mm256_add_pd(dr, _mm256_mul_pd(w, _mm256_sub_pd(_mm256_loadu_pd(yR + i), dr))), gg);
        if (gate)
        {
            l = _mm256_mul_pd(l, GG);
            r = _mm256_mul_pd(r, GG);
        }
        const __m256d al = _mm256_and_pd(l, absMask), ar = _mm256_and_pd(r, absMask);
        const __m256d fine =
            _mm256_and_pd(_mm256_cmp_pd(al, lim, _CMP_LT_OQ), _mm256_cmp_pd(ar, lim, _CMP_LT_OQ));
        all = _mm256_and_pd(all, fine);
        pk = _mm256_max_pd(pk, _mm256_and_pd(fine, _mm256_max_pd(al, ar)));
        const __m256d ql = _mm256_and_pd(fine, l);
        _mm_storeu_ps(outL + i, _mm256_cvtpd_ps(ql));
        sl = _mm256_add_pd(sl, _mm256_mul_pd(ql, ql));
        if (outR != nullptr)
        {
            const __m256d qr = _mm256_and_pd(fine, r);
            _mm_storeu_ps(outR + i, _mm256_cvtpd_ps(qr));
            sr = _mm256_add_pd(sr, _mm256_mul_pd(qr, qr));
        }
    }
    ok = _mm256_movemask_pd(all) == 15;
    const __m128d p = _mm_max_pd(_mm256_castpd256_pd128(pk), _mm256_extractf128_pd(pk, 1));
    peak = larger(_mm_cvtsd_f64(p), _mm_cvtsd_f64(_mm_unpackhi_pd(p, p)));
    const __m256d s = _mm256_add_pd(sl, sr);
    const __m128d s2 = _mm_add_pd(_mm256_castpd256_pd128(s), _mm256_extractf128_pd(s, 1));
    sumSquares += _mm_cvtsd_f64(s2) + _mm_cvtsd_f64(_mm_unpackhi_pd(s2, s2));
    _mm256_zeroupper();
    return i;
}
#endif

inline double mixOut(const double* yL, const double* yR, const double* dL, const double* dR, float* outL,
                     float* outR, int n, double wet, double g, double G, double bound, bool& inRange,
                     double& sumSquares) noexcept
{
    int i = 0;
    double peak = 0.0, sum = 0.0;
    bool ok = true;
    const bool gate = G != 1.0;
#if ZK_BLOCK_AVX
    if (hasAvx)
    {
        i = mixOutAvx(yL, yR, dL, dR, outL, outR, n, wet, g, G, bound, peak, ok, sum);
        if (i == n)
        {
            if (!ok) inRange = false;
            sumSquares += sum;
            return peak;
        }
    }
#endif
#if ZK_BLOCK_SSE2
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    const __m128d w = _mm_set1_pd(wet), gg = _mm_set1_pd(g), GG = _mm_set1_pd(G), lim = _mm_set1_pd(bound);
    __m128d pk = _mm_setzero_pd(), all = _mm_castsi128_pd(_mm_set1_epi32(-1));
    __m128d sl = _mm_setzero_pd(), sr = _mm_setzero_pd();
    for (; i + 2 <= n; i += 2)
    {
        const __m128d dl = _mm_loadu_pd(dL + i), dr = _mm_loadu_pd(dR + i);
        __m128d l = _mm_mul_pd(_mm_add_pd(dl, _mm_mul_pd(w, _mm_sub_pd(_mm_loadu_pd(yL + i), dl))), gg);
        __m128d r = _mm_mul_pd(_mm_add_pd(dr, _mm_mul_pd(w, _mm_sub_pd(_mm_loadu_pd(yR + i), dr))), gg);
        if (gate)
        {
            l = _mm_mul_pd(l, GG);
            r = _mm_mul_pd(r, GG);
        }
        const __m128d al = _mm_and_pd(l, absMask), ar = _mm_and_pd(r, absMask);
        const __m128d fine = _mm_and_pd(_mm_cmplt_pd(al, lim), _mm_cmplt_pd(ar, lim));
        all = _mm_and_pd(all, fine);
        pk = _mm_max_pd(pk, _mm_and_pd(fine, _mm_max_pd(al, ar)));
        const __m128d ql = _mm_and_pd(fine, l);
        _mm_storel_pi(reinterpret_cast<__m64*>(outL + i), _mm_cvtpd_ps(ql));
        sl = _mm_add_pd(sl, _mm_mul_pd(ql, ql));
        if (outR != nullptr)
        {
            const __m128d qr = _mm_and_pd(fine, r);
            _mm_storel_pi(reinterpret_cast<__m64*>(outR + i), _mm_cvtpd_ps(qr));
            sr = _mm_add_pd(sr, _mm_mul_pd(qr, qr));
        }
    }
    ok = ok && _mm_movemask_pd(all) == 3;
    peak = larger(peak, larger(_mm_cvtsd_f64(pk), _mm_cvtsd_f64(_mm_unpackhi_pd(pk, pk))));
    const __m128d s = _mm_add_pd(sl, sr);
    sum += _mm_cvtsd_f64(s) + _mm_cvtsd_f64(_mm_unpackhi_pd(s, s));
#endif
    for (; i < n; ++i)
    {
        double l = (dL[i] + wet * (yL[i] - dL[i])) * g;
        double r = (dR[i] + wet * (yR[i] - dR[i])) * g;
        if (gate)
        {
            l *= G;
            r *= G;
        }
        if (!(std::fabs(l) < bound && std::fabs(r) < bound))
        {
            l = r = 0.0;
            ok = false;
        }
        outL[i] = (float)l;
        sum += l * l;
        if (outR != nullptr)
        {
            outR[i] = (float)r;
            sum += r * r;
        }
        peak = larger(peak, larger(std::fabs(l), std::fabs(r)));
    }
    if (!ok) inRange = false;
    sumSquares += sum;
    return peak;
}

/** The same check for samples already mixed into L and R: out-of-range pairs become 0 (in L and R
    too), the floats are written; returns the largest magnitude written. */
inline double finishOut(double* L, double* R, float* outL, float* outR, int n, double bound,
                        bool& inRange) noexcept
{
    double peak = 0.0;
    for (int i = 0; i < n; ++i)
    {
        if (!(std::fabs(L[i]) < bound && std::fabs(R[i]) < bound))
        {
            L[i] = R[i] = 0.0;
            inRange = false;
        }
        outL[i] = (float)L[i];
        if (outR != nullptr) outR[i] = (float)R[i];
        peak = larger(peak, larger(std::fabs(L[i]), std::fabs(R[i])));
    }
    return peak;
}

} // namespace zk::blockops
