#include "family/audio/TruePeakLimiter.h"

#include <algorithm>
#include <cmath>

namespace family
{
namespace
{
    // TruePeak reports the interpolated points between the samples 16 and 15
    // periods back; the delay covers that lag on top of the attack.
    constexpr int detectorLag = 16;
} // namespace

void TruePeakLimiter::prepare (double sampleRate, int numChannels, float ceilingDb)
{
    numChannelsPrepared = std::max (1, numChannels);
    attack = std::max (1, (int) std::lround (attackSeconds * sampleRate));
    latency = attack + detectorLag;
    window = latency + 1;
    ceiling = std::pow (10.0f, ceilingDb / 20.0f);
    releaseCoefficient = (float) (1.0 - std::exp (-1.0 / (releaseSeconds * sampleRate)));

    detectors.assign ((size_t) numChannelsPrepared, TruePeak());
    delay.assign ((size_t) (numChannelsPrepared * latency), 0.0f);
    minFrame.assign ((size_t) window, 0);
    minGain.assign ((size_t) window, 1.0f);
    averageRing.assign ((size_t) attack, unity);
    reset();
}

void TruePeakLimiter::reset() noexcept
{
    // A fresh detector's history is all zeros; its coefficients stay.
    for (auto& d : detectors)
        for (int i = 0; i < TruePeak::numTaps; ++i)
            d.push (0.0f);

    std::fill (delay.begin(), delay.end(), 0.0f);
    delayPos = 0;
    minFront = 0;
    minCount = 0;
    frame = 0;
    released = 1.0f;
    std::fill (averageRing.begin(), averageRing.end(), unity);
    averagePos = 0;
    averageSum = unity * attack;
    smallestGain = 1.0f;
    reducedFrames = 0;
}

float TruePeakLimiter::slidingMinimum (float gain) noexcept
{
    // The front leaves once it is older than the window; gains at the back
    // that are not below the new one can never be the minimum again.
    if (minCount > 0 && frame - minFrame[(size_t) minFront] >= window)
    {
        minFront = (minFront + 1) % window;
        --minCount;
    }

    while (minCount > 0 && minGain[(size_t) ((minFront + minCount - 1) % window)] >= gain)
        --minCount;

    const auto back = (size_t) ((minFront + minCount) % window);
    minFrame[back] = frame;
    minGain[back] = gain;
    ++minCount;
    ++frame;
    return minGain[(size_t) minFront];
}

void TruePeakLimiter::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    numChannels = std::min (numChannels, numChannelsPrepared);
    const double averageScale = 1.0 / ((double) attack * (double) unity);

    for (int i = 0; i < numSamples; ++i)
    {
        float peak = 0.0f;
        for (int c = 0; c < numChannels; ++c)
        {
            float& sample = channels[c][i];
            peak = std::max (peak, detectors[(size_t) c].push (sample));

            float& delayed = delay[(size_t) (c * latency + delayPos)];
            std::swap (sample, delayed);
        }
        delayPos = delayPos + 1 == latency ? 0 : delayPos + 1;

        const float held = slidingMinimum (requiredGain (peak));

        // Down at once (the average makes the ramp), up by the release; never
        // above what the window holds. The release aims a little past the held
        // gain, so it arrives in a finite time instead of creeping for seconds.
        if (held <= released)
            released = held;
        else
            released = std::min (held, released + (held * releaseOvershoot - released) * releaseCoefficient);

        // Rounded down, so the average never exceeds the smallest gain it holds.
        const auto units = (std::int64_t) std::floor ((double) released * (double) unity);
        auto& oldest = averageRing[(size_t) averagePos];
        averageSum += units - oldest;
        oldest = units;
        averagePos = averagePos + 1 == attack ? 0 : averagePos + 1;

        const auto gain = (float) ((double) averageSum * averageScale);
        if (gain < 1.0f)
        {
            for (int c = 0; c < numChannels; ++c)
                channels[c][i] *= gain;
            smallestGain = std::min (smallestGain, gain);
            ++reducedFrames;
        }
    }
}

float TruePeakLimiter::getLargestReductionDb() const noexcept
{
    return smallestGain < 1.0f ? -20.0f * std::log10 (std::max (smallestGain, 1.0e-6f)) : 0.0f;
}
} // namespace family
