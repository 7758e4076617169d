#pragma once

#include "engine/RideMath.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tolvo
{
/** NaN and infinities never enter a detector: there they count as silence. */
inline float finiteOrSilence (float x) noexcept
{
    return std::isfinite (x) ? x : 0.0f;
}

inline bool digitalSilence (const float* x, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        if (x[i] != 0.0f)
            return false;
    return true;
}

/** Which pair of channels a level is measured from, block by block: the two
    given, or twice the one that carries signal while the other is digital
    silence through the whole block and has been for at least minRun samples.
    A mono voice that a host feeds to one input of a stereo track (the other
    left silent), or a mono send that reaches one sidechain input, is then
    measured as itself and not 6 dB low: the mid of (x, x) is x exactly, so it
    measures as that mono source would. The run keeps a lone zero sample of
    real stereo, in a host's one-sample block, from counting as silence. */
class ListenedPair
{
public:
    static constexpr int minRun = 64;

    void reset() noexcept { run[0] = run[1] = 0; }

    std::pair<const float*, const float*> choose (const float* x0, const float* x1, int n) noexcept
    {
        if (x0 == x1)
            return { x0, x1 };

        const bool zero0 = digitalSilence (x0, n), zero1 = digitalSilence (x1, n);
        run[0] = zero0 ? std::min (run[0] + n, minRun) : 0;
        run[1] = zero1 ? std::min (run[1] + n, minRun) : 0;
        if (zero1 && run[1] >= minRun && ! zero0)
            return { x0, x0 };
        if (zero0 && run[0] >= minRun && ! zero1)
            return { x1, x1 };
        return { x0, x1 };
    }

private:
    int run[2] {};
};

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
