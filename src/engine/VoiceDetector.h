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
    measured as itself and not 3 dB low: the mean power of (x, x) is that of x
    exactly, so it measures as that mono source would. The run keeps a lone zero sample of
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

/** How the ride hears the voice: each channel high-passed at 100 Hz, their
    powers averaged (as a loudness meter adds channel energies, so a wide stereo
    voice is not read low by its mid), and two mean-square envelopes of that, the
    voice level (its time constant set by the speed) and the fast level (12 ms).
    Two equal channels measure exactly as one. A plain value: copying it saves
    its state. */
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

    void reset() noexcept
    {
        hp[0] = hp[1] = {};
        levelEnvelope = fastEnvelope = 0.0f;
    }

    /** One sample of the two ridden channels. */
    void step (float a, float b) noexcept
    {
        const float h0 = hp[0].step (a, hpCoeff), h1 = hp[1].step (b, hpCoeff);
        follow ((h0 * h0 + h1 * h1) * 0.5f);
    }

    /** One sample of a voice heard on one channel (or two equal ones): the same
        floats as step (a, a), for half the filtering. The second filter is kept
        in step so that a later stereo sample finds it where step() would. */
    void stepMono (float a) noexcept
    {
        const float h = hp[0].step (a, hpCoeff);
        hp[1] = hp[0];
        follow (h * h);
    }

    /** step() and stepMono(), returning the power they followed: the look-ahead
        sums it over the stretch about to be played. */
    float stepAndPower (float a, float b) noexcept
    {
        const float h0 = hp[0].step (a, hpCoeff), h1 = hp[1].step (b, hpCoeff);
        const float power = (h0 * h0 + h1 * h1) * 0.5f;
        follow (power);
        return power;
    }

    float stepMonoAndPower (float a) noexcept
    {
        const float h = hp[0].step (a, hpCoeff);
        hp[1] = hp[0];
        follow (h * h);
        return h * h;
    }

    /** stepSafely(), returning the power followed, or 0 when the detector had to start again. */
    float stepSafelyAndPower (float a, float b) noexcept
    {
        const float power = stepAndPower (finiteOrSilence (a), finiteOrSilence (b));
        if (finite())
            return power;
        reset();
        return 0.0f;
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

    /** Takes back a sound heard over the last `samples` samples (a clap, which
        is no voice): the voice level goes back to levelBefore as it would have
        decayed since, or to what is heard now if that is louder. */
    void forgetSound (float levelBefore, int samples) noexcept
    {
        const float decayed = levelBefore * std::pow (1.0f - levelCoeff, (float) samples);
        levelEnvelope = std::min (levelEnvelope, std::max (decayed, fastEnvelope));
    }

    bool finite() const noexcept
    {
        return hp[0].finite() && hp[1].finite() && std::isfinite (levelEnvelope) && std::isfinite (fastEnvelope);
    }

    /** Mean squares; ridemath::powerToDb turns them into the levels L and F. */
    float levelPower() const noexcept { return levelEnvelope; }
    float fastPower() const noexcept { return fastEnvelope; }

private:
    // One pole, one zero: the detector ignores rumble and plosive thumps below 100 Hz.
    struct HighPass
    {
        float step (float x, float coeff) noexcept
        {
            const float h = coeff * (prevOut + x - prevIn);
            prevIn = x;
            prevOut = h;
            return h;
        }

        bool finite() const noexcept { return std::isfinite (prevIn) && std::isfinite (prevOut); }

        float prevIn = 0.0f, prevOut = 0.0f;
    };

    void follow (float power) noexcept
    {
        levelEnvelope += levelCoeff * (power - levelEnvelope);
        fastEnvelope += fastCoeff * (power - fastEnvelope);
    }

    float hpCoeff = 0.0f, levelCoeff = 0.0f, fastCoeff = 0.0f;
    HighPass hp[2];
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
