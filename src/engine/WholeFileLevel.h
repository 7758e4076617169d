#pragma once

#include "engine/ParameterTable.h"
#include "engine/VoiceDetector.h"

#include <array>
#include <cstdint>

namespace tolvo
{
/** The level a voice sits at over a whole recording, heard as the ride hears
    it: the same detector at the same speed, and only the steady, voiced stretches
    the ride learns from. Where the ride's learner forgets over about 15 s, this
    is the plain average of the voice level over every such sample, so the start
    and the end of a recording count alike. */
class WholeFileLevel
{
public:
    /** Starts again, for a voice at sampleRate, the "speed" choice (0 Slow, 1
        Medium, 2 Fast) and Ignore below in dB. */
    void prepare (double sampleRate, int speed, float floorDb) noexcept;

    /** The next numSamples of the one or two channels the ride would ride. */
    void add (const float* const* channels, int numChannels, int numSamples) noexcept;

    /** Whether any of it was steady voice above Ignore below. */
    bool hasLevel() const noexcept { return count > 0; }

    /** The voice's level in dB, or RideFeed::noLevel when nothing qualified. */
    float level() const noexcept;

private:
    VoiceDetector detector;
    ListenedPair channelsHeard;
    float floor = defaultOf ("floor");
    double sum = 0.0; // of the voice level over the qualifying samples, dB
    std::int64_t count = 0;

    static constexpr int chunkSize = 256;
    std::array<float, chunkSize> levelDb {}, fastDb {};
};
} // namespace tolvo
