#include "engine/Engine.h"

#include "engine/RideMath.h"

#include <algorithm>
#include <cmath>
#include <utility>

// The per-sample decisions must inline into the chunk loop, so the ride's state
// stays in registers from one sample to the next.
#if defined(__GNUC__)
#define TOLVO_ALWAYS_INLINE inline __attribute__ ((always_inline))
#else
#define TOLVO_ALWAYS_INLINE __forceinline
#endif

namespace tolvo
{
namespace
{
    constexpr float silenceDb = -120.0f;

    constexpr float musicLevelSeconds = 1.5f; // the music's level: steady over a bar, unlike its 0.5 s envelope
    constexpr float musicHysteresisDb = 2.0f; // around Ignore below
    constexpr float musicGoingDb = 3.0f; // the 0.5 s level this far under the 1.5 s one: music stopping
    constexpr float musicBackDb = 2.0f; // and this close again: music playing
    constexpr float musicSettledDb = 3.0f; // and not this far over it: its level is known (music that just started)
    constexpr float musicLeadDb = 2.0f; // a 0.5 s level this far over the 1.5 s one leads it (music getting louder)
    constexpr double musicHoldSeconds = 1.0;
    constexpr double glideDbPerSecond = 10.0;
    constexpr double trimSeconds = 1.5;
    constexpr double pinnedDb = 0.05;
    constexpr int trimEvery = 8;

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
    voiceChannels.reset();
    musicChannels.reset();
    pointLength = std::max (64, (int) std::lround (0.02 * newSampleRate));

    resetFeed();

    musicPower = 0.0f;
    musicSlowPower = 0.0f;
    ride = {};
    ride.sinceSwitch = musicHold = std::max (1, (int) std::lround (musicHoldSeconds * newSampleRate));
    learnedEnough = std::round (0.5 * newSampleRate);
    pauseLength = (int) std::lround (0.25 * newSampleRate);
    ride.quiet = pauseLength;
    phraseStartLength = (int) std::lround (0.8 * newSampleRate);

