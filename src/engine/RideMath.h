#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
    #include <emmintrin.h>
    #define TOLVO_RIDEMATH_SSE 1
#else
    #define TOLVO_RIDEMATH_SSE 0
#endif

/** The ride's logarithms and powers of ten, written so that one sample and four
    samples at a time give the same floats: the scalar forms follow the vector
    forms operation for operation (no fused multiply-adds, same constants). The
    per-sample reference ride and the block ride therefore agree bit for bit.
    Both are within a few float ulps of the C library. */
namespace tolvo::ridemath
{
// Power (mean square) to dB: 10 * log10 (power + 1e-12).
// Gain in dB to a linear factor: 10^(dB / 20), for |dB| under 700.

/** 1 - e^(-1 / (tau * rate)): a one-pole smoother reaching 63 % after tau.
    expm1 keeps the long time constants (15 s at 96 kHz) accurate in floats. */
inline float onePole (float tauSeconds, float rate) noexcept
{
    return -std::expm1 (-1.0f / (tauSeconds * rate));
}

/** The same in double, for state that takes steps far below a float's resolution. */
inline double onePole (double tauSeconds, double rate) noexcept
{
    return -std::expm1 (-1.0 / (tauSeconds * rate));
}

namespace detail
{
    constexpr float tiny = 1.0e-12f;
    constexpr std::int32_t sqrtHalfBits = 0x3f3504f3; // sqrt (0.5)
    constexpr float ln2Hi = 0.693145751953125f; // exact in 16 bits: k * ln2Hi is exact
    constexpr float ln2Lo = 1.428606765330187e-06f;
    constexpr float tenOverLn10 = 4.342944819032518f;
    constexpr float log2TenOver20 = 0.16609640474436813f;
    constexpr float ln2 = 0.6931471805599453f;

    // atanh series for ln of the mantissa: ln m = s * (2 + z (2/3 + z (2/5 + z (2/7 + z 2/9)))).
    constexpr float l1 = 0.6666666666666666f, l2 = 0.4f, l3 = 0.2857142857142857f, l4 = 0.2222222222222222f;

    // e^u for |u| <= ln2 / 2, Taylor to the 7th power (error below 6e-9).
    constexpr float e2 = 0.5f, e3 = 1.0f / 6.0f, e4 = 1.0f / 24.0f, e5 = 1.0f / 120.0f, e6 = 1.0f / 720.0f, e7 = 1.0f / 5040.0f;

    inline std::int32_t bitsOf (float x) noexcept
    {
        std::int32_t b;
        std::memcpy (&b, &x, sizeof b);
        return b;
    }

