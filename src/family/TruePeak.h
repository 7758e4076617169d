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

    /** Entry 4k + p is tap k of phase p. */
    const std::array<float, numTaps * numPhases>& getCoefficients() const noexcept { return coefficients; }

private:
    alignas (16) std::array<float, numTaps * numPhases> coefficients {};

    // The ring is stored twice in a row so the 32 taps are always one contiguous
    // run, read without a modulo per tap.
    alignas (16) std::array<float, numTaps * 2> history {};
    int write = 0;

    void store (float x) noexcept;
};
} // namespace family
