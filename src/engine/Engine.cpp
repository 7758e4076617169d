#include "engine/Engine.h"

#include "engine/RideMath.h"

#include <algorithm>
#include <cmath>

namespace tolvo
{
namespace
{
    constexpr float silenceDb = -120.0f;

    // An infinite sample would write an infinite point into the history; it
    // counts as nothing measured, like a NaN (which the max in fold() skips).
    float peakToDb (float magnitude) noexcept
    {
        return magnitude < 1.0e-6f || ! std::isfinite (magnitude) ? silenceDb : 20.0f * std::log10 (magnitude);
    }
} // namespace

Engine::Engine()
{
    resetFeed();
    setParams (target, range, 1, floor, over, autoLevel);
}

void Engine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    detector.prepare (newSampleRate);
    pointLength = std::max (64, (int) std::lround (0.02 * newSampleRate));

    resetFeed();

    musicPower = 0.0f;
    gain = 0.0f;
    learned = 0.0f;
    learnedCount = 0.0f;
    autoOffset = 0.0f;

    setParams (-20.0f, 6.0f, 1, -55.0f, 6.0f, false);
}

void Engine::setParams (float newTarget, float newRange, int speed, float newFloor, float newOver, bool newAutoLevel) noexcept
{
    target = newTarget;
    range = std::max (newRange, 0.0f);
    floor = newFloor;
    over = newOver;
    autoLevel = newAutoLevel;

    // The eight exponentials change only with the speed or the rate.
    const auto s = (size_t) std::clamp (speed, 0, 2);
    if ((int) s == coeffSpeed && sampleRate == coeffRate)
        return;

    coeffSpeed = (int) s;
    coeffRate = sampleRate;
    const auto r = (float) sampleRate;
    detector.setLevelTime (levelTau[s], r);
    downCoeff = ridemath::onePole (downTau[s], r);
    upCoeff = ridemath::onePole (upTau[s], r);
    musicCoeff = ridemath::onePole (0.5f, r);
    onsetCoeff = ridemath::onePole (0.02f, r);
    learnCoeff = ridemath::onePole (15.0f, r);
    offsetCoeff = ridemath::onePole (6.0f, r);
}

inline void Engine::followMusicInto (float& power, float s0, float s1) const noexcept
{
    const float s = (s0 + s1) * 0.5f;
    power += musicCoeff * (s * s - power);
}

inline void Engine::followMusic (float s0, float s1) noexcept
{
    followMusicInto (musicPower, s0, s1);
}

inline void Engine::followMusicSafely (float s0, float s1) noexcept
{
    followMusic (finiteOrSilence (s0), finiteOrSilence (s1));
    if (! std::isfinite (musicPower))
        musicPower = 0.0f;
}

// Measures a chunk again from the state it started with, this time keeping bad
// samples out. Finite samples give the same floats as the first pass.
void Engine::redetect (const VoiceDetector& from, const float* x0, const float* x1, int n) noexcept
{
    detector = from;

    for (int i = 0; i < n; ++i)
    {
        detector.stepSafely (x0[i], x1[i]);
        levelDb[(size_t) i] = detector.levelPower();
        fastDb[(size_t) i] = detector.fastPower();
    }
}

// Last line of defence: a ride state that is no longer a number starts over,
// rather than holding the gain at NaN (silence) or a limit for good.
void Engine::recoverRide() noexcept
{
    if (std::isfinite (gain) && std::isfinite (learned) && std::isfinite (autoOffset))
        return;

    gain = 0.0f;
    learned = 0.0f;
    learnedCount = 0.0f;
    autoOffset = 0.0f;
}

// Learning, the level to steer to and the gain computer for one sample, from
// the voice level L, the fast level F and (when hasMusic) the music level M.
// Returns the level steered to; leaves the new gain in s.gain.
inline float Engine::decideInto (RideState& s, float level, float fast, bool hasMusic, float music) const noexcept
{
    const float r = range;
    const bool aboveFloor = floor < level && floor < fast;

    // Learn only from steady, voiced stretches: not from attacks, not from decays.
    if (steadyVoice (level, fast, floor))
    {
        s.learnedCount += 1.0f;
        s.learned += std::max (1.0f / s.learnedCount, learnCoeff) * (level - s.learned);
    }

    float steerTo = target;
    if (autoLevel)
        steerTo = s.learnedCount > 0.0f ? s.learned + s.autoOffset : level;

    if (hasMusic && music > floor)
        steerTo = music + over;

    const float g = s.gain;
    float wanted = g;
    float coeff = 0.0f;

    if (fast > floor)
    {
        float d = std::clamp (steerTo - level, -r, r);
        const bool onset = fast > level + 1.5f;

        // At the start of a loud word the fast level counts for most of the way.
        if (onset)
            d = std::min (d, std::clamp (steerTo - (level + 0.8f * (fast - level)), -r, r));

        // Never chase a decaying voice upwards; falling is still allowed.
        const bool gap = fast < level - 6.0f;
        if (! (gap && d > g))
        {
            wanted = d;
            if (g <= d)
                coeff = upCoeff;
            else
                coeff = (onset && onsetCoeff > downCoeff) ? onsetCoeff : downCoeff;
        }
    }

    s.gain = std::clamp (g + coeff * (wanted - g), -r, r);

    // In Auto the steered level drifts, slowly, towards where no gain is needed.
    if (autoLevel && aboveFloor && s.learnedCount > 0.0f)
        s.autoOffset = std::clamp (s.autoOffset - offsetCoeff * s.gain, -r, r);

    return steerTo;
}

