#include "TruePeak.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
    #include <emmintrin.h>
    #define FAMILY_TRUEPEAK_SSE 1
#else
    #define FAMILY_TRUEPEAK_SSE 0
#endif

namespace family
{
TruePeak::TruePeak()
{
    constexpr double pi = 3.14159265358979323846;
    constexpr int length = 127;

    for (int i = 0; i < length; ++i)
    {
        const double window = 0.42 - 0.5 * std::cos (2.0 * pi * i / 126.0) + 0.08 * std::cos (4.0 * pi * i / 126.0);
        const double x = (i - 63) * pi / 4.0;
        const double sinc = i == 63 ? 1.0 : std::sin (x) / x;
        coefficients[(size_t) i] = (float) (window * sinc);
    }

    coefficients[127] = -0.0f;

    // Unit gain at DC for every phase, so a constant signal reads as itself.
    for (int p = 0; p < numPhases; ++p)
    {
        float sum = 0.0f;
        for (int k = 0; k < numTaps; ++k)
            sum += coefficients[(size_t) (4 * k + p)];

        for (int k = 0; k < numTaps; ++k)
            coefficients[(size_t) (4 * k + p)] /= sum;
    }
}

void TruePeak::store (float x) noexcept
{
    write = (write + 1) & (numTaps - 1);
    history[(size_t) write] = x;
    history[(size_t) (write + numTaps)] = x;
}

float TruePeak::pushScalar (float x) noexcept
{
    store (x);

    float peak = std::abs (x);

    for (int p = 0; p < numPhases; ++p)
    {
        float y = 0.0f;
        for (int k = 0; k < numTaps; ++k)
            y += coefficients[(size_t) (4 * k + p)] * history[(size_t) ((write - k) & (numTaps - 1))];

        peak = std::max (peak, std::abs (y));
    }

    return peak;
}

float TruePeak::push (float x) noexcept
{
#if FAMILY_TRUEPEAK_SSE
    store (x);

    // Tap k reads history[write + 32 - k]: one contiguous run walked backwards.
    const float* newest = history.data() + write + numTaps;
    const float* c = coefficients.data();

    // Each vector holds the four phases of one tap; the terms are added in order
    // of k exactly as the scalar reference does, so both give the same floats.
    __m128 sum = _mm_mul_ps (_mm_load_ps (c), _mm_set1_ps (newest[0]));
    for (int k = 1; k < numTaps; ++k)
        sum = _mm_add_ps (sum, _mm_mul_ps (_mm_load_ps (c + 4 * k), _mm_set1_ps (newest[-k])));

    const __m128 signMask = _mm_set1_ps (-0.0f);
    __m128 m = _mm_andnot_ps (signMask, sum);
    m = _mm_max_ps (m, _mm_shuffle_ps (m, m, _MM_SHUFFLE (1, 0, 3, 2)));
    m = _mm_max_ps (m, _mm_shuffle_ps (m, m, _MM_SHUFFLE (2, 3, 0, 1)));

    return std::max (std::abs (x), _mm_cvtss_f32 (m));
#else
    return pushScalar (x);
#endif
}
} // namespace family
