/*
 * Estimates peaks between samples by running a 128-entry filter, split into four phases of 32
 * taps, over the latest 32 samples. The constructor derives the coefficients and a bound on how
 * far the filter can amplify. Every push path reads and advances one shared ring, so single and
 * block calls can be mixed on the same stream, in signal order. Block calls copy the ring and the
 * new samples into a linear window, hand it to the widest vector routine available, then put the
 * newest samples back in the ring.
 */
#include "family/audio/TruePeak.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
    #include <emmintrin.h>
    // MSVC signals 64-bit x86 with _M_X64 instead of __SSE2__, hence the two tests.
    #define FAMILY_TRUEPEAK_SSE 1
#else
    #define FAMILY_TRUEPEAK_SSE 0
#endif

#if FAMILY_TRUEPEAK_SSE && defined(__GNUC__) && defined(__x86_64__)
    #include <immintrin.h>
    // The AVX2 path relies on the GNU target attribute and CPU builtins, so it needs more than SSE
    // support alone.
    #define FAMILY_TRUEPEAK_AVX2 1
#else
    #define FAMILY_TRUEPEAK_AVX2 0
#endif

namespace family
{
namespace
{
    constexpr int taps = TruePeak::numTaps;
    constexpr int phases = TruePeak::numPhases;

    // One output sample from a linear window: `newest` points at the sample
    // just pushed, tap k reads newest[-k]. Terms added in order of k.
    float peakAt (const float* c, const float* newest) noexcept
    {
        float peak = std::abs (newest[0]);
        for (int p = 0; p < phases; ++p)
        {
            float y = 0.0f;
            for (int k = 0; k < taps; ++k)
                y += c[4 * k + p] * newest[-k];
            peak = std::max (peak, std::abs (y));
        }
        return peak;
    }

    // Largest output over `count` samples whose newest sample is first[j];
    // lanes are consecutive samples, each summing its taps in order of k.
    float peakOfRunSse (const float* c, const float* first, int count) noexcept
    {
        // -0.0f has only the sign bit set, so andnot with it clears the sign and yields the
        // absolute value.
        const __m128 signMask = _mm_set1_ps (-0.0f);
        __m128 peak = _mm_setzero_ps();
        int j = 0;

        for (; j + 4 <= count; j += 4)
        {
            // Lane i works on sample j + i. Reading from newest - k gives every lane its own tap
            // k, at addresses with no particular alignment, hence the unaligned loads.
            const float* newest = first + j;
            __m128 x = _mm_loadu_ps (newest);
            peak = _mm_max_ps (peak, _mm_andnot_ps (signMask, x));

            __m128 y[phases];
            for (int p = 0; p < phases; ++p)
                y[p] = _mm_mul_ps (_mm_set1_ps (c[p]), x);

            for (int k = 1; k < taps; ++k)
            {
                x = _mm_loadu_ps (newest - k);
                for (int p = 0; p < phases; ++p)
                    y[p] = _mm_add_ps (y[p], _mm_mul_ps (_mm_set1_ps (c[4 * k + p]), x));
            }

            for (int p = 0; p < phases; ++p)
                peak = _mm_max_ps (peak, _mm_andnot_ps (signMask, y[p]));
        }

        // Folds four lanes into one: 1, 2, 3, 4 becomes 3, 4, 3, 4 after swapping halves, then 4
        // everywhere after swapping neighbours.
        peak = _mm_max_ps (peak, _mm_shuffle_ps (peak, peak, _MM_SHUFFLE (1, 0, 3, 2)));
        peak = _mm_max_ps (peak, _mm_shuffle_ps (peak, peak, _MM_SHUFFLE (2, 3, 0, 1)));
        float result = _mm_cvtss_f32 (peak);

        // Up to three samples that do not fill a vector are finished one at a time.
        for (; j < count; ++j)
            result = std::max (result, peakAt (c, first + j));

        return result;
    }

#if FAMILY_TRUEPEAK_AVX2
    // The same with eight lanes. Multiplies and adds stay separate (no FMA), so
    // every lane rounds exactly as the scalar reference does.
    __attribute__ ((target ("avx2"))) float peakOfRunAvx2 (const float* c, const float* first, int count) noexcept
    {
        const __m256 signMask = _mm256_set1_ps (-0.0f);
        __m256 peak = _mm256_setzero_ps();
        int j = 0;

        for (; j + 8 <= count; j += 8)
        {
            const float* newest = first + j;
            __m256 x = _mm256_loadu_ps (newest);
            peak = _mm256_max_ps (peak, _mm256_andnot_ps (signMask, x));

            __m256 y[phases];
            for (int p = 0; p < phases; ++p)
                y[p] = _mm256_mul_ps (_mm256_set1_ps (c[p]), x);

            for (int k = 1; k < taps; ++k)
            {
                x = _mm256_loadu_ps (newest - k);
                for (int p = 0; p < phases; ++p)
                    y[p] = _mm256_add_ps (y[p], _mm256_mul_ps (_mm256_set1_ps (c[4 * k + p]), x));
            }

            for (int p = 0; p < phases; ++p)
                peak = _mm256_max_ps (peak, _mm256_andnot_ps (signMask, y[p]));
        }

        alignas (32) float lanes[8];
        _mm256_store_ps (lanes, peak);
        float result = *std::max_element (std::begin (lanes), std::end (lanes));
        // The remainder, at most seven samples, goes to the four-lane routine: a count of 15
        // splits into 8, 4 and 3.
        return std::max (result, peakOfRunSse (c, first + j, count - j));
    }