inline float Engine::decide (float level, float fast, bool hasMusic, float music) noexcept
{
    RideState s { gain, learned, learnedCount, autoOffset };
    const float steerTo = decideInto (s, level, fast, hasMusic, music);
    gain = s.gain;
    learned = s.learned;
    learnedCount = s.learnedCount;
    autoOffset = s.autoOffset;
    return steerTo;
}

void Engine::processReference (float* const* channels, int numChannels, int numSamples, const float* const* sidechain) noexcept
{
    float* x0 = channels[0];
    float* x1 = numChannels > 1 ? channels[1] : channels[0];
    const bool stereo = numChannels > 1;
    const bool hasMusic = sidechain != nullptr;

    for (int i = 0; i < numSamples; ++i)
    {
        const float a = x0[i];
        const float b = x1[i];

        detector.stepSafely (a, b);
        float music = 0.0f;
        if (hasMusic)
        {
            followMusicSafely (sidechain[0][i], sidechain[1][i]);
            music = ridemath::powerToDb (musicPower);
        }

        const float steerTo = decide (ridemath::powerToDb (detector.levelPower()), ridemath::powerToDb (detector.fastPower()), hasMusic, music);

        const float g = ridemath::dbToGain (gain);
        const float y0 = a * g;
        x0[i] = y0;

        float inPeak = std::abs (a);
        float outPeak = std::abs (y0);
        if (stereo)
        {
            const float y1 = b * g;
            x1[i] = y1;
            inPeak = std::max (inPeak, std::abs (b));
            outPeak = std::max (outPeak, std::abs (y1));
        }

        fold (inPeak, outPeak, gain, steerTo);
    }

    recoverRide();
    publish();
}

// The same ride in passes over chunks: the envelopes don't depend on the gain,
// so their logarithms, and later the gains' powers of ten, are done four at a
// time. Each pass works on a local copy of the state it carries from sample to
// sample, so its serial chain stays in registers rather than going through
// memory every sample; the operations are those of the per-sample ride.
void Engine::process (float* const* channels, int numChannels, int numSamples, const float* const* sidechain) noexcept
{
    const bool stereo = numChannels > 1;
    const bool hasMusic = sidechain != nullptr;

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const int n = std::min (chunkSize, numSamples - start);
        float* x0 = channels[0] + start;
        float* x1 = (stereo ? channels[1] : channels[0]) + start;

        // Saved so that a chunk holding a bad sample can be measured again
        // without it; the loop runs on a local copy so its state stays in registers.
        const VoiceDetector chunkStart = detector;
        VoiceDetector d = chunkStart;
        for (int i = 0; i < n; ++i)
        {
            d.step (x0[i], x1[i]);
            levelDb[(size_t) i] = d.levelPower();
            fastDb[(size_t) i] = d.fastPower();
        }
        detector = d;

        // A bad sample leaves the state non-finite until the chunk ends, so one
        // test per chunk finds it; only then is the chunk measured again.
        if (! detector.finite())
            redetect (chunkStart, x0, x1, n);

        if (hasMusic)
        {
            const float* s0 = sidechain[0] + start;
            const float* s1 = sidechain[1] + start;
            const float musicStart = musicPower;
            float power = musicPower;
            for (int i = 0; i < n; ++i)
            {
                followMusicInto (power, s0[i], s1[i]);
                musicDb[(size_t) i] = power;
            }
            musicPower = power;

            if (! std::isfinite (musicPower))
            {
                musicPower = musicStart;
                for (int i = 0; i < n; ++i)
                {
                    followMusicSafely (s0[i], s1[i]);
                    musicDb[(size_t) i] = musicPower;
                }
            }

            ridemath::powerToDb (musicDb.data(), n);
        }

        ridemath::powerToDb (levelDb.data(), n);
        ridemath::powerToDb (fastDb.data(), n);

        // The ride state stays in registers for the serial part.
        RideState ride { gain, learned, learnedCount, autoOffset };
        for (int i = 0; i < n; ++i)
        {
            const auto k = (size_t) i;
            steered[k] = decideInto (ride, levelDb[k], fastDb[k], hasMusic, musicDb[k]);
            gainDb[k] = ride.gain;
        }
        gain = ride.gain;
        learned = ride.learned;
        learnedCount = ride.learnedCount;
        autoOffset = ride.autoOffset;

        ridemath::dbToGain (gainDb.data(), gainFactor.data(), n);

        applyAndFold (x0, x1, n, stereo);
    }

    recoverRide();
    publish();
}

