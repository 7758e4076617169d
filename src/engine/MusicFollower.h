#pragma once

#include "engine/RideMath.h"

#include <algorithm>
#include <cmath>

// The step runs in the ride's chunk loop, where its state must stay in registers;
// the rare paths (a gap beginning, the music starting again) stay out of it.
#if defined(__GNUC__)
    #define TOLVO_MUSIC_HOT inline __attribute__ ((always_inline))
    #define TOLVO_MUSIC_COLD __attribute__ ((noinline))
#else
    #define TOLVO_MUSIC_HOT __forceinline
    #define TOLVO_MUSIC_COLD __declspec (noinline)
#endif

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
        runCoeff = ridemath::onePole (10.0f, r / (float) shareRun);
        runsSettled = std::ceil (1.0f / runCoeff);
        minHold = (int) std::lround (1.0 * sampleRate);
        maxHold = (int) std::lround (4.0 * sampleRate);
        sparseHold = (int) std::lround (8.0 * sampleRate);
        knownAfter = (float) std::round (0.15 * sampleRate);
        levelSettled = std::ceil (1.0f / levelCoeff);
        reset();
    }

    void reset() noexcept
    {
        present = recent = level = 0.0f;
        heardCount = 0.0f;
        gap = gapHold = maxHold; // nothing heard yet: stopped
        longestGap = 0;
        runsCounted = quietShare = 0.0f;
        quietRun = 0;
        untilShare = shareRun;
    }

    void setFloor (float floorDb) noexcept { floorPower = ridemath::dbToGain (floorDb) * ridemath::dbToGain (floorDb); }

    TOLVO_MUSIC_HOT Sample step (float s0, float s1) noexcept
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

        // The share of its time the music spends under Ignore below (a sparse bed
        // spends much of it there, and its gaps are long), counted here and
        // folded in every few milliseconds.
        quietRun += heard ? 0 : 1;
        if (--untilShare == 0)
            foldQuietShare();

        // The level counts only what plays: not the gaps, not a decay. A plain
        // mean of its first 2 s, then an exponential one.
        if (heard && present > level * gateBelowLevel)
        {
            if (heardCount < levelSettled)
            {
                heardCount += 1.0f;
                level += (power - level) / heardCount;
            }
            else
            {
                level += levelCoeff * (power - level);
            }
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
            // Too loud to square: the music starts again from what it plays next.
            *this = saved;
            present = recent = 0.0f;
            startAgain();
            sample = { 0.0f, 0.0f, sample.playing, false };
        }
        return sample;
    }

    bool finite() const noexcept { return std::isfinite (present) && std::isfinite (recent) && std::isfinite (level); }

private:
    static constexpr float gateBelowLevel = 0.1f; // -10 dB, as loudness meters gate relative to their level

    static float finite (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }

    TOLVO_MUSIC_COLD int hold() const noexcept
    {
        const int bySparseness = minHold + (int) (quietShare * (float) sparseHold);
        return std::clamp (std::max (longestGap + longestGap / 2, bySparseness), minHold, maxHold);
    }

    // A plain mean of the first ten seconds' worth of runs, then an exponential one.
    TOLVO_MUSIC_COLD void foldQuietShare() noexcept
    {
        const float quiet = (float) quietRun / (float) shareRun;
        runsCounted = std::min (runsCounted + 1.0f, runsSettled);
        quietShare += (runsCounted < runsSettled ? 1.0f / runsCounted : runCoeff) * (quiet - quietShare);
        quietRun = 0;
        untilShare = shareRun;
    }

    TOLVO_MUSIC_COLD void startAgain() noexcept
    {
        level = 0.0f;
        heardCount = 0.0f;
        longestGap = 0;
        runsCounted = quietShare = 0.0f;
    }

    static constexpr int shareRun = 64; // samples counted between folds of the quiet share

    float presentCoeff = 0.0f, recentCoeff = 0.0f, levelCoeff = 0.0f, runCoeff = 0.0f;
    float floorPower = 0.0f;
    float present = 0.0f, recent = 0.0f, level = 0.0f;
    float heardCount = 0.0f; // samples the level has counted since the music started
    float knownAfter = 1.0f;
    float levelSettled = 1.0f, runsSettled = 1.0f; // counts after which the means turn exponential
    float runsCounted = 0.0f, quietShare = 0.0f;
    int quietRun = 0, untilShare = shareRun;
    int gap = 0;        // samples since the music was last heard, up to maxHold
    int gapHold = 0;    // how long this gap may last
    int longestGap = 0; // the longest gap since it started
    int minHold = 1, maxHold = 1, sparseHold = 1;
};
} // namespace tolvo
