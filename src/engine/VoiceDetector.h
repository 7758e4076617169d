#pragma once

#include "engine/RideMath.h"

#include <cmath>

namespace tolvo
{
/** NaN and infinities never enter a detector: there they count as silence. */
inline float finiteOrSilence (float x) noexcept
{
    return std::isfinite (x) ? x : 0.0f;
}

/** How the ride hears the voice: the mid signal, high-passed at 100 Hz, and two
    mean-square envelopes of it, the voice level (its time constant set by the
    speed) and the fast level (12 ms). A plain value: copying it saves its state. */
class VoiceDetector
{
public:
    /** Sets the high-pass for the rate and starts from silence. */
    void prepare (double sampleRate) noexcept
    {
        hpCoeff = std::exp (-628.31854f / (float) sampleRate);
        reset();
    }

    void setLevelTime (float levelTauSeconds, float sampleRate) noexcept
    {
        levelCoeff = ridemath::onePole (levelTauSeconds, sampleRate);
        fastCoeff = ridemath::onePole (0.012f, sampleRate);
    }

    void reset() noexcept { hpPrevIn = hpPrevOut = levelEnvelope = fastEnvelope = 0.0f; }

    /** One sample of the two ridden channels (b = a for a mono voice). */
    void step (float a, float b) noexcept
    {
        const float m = (a + b) * 0.5f;

        // The detector ignores rumble and plosive thumps below 100 Hz.
        const float h = hpCoeff * (hpPrevOut + m - hpPrevIn);
        hpPrevIn = m;
        hpPrevOut = h;

        const float h2 = h * h;
        levelEnvelope += levelCoeff * (h2 - levelEnvelope);
        fastEnvelope += fastCoeff * (h2 - fastEnvelope);
    }

    // One NaN or infinite sample would leave the high-pass and the envelopes
    // non-finite for good, and read as hundreds of dB from then on. Finite samples
    // too large to square (beyond about 1.8e19) overflow as well: the detector then
    // starts again from silence. Finite samples give the same floats as step().
    void stepSafely (float a, float b) noexcept
    {
        step (finiteOrSilence (a), finiteOrSilence (b));
        if (! finite())
            reset();
    }

    bool finite() const noexcept
    {
        return std::isfinite (hpPrevIn) && std::isfinite (hpPrevOut) && std::isfinite (levelEnvelope) && std::isfinite (fastEnvelope);
    }

    /** Mean squares; ridemath::powerToDb turns them into the levels L and F. */
    float levelPower() const noexcept { return levelEnvelope; }
    float fastPower() const noexcept { return fastEnvelope; }

private:
    float hpCoeff = 0.0f, levelCoeff = 0.0f, fastCoeff = 0.0f;
    float hpPrevIn = 0.0f, hpPrevOut = 0.0f;
    float levelEnvelope = 0.0f, fastEnvelope = 0.0f;
};

/** A steady, voiced stretch above Ignore below, the only kind the ride learns
    the voice's level from: not an attack (the fast level more than 3 dB above
    the voice level), not a decay or a pause (more than 6 dB below it). */
inline bool steadyVoice (float level, float fast, float floor) noexcept
{
    return floor < level && floor < fast && fast > level - 6.0f && level > fast - 3.0f;
}
} // namespace tolvo
