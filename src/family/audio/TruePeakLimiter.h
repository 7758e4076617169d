#pragma once

#include "family/audio/TruePeak.h"

#include <cstdint>
#include <vector>

namespace family
{
/** Holds a signal at or under a true-peak ceiling and leaves everything below it
    alone. The signal is delayed by the look-ahead, so the gain can come down
    smoothly before a peak arrives instead of clipping it; one gain serves all
    channels, so the stereo image does not move.

    How the gain is found, per frame:
    - each channel's 4x interpolated peak (TruePeak) says what gain the samples
      around it may have at most: ceiling / peak, or 1;
    - the smallest of those over the look-ahead window is held, so a peak is
      covered from the moment the gain starts to fall until it has passed;
    - a one-pole release lets the gain back up after the window has passed,
      back at 1 within about 2.4 time constants of the deepest reduction;
    - a moving average over the attack length turns each step down into a ramp
      that ends exactly where the peak leaves the delay line.
    The average of values that are each at most the peak's gain is at most that
    gain, so no interpolated peak passes above the ceiling. Where nothing exceeds
    it the gain stays exactly 1 and the output is the input, delayed.

    prepare() allocates; reset() and process() do not, and never lock. */
class TruePeakLimiter
{
public:
    static constexpr double attackSeconds = 0.0015;
    static constexpr double releaseSeconds = 0.1; // time constant of the release
    static constexpr float releaseOvershoot = 1.05f; // what the release aims at, times the held gain

    /** Sizes the delay and the windows for the rate and the channel count
        (1 or more) and clears them. ceilingDb is the true-peak ceiling in dBTP. */
    void prepare (double sampleRate, int numChannels, float ceilingDb);

    /** Clears the delay line, the gain and the statistics; keeps the sizes. */
    void reset() noexcept;

    /** How many samples the output lags the input. */
    int getLatency() const noexcept { return latency; }

    /** In place: each channel's block is replaced by the limited signal
        `getLatency()` samples earlier. numChannels must not exceed prepare()'s. */
    void process (float* const* channels, int numChannels, int numSamples) noexcept;

    /** The deepest gain reduction so far, in dB (0 when it never acted). */
    float getLargestReductionDb() const noexcept;

    /** How many output frames so far had a gain below 1. */
    std::int64_t getReducedFrames() const noexcept { return reducedFrames; }

private:
    // The gain as an integer fraction of one, so the moving average is exact:
    // a run of unity gains sums to exactly one and the output is untouched.
    static constexpr std::int64_t unity = std::int64_t (1) << 30;

    int numChannelsPrepared = 0, attack = 1, window = 1, latency = 0;
    float ceiling = 1.0f, releaseCoefficient = 1.0f;

    std::vector<TruePeak> detectors;
    std::vector<float> delay; // numChannels rings of `latency` samples
    int delayPos = 0;

    // Sliding minimum of the required gain over `window` frames: a queue of
    // (frame, gain) whose gains rise from front to back.
    std::vector<std::int64_t> minFrame;
    std::vector<float> minGain;
    int minFront = 0, minCount = 0;
    std::int64_t frame = 0;

    float released = 1.0f; // after the release, before the average
    std::vector<std::int64_t> averageRing; // the last `attack` released gains, in units of `unity`
    int averagePos = 0;
    std::int64_t averageSum = 0;

    float smallestGain = 1.0f;
    std::int64_t reducedFrames = 0;

    float requiredGain (float peak) const noexcept { return peak > ceiling ? ceiling / peak : 1.0f; }
    float slidingMinimum (float gain) noexcept;
};
} // namespace family
