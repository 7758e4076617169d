#pragma once

#include <array>

namespace family
{
/** Inter-sample peak estimate by 4x polyphase interpolation (a 127-point
    Blackman-windowed sinc). Works at any sample rate: the filter is defined in
    units of the sample period. */
class TruePeak
{
public:
    static constexpr int numTaps = 32;
    static constexpr int numPhases = 4;

    TruePeak();

    /** Stores x and returns the largest magnitude of x and the four interpolated points. */
    float push (float x) noexcept;

    /** The same result computed one phase and one tap at a time; kept as the reference. */
    float pushScalar (float x) noexcept;

    /** Pushes a block and returns the largest value push() would have returned
        for any of its samples (0 for an empty block). Each output sample sums its
        taps in the same order as push(), four or eight samples at a time, so the
        result is the same float. */
    float pushBlock (const float* samples, int numSamples) noexcept;

    /** max (atLeast, pushBlock (samples, numSamples)), the same float, but runs
        of samples too small for any interpolated point to reach atLeast are
        only stored: no point can exceed the largest nearby sample times the
        interpolator's absolute tap sum. A running maximum over a long signal
        skips most of it. */
    float pushBlockAbove (const float* samples, int numSamples, float atLeast) noexcept;

    /** Entry 4k + p is tap k of phase p. */
    const std::array<float, numTaps * numPhases>& getCoefficients() const noexcept { return coefficients; }

private:
    alignas (16) std::array<float, numTaps * numPhases> coefficients {};

    // The ring is stored twice in a row so the 32 taps are always one contiguous
    // run, read without a modulo per tap.
    alignas (16) std::array<float, numTaps * 2> history {};
    int write = 0;

    // Linear scratch for pushBlock: the 31 samples before a chunk, then the chunk.
    static constexpr int chunkSize = 64;
    alignas (32) std::array<float, numTaps - 1 + chunkSize> window {};

    // The largest absolute tap sum of a phase, with room for rounding.
    float interpolationBound = 0.0f;

    void store (float x) noexcept;
};
} // namespace family