    setParams (-20.0f, 6.0f, 1, -55.0f, 6.0f, false);
}

void Engine::setParams (float newTarget, float newRange, int speed, float newFloor, float newOver, bool newAutoLevel) noexcept
{
    target = newTarget;
    range = std::max (newRange, 0.0f);
    floor = newFloor;
    over = newOver;
    autoLevel = newAutoLevel;

    // The exponentials change only with the speed or the rate.
    const auto s = (size_t) std::clamp (speed, 0, 2);
    if ((int) s == coeffSpeed && sampleRate == coeffRate)
        return;

    coeffSpeed = (int) s;
    coeffRate = sampleRate;
    detector.setLevelTime (levelTau[s], (float) sampleRate);
    musicCoeff = ridemath::onePole (0.5f, (float) sampleRate);
    musicSlowCoeff = ridemath::onePole (musicLevelSeconds, (float) sampleRate);

    const double r = sampleRate;
    downCoeff = ridemath::onePole ((double) downTau[s], r);
    upCoeff = ridemath::onePole ((double) upTau[s], r);
    onsetCoeff = ridemath::onePole (0.02, r);
    learnCoeff = ridemath::onePole (15.0, r);
    offsetCoeff = ridemath::onePole (6.0, r);
    trimCoeff = ridemath::onePole (trimSeconds / trimEvery, r);
    glideStep = glideDbPerSecond / sampleRate;
}

inline void Engine::followMusicInto (float& power, float& slowPower, float s0, float s1) const noexcept
{
    const float s = (s0 + s1) * 0.5f;
    const float s2 = s * s;
    power += musicCoeff * (s2 - power);
    slowPower += musicSlowCoeff * (s2 - slowPower);
}

inline void Engine::followMusic (float s0, float s1) noexcept
{
    followMusicInto (musicPower, musicSlowPower, s0, s1);
}

inline void Engine::followMusicSafely (float s0, float s1) noexcept
{
    followMusic (finiteOrSilence (s0), finiteOrSilence (s1));
    if (! std::isfinite (musicPower) || ! std::isfinite (musicSlowPower))
        musicPower = musicSlowPower = 0.0f;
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
    if (std::isfinite (ride.gain) && std::isfinite (ride.learned) && std::isfinite (ride.autoOffset)
        && std::isfinite (ride.trim) && std::isfinite (ride.handover) && std::isfinite (ride.lastAim))
        return;

    const int sinceSwitch = ride.sinceSwitch;
    ride = {};
    ride.sinceSwitch = sinceSwitch;
}

// The music steers while it really plays above Ignore below. Hysteresis around
// the floor and a hold after every change keep a bed hovering at the floor from
// flipping it; a music level sinking well under its own slow level is music
// that stops or fades out, and hands back at once rather than dragging the
// voice down with its decay.
TOLVO_ALWAYS_INLINE void Engine::decideWhoSteers (RideState& s, bool hasMusic, float music, float musicSlow) const noexcept
{
    if (s.sinceSwitch < musicHold)
        ++s.sinceSwitch;

    bool steer = false;
    if (hasMusic)
    {
        if (s.musicSteers)
            steer = musicSlow >= floor - musicHysteresisDb && music >= musicSlow - musicGoingDb;
        else
            steer = musicSlow > floor + musicHysteresisDb && music > musicSlow - musicBackDb && music < musicSlow + musicSettledDb;
    }

    // Without a sidechain block the voice takes over at once; otherwise a decision stands for the hold.
    if (steer != s.musicSteers && (s.sinceSwitch >= musicHold || ! hasMusic))
    {
        s.musicSteers = steer;
        s.sinceSwitch = 0;
    }
}

// Learning, the level to steer to and the gain computer for one sample, from
// the voice level L, the fast level F and (when hasMusic) the music's levels.
// Returns the level steered to; leaves the new gain in s.gain.
TOLVO_ALWAYS_INLINE float Engine::decideInto (RideState& s, float level, float fast, bool hasMusic, float music, float musicSlow) const noexcept
{
    const double r = range;
    const bool aboveFloor = floor < level && floor < fast;
    const bool steady = steadyVoice (level, fast, floor);
    const bool voice = fast > floor;
    const bool present = voice && fast >= level - 6.0f; // the voice is there, not decaying into a gap
    const double L = level;

    // Learn only from steady, voiced stretches: not from attacks, not from decays.
    // The first samples make a plain average, later ones an exponential one.
    if (steady)
    {
        s.learnedCount += 1.0;
        const double w = s.learnedCount * learnCoeff < 1.0 ? 1.0 / s.learnedCount : learnCoeff;
        s.learned += w * (L - s.learned);
    }

    // A pause, then voice: in the first moments of a phrase the Amount can reach,
    // the gain may rise as fast as it falls, so a quiet phrase after a loud one
    // is not left short for its first seconds (a breath far under the level is not).
    if (present)
    {
        s.phraseStart = s.quiet >= pauseLength ? phraseStartLength : std::max (0, s.phraseStart - 1);
        s.quiet = 0;
    }
    else if (s.quiet < pauseLength)
    {
        ++s.quiet;
    }

    const bool wasMusic = s.musicSteers;
    decideWhoSteers (s, hasMusic, music, musicSlow);

    // The level the voice should sit at, and whether the trim applies to it (not
    // while Auto has nothing learned and takes the voice as already at its level).
    // Auto's offset is kept apart: it moves with every gain, so it joins the sum last.
    double steerTo = target;
    double offset = 0.0;
    bool trimmed = true;
    if (s.musicSteers)
    {
        steerTo = (double) std::max (musicSlow, music - musicLeadDb) + over;
    }
    else if (autoLevel)
    {
        trimmed = s.learnedCount >= learnedEnough;
        steerTo = trimmed ? s.learned : L;
        offset = trimmed ? s.autoOffset : 0.0;
    }

    const double aimed = steerTo + (trimmed ? s.trim : 0.0);
    // A handover glides while the voice is there, so the gain never chases a
    // step in the level; before the voice was ever heard there is nothing to hand over.
    if (s.musicSteers != wasMusic && s.voiceHeard)
        s.handover = std::clamp (s.lastAim - (aimed + offset), -2.0 * r, 2.0 * r);
    if (voice)
        s.handover = s.handover > 0.0 ? std::max (0.0, s.handover - glideStep) : std::min (0.0, s.handover + glideStep);

    const double aimedOver = aimed + s.handover - L; // where the aim sits over the voice level, but for the offset
    const double aim = aimedOver + offset; // ... and with it, relative to L
    if (voice)
    {
        s.lastAim = aim + L;
        s.voiceHeard = true;
    }

    // The gain computer, written without branches: which way the gain moves
    // changes from sample to sample, and a mispredicted branch costs more than
    // working out both ways. Below the floor, and when a falling voice would pull
    // the gain up, its coefficient is 0 and the gain holds.
    const double g = s.gain;
    double d = std::clamp (aim, -r, r);

    // Until Auto knows the voice it takes the voice as at its level: a loud
    // start is no loud word yet, so it is not cut. At the start of a loud word
    // the fast level counts for most of the way.
    const bool onset = fast > level + 1.5f && trimmed;
    const double atOnset = std::clamp (aim - 0.8 * ((double) fast - L), -r, r);
    d = onset ? std::min (d, atOnset) : d;

    // Never chase a decaying voice upwards; falling is still allowed.
    const bool gap = fast < level - 6.0f;
    const bool rising = g <= d;
    const double up = s.phraseStart > 0 && aim <= r ? downCoeff : upCoeff;
    const double down = onset && onsetCoeff > downCoeff ? onsetCoeff : downCoeff;
    const double coeff = (voice && ! (gap && d > g)) ? (rising ? up : down) : 0.0;

    s.gain = std::clamp (g + coeff * (d - g), -r, r);

    if (s.handover == 0.0)
    {
        // Where the voice lands against where it should: quick down and slow up
        // leave it under the level over a phrase, so the ride learns to aim above.
        // Measured on power, as loudness adds up. A correction this slow needs only
        // every eighth sample it learns from, and each step is taken at the next
        // one, so working it out never holds up the gain of the next sample.
        if ((s.musicSteers || ! autoLevel) && present && ++s.trimPhase >= trimEvery)
        {
            s.trimPhase = 0;
            s.trim = std::clamp (s.trim + s.trimStep, -r, r);

            const float loudBy = (float) ((double) fast + g - steerTo);
            const double ratio = std::min (ridemath::dbToGain (2.0f * std::min (loudBy, 12.0f)), 4.0f);
            const double miss = 4.3429448 * (1.0 - ratio);
            const bool pinned = (miss > 0.0 && g >= r - pinnedDb) || (miss < 0.0 && g <= pinnedDb - r);
            s.trimStep = pinned ? 0.0 : trimCoeff * miss;
        }

        // In Auto the steered level drifts, slowly, towards where no gain is needed.
        if (autoLevel && ! s.musicSteers && aboveFloor && trimmed)
            s.autoOffset = std::clamp (s.autoOffset - offsetCoeff * g, -r, r);
    }

    return (float) (steerTo + offset + s.handover);
}

void Engine::processReference (float* const* channels, int numChannels, int numSamples, const float* const* sidechain) noexcept
{
    float* x0 = channels[0];
    float* x1 = numChannels > 1 ? channels[1] : channels[0];
    const bool stereo = numChannels > 1;
    const bool hasMusic = sidechain != nullptr;
    const auto [d0, d1] = voiceChannels.choose (x0, x1, numSamples);
    const auto [s0, s1] = hasMusic ? musicChannels.choose (sidechain[0], sidechain[1], numSamples) : std::pair<const float*, const float*> {};

    for (int i = 0; i < numSamples; ++i)
    {
        const float a = x0[i];
        const float b = x1[i];

        detector.stepSafely (d0[i], d1[i]);
        float music = 0.0f, musicSlow = 0.0f;
        if (hasMusic)
        {
            followMusicSafely (s0[i], s1[i]);
            music = ridemath::powerToDb (musicPower);
            musicSlow = ridemath::powerToDb (musicSlowPower);
        }

        const float steerTo = decideInto (ride, ridemath::powerToDb (detector.levelPower()), ridemath::powerToDb (detector.fastPower()), hasMusic, music, musicSlow);

        const float gainDbNow = (float) ride.gain;
        const float g = ridemath::dbToGain (gainDbNow);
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

        fold (inPeak, outPeak, gainDbNow, steerTo);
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
    const auto [listen0, listen1] = voiceChannels.choose (channels[0], stereo ? channels[1] : channels[0], numSamples);
    const auto [music0, music1] = hasMusic ? musicChannels.choose (sidechain[0], sidechain[1], numSamples) : std::pair<const float*, const float*> {};

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const int n = std::min (chunkSize, numSamples - start);
        float* x0 = channels[0] + start;
        float* x1 = (stereo ? channels[1] : channels[0]) + start;
        const float* d0 = listen0 + start;
        const float* d1 = listen1 + start;

        // Saved so that a chunk holding a bad sample can be measured again
        // without it; the loop runs on a local copy so its state stays in registers.
        const VoiceDetector chunkStart = detector;
        VoiceDetector d = chunkStart;
        for (int i = 0; i < n; ++i)
        {
            d.step (d0[i], d1[i]);
            levelDb[(size_t) i] = d.levelPower();
            fastDb[(size_t) i] = d.fastPower();
        }
        detector = d;

        // A bad sample leaves the state non-finite until the chunk ends, so one
        // test per chunk finds it; only then is the chunk measured again.
        if (! detector.finite())
            redetect (chunkStart, d0, d1, n);

        if (hasMusic)
        {
            const float* s0 = music0 + start;
            const float* s1 = music1 + start;
            const float musicStart = musicPower, slowStart = musicSlowPower;
            float power = musicPower, slowPower = musicSlowPower;
            for (int i = 0; i < n; ++i)
            {
                followMusicInto (power, slowPower, s0[i], s1[i]);
                musicDb[(size_t) i] = power;
                musicSlowDb[(size_t) i] = slowPower;
            }
            musicPower = power;
            musicSlowPower = slowPower;

            if (! std::isfinite (musicPower) || ! std::isfinite (musicSlowPower))
            {
                musicPower = musicStart;
                musicSlowPower = slowStart;
                for (int i = 0; i < n; ++i)
                {
                    followMusicSafely (s0[i], s1[i]);
                    musicDb[(size_t) i] = musicPower;
                    musicSlowDb[(size_t) i] = musicSlowPower;
                }
            }

            ridemath::powerToDb (musicDb.data(), n);
            ridemath::powerToDb (musicSlowDb.data(), n);
        }

        ridemath::powerToDb (levelDb.data(), n);
        ridemath::powerToDb (fastDb.data(), n);

        // The ride state stays in registers for the serial part.
        RideState state = ride;
        for (int i = 0; i < n; ++i)
        {
            const auto k = (size_t) i;
            steered[k] = decideInto (state, levelDb[k], fastDb[k], hasMusic, musicDb[k], musicSlowDb[k]);
            gainDb[k] = (float) state.gain;
        }
        ride = state;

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
    gainNow.store ((float) ride.gain, std::memory_order_relaxed);
    learnedLevel.store (ride.learnedCount > 0.0 ? (float) (ride.learned + ride.autoOffset) : silenceDb, std::memory_order_relaxed);
    musicSteers.store (ride.musicSteers, std::memory_order_relaxed);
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
    musicSteers.store (false);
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