// Applies the gains and folds the chunk into the history, a run at a time up to
// the end of each point.
void Engine::applyAndFold (float* x0, float* x1, int n, bool stereo) noexcept
{
    int count = pointCount;
    float inPeak = pointInPeak, outPeak = pointOutPeak, peakGain = pointGain;

    for (int i = 0; i < n; ++i)
    {
        const auto k = (size_t) i;
        const float a = x0[i];
        const float y0 = a * gainFactor[k];
        x0[i] = y0;

        float sampleIn = std::abs (a);
        float sampleOut = std::abs (y0);
        if (stereo)
        {
            const float b = x1[i];
            const float y1 = b * gainFactor[k];
            x1[i] = y1;
            sampleIn = std::max (sampleIn, std::abs (b));
            sampleOut = std::max (sampleOut, std::abs (y1));
        }

        inPeak = std::max (inPeak, sampleIn);
        outPeak = std::max (outPeak, sampleOut);
        if (std::abs (gainDb[k]) >= std::abs (peakGain))
            peakGain = gainDb[k];

        if (++count >= pointLength)
        {
            writePoint (inPeak, outPeak, peakGain, steered[k]);
            count = 0;
            inPeak = outPeak = peakGain = 0.0f;
        }
    }

    pointCount = count;
    pointInPeak = inPeak;
    pointOutPeak = outPeak;
    pointGain = peakGain;
}

inline void Engine::fold (float inPeak, float outPeak, float gainDbNow, float steerTo) noexcept
{
    pointInPeak = std::max (pointInPeak, inPeak);
    pointOutPeak = std::max (pointOutPeak, outPeak);
    if (std::abs (gainDbNow) >= std::abs (pointGain))
        pointGain = gainDbNow;

    if (++pointCount < pointLength)
        return;

    writePoint (pointInPeak, pointOutPeak, pointGain, steerTo);
    pointCount = 0;
    pointInPeak = pointOutPeak = pointGain = 0.0f;
}

void Engine::writePoint (float inPeak, float outPeak, float peakGain, float steerTo) noexcept
{
    const int j = historyWrite.load (std::memory_order_relaxed);
    historyIn[(size_t) j].store (peakToDb (inPeak), std::memory_order_relaxed);
    historyOut[(size_t) j].store (peakToDb (outPeak), std::memory_order_relaxed);
    historyGain[(size_t) j].store (peakGain, std::memory_order_relaxed);
    historyTarget[(size_t) j].store (steerTo, std::memory_order_relaxed);
    historyWrite.store ((j + 1) % historyLength, std::memory_order_release);
}

void Engine::publish() noexcept
{
    gainNow.store (gain, std::memory_order_relaxed);
    learnedLevel.store (learnedCount > 0.0f ? learned + autoOffset : silenceDb, std::memory_order_relaxed);
}

void Engine::resetFeed() noexcept
{
    pointCount = 0;
    pointInPeak = pointOutPeak = pointGain = 0.0f;
    historyWrite.store (0);

    for (size_t i = 0; i < (size_t) historyLength; ++i)
    {
        historyIn[i].store (silenceDb);
        historyOut[i].store (silenceDb);
        historyGain[i].store (0.0f);
        historyTarget[i].store (silenceDb);
    }

    gainNow.store (0.0f);
    learnedLevel.store (silenceDb);
}

void Engine::copyHistory (History& dest) const noexcept
{
    const int j = historyWrite.load (std::memory_order_acquire);
    for (int i = 0; i < historyLength; ++i)
    {
        const auto slot = (size_t) ((j + i) % historyLength);
        const auto k = (size_t) i;
        dest.in[k] = historyIn[slot].load (std::memory_order_relaxed);
        dest.out[k] = historyOut[slot].load (std::memory_order_relaxed);
        dest.gain[k] = historyGain[slot].load (std::memory_order_relaxed);
        dest.target[k] = historyTarget[slot].load (std::memory_order_relaxed);
    }
}
} // namespace tolvo