    // Decided once when the library loads, never on the audio thread.
    const bool hasAvx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") != 0;
    }();
#endif

    // Needs 31 readable samples before `first`, since tap 31 of the first output reaches back that
    // far.
    float peakOfRun (const float* c, const float* first, int count) noexcept
    {
#if FAMILY_TRUEPEAK_AVX2
        if (hasAvx2)
            return peakOfRunAvx2 (c, first, count);
#endif
#if FAMILY_TRUEPEAK_SSE
        return peakOfRunSse (c, first, count);
#else
        float result = 0.0f;
        for (int j = 0; j < count; ++j)
            result = std::max (result, peakAt (c, first + j));
        return result;
#endif
    }
} // namespace

TruePeak::TruePeak()
{
    constexpr double pi = 3.14159265358979323846;
    constexpr int length = 127;

    for (int i = 0; i < length; ++i)
    {
        // The window is symmetric about i = 63, where it is 0.42 + 0.5 + 0.08 = 1, and falls to
        // about 0 at both ends.
        const double blackman = 0.42 - 0.5 * std::cos (2.0 * pi * i / 126.0) + 0.08 * std::cos (4.0 * pi * i / 126.0);
        const double x = (i - 63) * pi / 4.0;
        // The centre is set by hand because sin (x) / x would be 0 / 0 there. As 63 = 4 * 15 + 3,
        // it lands on tap 15 of phase 3, so that phase nearly reproduces the sample 15 back.
        const double sinc = i == 63 ? 1.0 : std::sin (x) / x;
        coefficients[(size_t) i] = (float) (blackman * sinc);
    }

    // Fills the last slot, tap 31 of phase 3, because 127 points leave one of the 128 entries
    // over.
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

    for (int p = 0; p < numPhases; ++p)
    {
        float absSum = 0.0f;
        for (int k = 0; k < numTaps; ++k)
            absSum += std::abs (coefficients[(size_t) (4 * k + p)]);
        interpolationBound = std::max (interpolationBound, absSum * 1.001f);
    }
    // The returned peak also includes the raw sample, which has a gain of 1, so the bound may not
    // be lower.
    interpolationBound = std::max (interpolationBound, 1.0f);
}

void TruePeak::store (float x) noexcept
{
    // The mask wraps 31 to 0 and works only while numTaps is a power of two.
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
        // When write - k goes negative the mask wraps it: write = 0, k = 1 reads slot 31.
        for (int k = 0; k < numTaps; ++k)
            y += coefficients[(size_t) (4 * k + p)] * history[(size_t) ((write - k) & (numTaps - 1))];

        peak = std::max (peak, std::abs (y));
    }

    return peak;
}

float TruePeak::pushBlock (const float* samples, int numSamples) noexcept
{
    float result = 0.0f;

    // The window has room for 64 new samples, so 150 are handled as 64, 64 and 22.
    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const int n = std::min (chunkSize, numSamples - start);

        // The 31 samples before this chunk, oldest first, then the chunk itself.
        for (int k = 0; k < numTaps - 1; ++k)
            window[(size_t) k] = history[(size_t) (write + 2 + k)];
        std::copy (samples + start, samples + start + n, window.begin() + (numTaps - 1));

        result = std::max (result, peakOfRun (coefficients.data(), window.data() + (numTaps - 1), n));

        // Only the last 32 samples can survive in the ring, so a full chunk of 64 stores just its
        // second half. `write` may end elsewhere than after single pushes, but reads are relative
        // to it.
        for (int i = std::max (0, n - numTaps); i < n; ++i)
            store (samples[start + i]);
    }

    return result;
}

float TruePeak::pushBlockAbove (const float* samples, int numSamples, float atLeast) noexcept
{
    float result = atLeast;

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const int n = std::min (chunkSize, numSamples - start);

        // Every point of this chunk is interpolated from these samples.
        float largest = 0.0f;
        for (int k = 0; k < numTaps - 1; ++k)
            largest = std::max (largest, std::abs (history[(size_t) (write + 2 + k)]));
        for (int i = 0; i < n; ++i)
            largest = std::max (largest, std::abs (samples[start + i]));

        // With a bound of 2, a largest sample of 0.4 cannot exceed 0.8, so a result of 0.9 skips
        // the filter. The samples are still stored, because later chunks interpolate across them.
        if (largest * interpolationBound < result)
        {
            for (int i = std::max (0, n - numTaps); i < n; ++i)
                store (samples[start + i]);
        }
        else
        {
            // `result` rises as chunks are measured, which lets more of the following ones be
            // skipped.
            result = std::max (result, pushBlock (samples + start, n));
        }
    }

    return result;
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