    inline float floatOf (std::int32_t b) noexcept
    {
        float x;
        std::memcpy (&x, &b, sizeof x);
        return x;
    }
} // namespace detail

inline float powerToDb (float power) noexcept
{
    using namespace detail;
    const float x = power + tiny;
    const std::int32_t bits = bitsOf (x);
    // Split x = 2^k * m with m in [sqrt 0.5, sqrt 2), so |s| stays under 0.172.
    const auto k = (std::int32_t) ((std::uint32_t) bits - (std::uint32_t) sqrtHalfBits) >> 23;
    const float m = floatOf ((std::int32_t) ((std::uint32_t) bits - ((std::uint32_t) k << 23)));
    const float f = m - 1.0f;
    const float s = f / (f + 2.0f);
    const float z = s * s;
    const float series = z * (l1 + z * (l2 + z * (l3 + z * l4)));
    const float lnM = s * (2.0f + series);
    const float kf = (float) k;
    const float lnX = kf * ln2Hi + (kf * ln2Lo + lnM);
    return lnX * tenOverLn10;
}

inline float dbToGain (float db) noexcept
{
    using namespace detail;
    const float t = db * log2TenOver20;
#if TOLVO_RIDEMATH_SSE
    // The same conversion as the vector form: defined for every input (a NaN
    // gives the "integer indefinite"), where a cast of a NaN would be undefined.
    const std::int32_t n = _mm_cvtss_si32 (_mm_set_ss (t));
#else
    const std::int32_t n = t == t ? (std::int32_t) __builtin_rintf (t) : 0;
#endif
    const float u = (t - (float) n) * ln2;
    const float p = 1.0f + u * (1.0f + u * (e2 + u * (e3 + u * (e4 + u * (e5 + u * (e6 + u * e7))))));
    return p * floatOf ((std::int32_t) ((std::uint32_t) (n + 127) << 23));
}

#if TOLVO_RIDEMATH_SSE
inline __m128 powerToDb (__m128 power) noexcept
{
    using namespace detail;
    const __m128 x = _mm_add_ps (power, _mm_set1_ps (tiny));
    const __m128i bits = _mm_castps_si128 (x);
    const __m128i k = _mm_srai_epi32 (_mm_sub_epi32 (bits, _mm_set1_epi32 (sqrtHalfBits)), 23);
    const __m128 m = _mm_castsi128_ps (_mm_sub_epi32 (bits, _mm_slli_epi32 (k, 23)));
    const __m128 one = _mm_set1_ps (1.0f), two = _mm_set1_ps (2.0f);
    const __m128 f = _mm_sub_ps (m, one);
    const __m128 s = _mm_div_ps (f, _mm_add_ps (f, two));
    const __m128 z = _mm_mul_ps (s, s);
    __m128 series = _mm_add_ps (_mm_set1_ps (l3), _mm_mul_ps (z, _mm_set1_ps (l4)));
    series = _mm_add_ps (_mm_set1_ps (l2), _mm_mul_ps (z, series));
    series = _mm_add_ps (_mm_set1_ps (l1), _mm_mul_ps (z, series));
    series = _mm_mul_ps (z, series);
    const __m128 lnM = _mm_mul_ps (s, _mm_add_ps (two, series));
    const __m128 kf = _mm_cvtepi32_ps (k);
    const __m128 lnX = _mm_add_ps (_mm_mul_ps (kf, _mm_set1_ps (ln2Hi)),
                                   _mm_add_ps (_mm_mul_ps (kf, _mm_set1_ps (ln2Lo)), lnM));
    return _mm_mul_ps (lnX, _mm_set1_ps (tenOverLn10));
}

inline __m128 dbToGain (__m128 db) noexcept
{
    using namespace detail;
    const __m128 t = _mm_mul_ps (db, _mm_set1_ps (log2TenOver20));
    const __m128i n = _mm_cvtps_epi32 (t);
    const __m128 u = _mm_mul_ps (_mm_sub_ps (t, _mm_cvtepi32_ps (n)), _mm_set1_ps (ln2));
    __m128 p = _mm_add_ps (_mm_set1_ps (e6), _mm_mul_ps (u, _mm_set1_ps (e7)));
    p = _mm_add_ps (_mm_set1_ps (e5), _mm_mul_ps (u, p));
    p = _mm_add_ps (_mm_set1_ps (e4), _mm_mul_ps (u, p));
    p = _mm_add_ps (_mm_set1_ps (e3), _mm_mul_ps (u, p));
    p = _mm_add_ps (_mm_set1_ps (e2), _mm_mul_ps (u, p));
    p = _mm_add_ps (_mm_set1_ps (1.0f), _mm_mul_ps (u, p));
    p = _mm_add_ps (_mm_set1_ps (1.0f), _mm_mul_ps (u, p));
    const __m128 scale = _mm_castsi128_ps (_mm_slli_epi32 (_mm_add_epi32 (n, _mm_set1_epi32 (127)), 23));
    return _mm_mul_ps (p, scale);
}
#endif

/** In place over a block: power to dB, and dB to linear gain. */
inline void powerToDb (float* values, int count) noexcept
{
    int i = 0;
#if TOLVO_RIDEMATH_SSE
    for (; i + 4 <= count; i += 4)
        _mm_storeu_ps (values + i, powerToDb (_mm_loadu_ps (values + i)));
#endif
    for (; i < count; ++i)
        values[i] = powerToDb (values[i]);
}

inline void dbToGain (const float* db, float* gains, int count) noexcept
{
    int i = 0;
#if TOLVO_RIDEMATH_SSE
    for (; i + 4 <= count; i += 4)
        _mm_storeu_ps (gains + i, dbToGain (_mm_loadu_ps (db + i)));
#endif
    for (; i < count; ++i)
        gains[i] = dbToGain (db[i]);
}
} // namespace tolvo::ridemath
