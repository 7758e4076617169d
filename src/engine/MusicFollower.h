#pragma once

#include "engine/RideMath.h"

#include <algorithm>
#include <cmath>

namespace tolvo
{
/** How the ride hears the music on the sidechain, sample by sample: its level
    while it plays, and whether it still plays.

    The music's power is the mean of its channels' powers (a wide stereo bed is
    not read low by its mid; two equal channels measure as one). Three envelopes
    follow it:
    - the present (0.1 s): is anything of the music above Ignore below now?
    - the recent level (0.5 s): music getting louder leads the steered level;
    - the level (2 s) the voice is steered to. It is gated as a loudness meter
      gates: only while the present is above Ignore below and no more than 10 dB
      under the level itself, so the gaps of a sparse bed and the decay of music
      that stops do not pull it down. After a stop it starts again as the plain
      mean of what it has heard, so music that enters is known within a beat
      rather than after its time constant.

    Music stops when nothing of it has been above Ignore below for longer than
    its usual gaps: a second for music that plays on, longer for a bed that
    spends much of its time under Ignore below (up to four seconds), and never
    less than 1.5 times the longest gap it has shown. Music back within four
    seconds was in a gap: its level carries on. A plain value. */
class MusicFollower
{
public:
    struct Sample
    {
        float recentPower, levelPower; // mean squares: ridemath::powerToDb gives the levels
        bool playing; // heard lately, or within a gap no longer than its own
        bool known;   // playing, and heard long enough since it started for its level to count
    };

    void prepare (double sampleRate) noexcept
    {
        const auto r = (float) sampleRate;
        presentCoeff = ridemath::onePole (0.1f, r);
        recentCoeff = ridemath::onePole (0.5f, r);
        levelCoeff = ridemath::onePole (2.0f, r);
        quietCoeff = ridemath::onePole (10.0f, r);
        minHold = (int) std::lround (1.0 * sampleRate);
        maxHold = (int) std::lround (4.0 * sampleRate);
        sparseHold = (int) std::lround (8.0 * sampleRate);
        knownAfter = (float) std::round (0.15 * sampleRate);
        reset();
    }

    void reset() noexcept
    {
        present = recent = level = 0.0f;
        heardCount = 0.0f;
        gap = gapHold = maxHold; // nothing heard yet: stopped
        longestGap = 0;
        playedCount = quietShare = 0.0f;
    }

    void setFloor (float floorDb) noexcept { floorPower = ridemath::dbToGain (floorDb) * ridemath::dbToGain (floorDb); }

    Sample step (float s0, float s1) noexcept
    {
        const float power = (s0 * s0 + s1 * s1) * 0.5f;
        present += presentCoeff * (power - present);
        recent += recentCoeff * (power - recent);

        const bool heard = present > floorPower;
        if (heard)
        {
            // Back within four seconds: it was a gap after all, and the next one
            // like it is waited out. Later than that, the music starts again.
            if (gap >= maxHold)
                startAgain();
            else if (gap > 0)
                longestGap = std::max (longestGap, gap);
            gap = 0;
        }
        else
        {
            // A gap's hold is set as it begins, from the music's ways so far.
            if (gap == 0)
                gapHold = hold();
            gap = std::min (gap + 1, maxHold);
        }

        // The share of its time the music spends under Ignore below: a sparse bed
        // spends much of it there, and its gaps are long.
        const bool fresh = playedCount * quietCoeff < 1.0f;
        playedCount += fresh ? 1.0f : 0.0f;
        quietShare += (fresh ? 1.0f / playedCount : quietCoeff) * ((heard ? 0.0f : 1.0f) - quietShare);

        // The level counts only what plays: not the gaps, not a decay.
        if (heard && present > level * gateBelowLevel)
        {
            // A plain mean of the first 2 s, then an exponential one; the count
            // stops where it no longer matters.
            const bool starting = heardCount * levelCoeff < 1.0f;
            heardCount += starting ? 1.0f : 0.0f;
            level += (starting ? 1.0f / heardCount : levelCoeff) * (power - level);
        }

        const bool playing = gap < gapHold;
        return { recent, level, playing, playing && heardCount >= knownAfter };
    }

    /** The same, keeping NaN and infinities out (they count as silence). */
    Sample stepSafely (float s0, float s1) noexcept
    {
        const auto saved = *this;
        auto sample = step (finite (s0), finite (s1));
        if (! std::isfinite (present) || ! std::isfinite (recent) || ! std::isfinite (level))
        {
            *this = saved;
            present = recent = level = 0.0f;
            sample = { 0.0f, 0.0f, sample.playing, false };
        }
        return sample;
    }

    bool finite() const noexcept { return std::isfinite (present) && std::isfinite (recent) && std::isfinite (level); }

private:
    static constexpr float gateBelowLevel = 0.1f; // -10 dB, as loudness meters gate relative to their level

    static float finite (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }

    int hold() const noexcept
    {
        const int bySparseness = minHold + (int) (quietShare * (float) sparseHold);
        return std::clamp (std::max (longestGap + longestGap / 2, bySparseness), minHold, maxHold);
    }

    void startAgain() noexcept
    {
        level = 0.0f;
        heardCount = 0.0f;
        longestGap = 0;
        playedCount = 0.0f;
        quietShare = 0.0f;
    }

    float presentCoeff = 0.0f, recentCoeff = 0.0f, levelCoeff = 0.0f, quietCoeff = 0.0f;
    float floorPower = 0.0f;
    float present = 0.0f, recent = 0.0f, level = 0.0f;
    float heardCount = 0.0f; // samples the level has counted since the music started
    float knownAfter = 1.0f;
    float playedCount = 0.0f, quietShare = 0.0f;
    int gap = 0;        // samples since the music was last heard, up to maxHold
    int gapHold = 0;    // how long this gap may last
    int longestGap = 0; // the longest gap since it started
    int minHold = 1, maxHold = 1, sparseHold = 1;
};
} // namespace tolvo
