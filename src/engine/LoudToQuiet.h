#pragma once

#include <cstddef>

namespace tolvo
{
/** How far apart the loud and the quiet parts of the voice are, going in and
    coming out of the ride: the 90th minus the 10th percentile of the point levels
    (dB), over the points where the voice is there (in above -50 dBFS and out above
    -90 dBFS). Both are -1 when fewer than 40 points qualify. */
struct LoudToQuiet
{
    static constexpr float notEnoughVoice = -1.0f;
    static constexpr int minimumPoints = 40;

    float in = notEnoughVoice;
    float out = notEnoughVoice;

    bool hasVoice() const noexcept { return in >= 0.0f; }
};

/** inDb and outDb hold count point levels each, as in the engine's history rings
    (any count, any order in time). Allocates: not for the audio thread. */
LoudToQuiet measureLoudToQuiet (const float* inDb, const float* outDb, std::size_t count);
} // namespace tolvo
