/*
 * Averages, in dB, the voice level of the samples that steadyVoice accepts, over all blocks added
 * since the last prepare. add runs the chosen pair of channels through the detector and puts
 * accepted samples into sum and count, which level divides. prepare must come first, as it sets
 * the detector's rate and clears both.
 */
#include "engine/WholeFileLevel.h"

#include "engine/Engine.h"

#include <algorithm>

namespace tolvo
{
void WholeFileLevel::prepare (double sampleRate, int speed, float floorDb) noexcept
{
    detector.prepare (sampleRate);
    channelsHeard.reset();
    detector.setLevelTime (Engine::levelTau[(size_t) std::clamp (speed, 0, 2)], (float) sampleRate);
    floor = floorDb;
    sum = 0.0;
    count = 0;
}

void WholeFileLevel::add (const float* const* channels, int numChannels, int numSamples) noexcept
{
    // Heard as the ride hears it: one side alone when the other is silent through the block.
    const auto [listen0, listen1] = channelsHeard.choose (channels[0], numChannels > 1 ? channels[1] : channels[0], numSamples);
    for (int start = 0; start < numSamples; start += chunkSize)
    {
        // The last chunk may be short: 600 samples go as 256, 256 and 88.
        const int n = std::min (chunkSize, numSamples - start);
        const float* x0 = listen0 + start;
        const float* x1 = listen1 + start;

        for (int i = 0; i < n; ++i)
        {
            detector.stepSafely (x0[i], x1[i]);
            levelDb[(size_t) i] = detector.levelPower();
            fastDb[(size_t) i] = detector.fastPower();
        }

        ridemath::powerToDb (levelDb.data(), n);
        ridemath::powerToDb (fastDb.data(), n);

        for (size_t i = 0; i < (size_t) n; ++i)
        {
            if (steadyVoice (levelDb[i], fastDb[i], floor))
            {
                // The mean is taken over dB, not power: -20 and -30 average to -25, where their
                // mean power would give about -22.6.
                sum += (double) levelDb[i];
                ++count;
            }
        }
    }
}

float WholeFileLevel::level() const noexcept
{
    return count > 0 ? (float) (sum / (double) count) : RideFeed::noLevel;
}
} // namespace tolvo
