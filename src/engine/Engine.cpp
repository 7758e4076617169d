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
    constexpr float silenceDb = RideFeed::noLevel;

    // Who steers.
    constexpr float musicTakesOverDb = 2.0f; // the music's level this far over Ignore below before it steers
    constexpr float musicLeadDb = 2.0f; // its 0.5 s level this far over its level leads it (music getting louder)
    constexpr double glideDbPerSecond = 10.0; // the voice's own level comes back this fast when the music stops

    // Phrases.
    constexpr double pauseSeconds = 0.25; // this long without the voice ends a phrase
    constexpr double phraseStartSeconds = 0.8; // a phrase's first moments, in which the gain may rise quickly
    constexpr double musicEntrySeconds = 1.5; // the same after the music takes over, so the voice meets it promptly
    constexpr double meetMusicWithinDb = 2.5; // the quick rise to meet the music ends this close to it
    constexpr float gapBelowDb = 6.0f;  // the fast level this far under the voice level: decaying into a gap
    constexpr float onsetOverDb = 1.5f; // and this far over it: the start of a loud word
    constexpr double onsetShare = 0.8;  // how much of the way from the voice level to the fast level an onset counts
    constexpr double onsetSeconds = 0.02; // how fast the gain falls at an onset
    // The look-ahead: half of it measures the stretch about to be played, half
    // turns the gain down smoothly before it is. The ride itself goes on as
    // without it, only sooner; on top, a ceiling on the gain played keeps the
    // start of a phrase from playing over the level the voice should sit at,
    // and a sudden loud sound (a clap) from playing far over it. The ride's own
    // gain never follows the ceiling, so a quiet phrase keeps its lift.
    constexpr double aheadStartSeconds = 0.3; // how much of a phrase's sound counts as its start
    constexpr double startRoomDb = 0.0; // a phrase's start plays at most this far over the level
    constexpr float suddenOverDb = 10.0f; // a sound this far over the voice level is sudden
    constexpr double suddenRoomDb = 3.0; // and plays at most this far over the level
    constexpr double ceilingRiseDbPerSecond = 60.0; // the ceiling lifts off this fast, so a caught start never pumps
    constexpr double transientSeconds = 0.1; // a sound that is gone this soon and followed by a pause (a clap) is no phrase
    constexpr double gapSeconds = 0.05; // a sound after this much silence may be one

    // Auto.
    constexpr double learnSeconds = 15.0; // the learned level forgets this slowly
    constexpr double learnReachDb = 2.0; // the most one steady sample can move the learned level, times its weight
    constexpr double offsetSeconds = 30.0; // the drift towards no gain: slow, so an even line gets no trend
    constexpr double offsetReachDb = 2.0; // and a gain held far from 0 pulls it no harder than this one
    constexpr double learnedEnoughSeconds = 0.5; // steady voice heard before Auto steers by what it learned

    // The trim: where the voice lands against where it should, learned slowly.
    constexpr double trimSeconds = 1.5;
    constexpr int trimEvery = 8;       // samples between its steps
    constexpr double pinnedDb = 0.05;  // a gain this close to the Amount can't go further
    constexpr float trimLoudestDb = 12.0f; // a word this loud over the level counts as no louder

    // An infinite sample would write an infinite point into the history; it
    // counts as nothing measured, like a NaN (which the max in fold() skips).
    float peakToDb (float magnitude) noexcept
    {
        return magnitude < 1.0e-6f || ! std::isfinite (magnitude) ? silenceDb : 20.0f * std::log10 (magnitude);
    }

    int samplesOf (double seconds, double rate) noexcept { return (int) std::lround (seconds * rate); }

    enum : unsigned char
    {
        musicPlaying = 1,
        musicKnown = 2
    };

    // The look-ahead's marks.
    enum : unsigned char
    {
        suddenHeard = 1,
        soundStarts = 2,
        soundWasAClap = 4
    };
} // namespace

Engine::Engine()
{
    resetFeed();
    music.prepare (sampleRate);
    setParams (settings);
}

int Engine::lookAheadCapacity (double rate) noexcept
{
    return std::min ((int) std::ceil ((double) maxLookAheadMs * 0.001 * rate), maxLookAheadSamples);
}


void Engine::setLookAhead (int samples) noexcept
{
    // Only what the new look-ahead reads back before it writes starts from
    // silence: the last lookAhead places of the audio ring (writing starts at
    // its top) and the stretch the power is averaged over.
    lookAhead = std::clamp (samples, 0, aheadCapacity);
    for (auto& ring : aheadAudio)
        std::fill (ring.end() - std::min ((std::ptrdiff_t) lookAhead, (std::ptrdiff_t) ring.size()), ring.end(), 0.0f);
    aheadWrite = 0;
    measureLength = std::max (1, lookAhead / 2);
    std::fill_n (aheadPower.begin(), std::min (aheadPower.size(), (size_t) measureLength), 0.0f);
    powerWrite = 0;
    powerSum = 0.0f;
    marking = { pauseLength, 0, 0.0f };
    ceilingHeld = 0;
    playedGain = (float) ride.gain;

}

void Engine::keepAhead (const float* const* channels, int numChannels, int numSamples) noexcept
{
    if (lookAhead == 0)
        return;

    for (int c = 0; c < std::min (numChannels, 2); ++c)
        for (int start = 0; start < numSamples; start += chunkSize)
            intoRing (aheadAudio[(size_t) c].data(), (aheadWrite + start) & aheadMask, channels[c] + start, std::min (chunkSize, numSamples - start));
    aheadWrite = (aheadWrite + numSamples) & aheadMask;
}

void Engine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    detector.prepare (newSampleRate);
    music.prepare (newSampleRate);
    voiceChannels.reset();
    musicChannels.reset();
    pointLength = std::max (RideFeed::minPointLength, samplesOf (0.02, newSampleRate));

    resetFeed();

    ride = {};
    learnedEnough = std::round (learnedEnoughSeconds * newSampleRate);
    pauseLength = samplesOf (pauseSeconds, newSampleRate);
    ride.quiet = pauseLength;
    phraseStartLength = samplesOf (phraseStartSeconds, newSampleRate);
    musicEntryLength = samplesOf (musicEntrySeconds, newSampleRate);
    transientLength = samplesOf (transientSeconds, newSampleRate);
    aheadStartLength = samplesOf (aheadStartSeconds, newSampleRate);
    gapLength = samplesOf (gapSeconds, newSampleRate);

    // The look-ahead's rings, as long at every rate.
    constexpr int ringLength = maxLookAheadSamples + 1;
    static_assert ((ringLength & (ringLength - 1)) == 0, "the audio ring is a power of two long");
    for (auto& ring : aheadAudio)
        ring.assign ((size_t) ringLength, 0.0f);
    aheadMask = ringLength - 1;
    aheadCapacity = lookAheadCapacity (newSampleRate);
    lowest.prepare (maxLookAheadSamples + 1);
    aheadPower.assign ((size_t) ringLength, 0.0f);

    coeffSpeed = -1;
    setParams (RideSettings {});
    setLookAhead (lookAhead);
}

void Engine::setParams (const RideSettings& newSettings) noexcept
{
    if (newSettings.floor != settings.floor)
        music.setFloor (newSettings.floor);
    settings = newSettings;
    settings.range = std::max (newSettings.range, 0.0f);
    settings.speed = std::clamp (newSettings.speed, 0, (int) levelTau.size() - 1);

    // The exponentials change only with the speed or the rate.
    const auto s = (size_t) settings.speed;
    if ((int) s == coeffSpeed && sampleRate == coeffRate)
        return;

    coeffSpeed = (int) s;
    coeffRate = sampleRate;
    music.setFloor (settings.floor);
    detector.setLevelTime (levelTau[s], (float) sampleRate);

    const double r = sampleRate;
    downCoeff = ridemath::onePole ((double) downTau[s], r);
    upCoeff = ridemath::onePole ((double) upTau[s], r);
    onsetCoeff = ridemath::onePole (onsetSeconds, r);
    learnCoeff = ridemath::onePole (learnSeconds, r);
    offsetCoeff = ridemath::onePole (offsetSeconds, r);
    trimCoeff = ridemath::onePole (trimSeconds / trimEvery, r);
    glideStep = glideDbPerSecond / sampleRate;
    ceilingStep = ceilingRiseDbPerSecond / sampleRate;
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

// The music's levels (as powers, for the logarithms four at a time) and its state
// for a chunk. The loop runs on a local copy so its state stays in registers; a
// bad sample leaves it non-finite, and only then is the chunk followed again without it.
void Engine::followMusic (const float* s0, const float* s1, int n) noexcept
{
    const MusicFollower chunkStart = music;
    MusicFollower f = chunkStart;
    for (int i = 0; i < n; ++i)
    {
        const auto m = f.step (s0[i], s1[i]);
        musicDb[(size_t) i] = m.recentPower;
        musicSlowDb[(size_t) i] = m.levelPower;
        musicState[(size_t) i] = (unsigned char) ((m.playing ? musicPlaying : 0) | (m.known ? musicKnown : 0));
    }
    music = f;

    if (! music.finite())
    {
        music = chunkStart;
        for (int i = 0; i < n; ++i)
        {
            const auto m = music.stepSafely (s0[i], s1[i]);
            musicDb[(size_t) i] = m.recentPower;
            musicSlowDb[(size_t) i] = m.levelPower;
            musicState[(size_t) i] = (unsigned char) ((m.playing ? musicPlaying : 0) | (m.known ? musicKnown : 0));
        }
    }
}

// The voice's levels for a chunk, as powers.
TOLVO_ALWAYS_INLINE void Engine::detect (const float* d0, const float* d1, int n) noexcept
{
    // Saved so that a chunk holding a bad sample can be measured again
    // without it; the loop runs on a local copy so its state stays in registers.
    const VoiceDetector chunkStart = detector;
    VoiceDetector d = chunkStart;
    if (d0 == d1)
    {
        for (int i = 0; i < n; ++i)
        {
            d.stepMono (d0[i]);
            levelDb[(size_t) i] = d.levelPower();
            fastDb[(size_t) i] = d.fastPower();
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            d.step (d0[i], d1[i]);
            levelDb[(size_t) i] = d.levelPower();
            fastDb[(size_t) i] = d.fastPower();
        }
    }
    detector = d;

    // A bad sample leaves the state non-finite until the chunk ends, so one
    // test per chunk finds it; only then is the chunk measured again.
    if (! detector.finite())
        redetect (chunkStart, d0, d1, n);
}

// Last line of defence: a ride state that is no longer a number starts over,
// rather than holding the gain at NaN (silence) or a limit for good.
void Engine::recoverRide() noexcept
{
    if (std::isfinite (ride.gain) && std::isfinite (ride.learned) && std::isfinite (ride.autoOffset)
        && std::isfinite (ride.trim) && std::isfinite (ride.handover) && std::isfinite (ride.lastAim))
        return;

    ride = {};
}

// Learn: only from steady, voiced stretches, not from attacks or decays. The
// first samples make a plain average, later ones an exponential one.
TOLVO_ALWAYS_INLINE void Engine::learn (RideState& s, double level) const noexcept
{
    s.learnedCount += 1.0;
    const double w = s.learnedCount * learnCoeff < 1.0 ? 1.0 / s.learnedCount : learnCoeff;
    // Once Auto knows the voice, a stretch far from its level moves it no more
    // than one a few dB away would: a louder section, or a second voice, is
    // ridden to the level rather than taken as it. A lasting change is still
    // followed, at a few dB a minute.
    const double miss = level - s.learned;
    s.learned += w * (s.learnedCount > learnedEnough ? std::clamp (miss, -learnReachDb, learnReachDb) : miss);
}

// Phrase start: after a pause, in the first moments of a phrase the Amount can
// reach, the gain may rise as fast as it falls, so a quiet phrase after a loud
// one is not left short for its first seconds (a breath far under the level is not).
TOLVO_ALWAYS_INLINE void Engine::markPhraseStart (RideState& s, bool present) const noexcept
{
    if (present)
    {
        s.quickRise = s.quiet >= pauseLength ? std::max (s.quickRise, phraseStartLength) : std::max (0, s.quickRise - 1);
        s.quiet = 0;
    }
    else if (s.quiet < pauseLength)
    {
        ++s.quiet;
    }
}

// Who steers: the music, from the moment its level is known (after 0.15 s of
// it) while it is over Ignore below, until it has really stopped or faded out;
// otherwise the voice's Manual or Auto level.
TOLVO_ALWAYS_INLINE void Engine::decideWhoSteers (RideState& s, bool hasMusic, float recent, float musicLevel, unsigned char state) const noexcept
{
    bool steer = false;
    if (hasMusic)
    {
        const float takeOver = settings.floor + musicTakesOverDb;
        steer = s.musicSteers ? (state & musicPlaying) != 0
                              : (state & musicKnown) != 0 && musicLevel > takeOver && recent > takeOver;
    }

    if (steer && ! s.musicSteers)
        s.meetMusic = musicEntryLength;
    s.musicSteers = steer;
}

// The level the voice should sit at, and whether the trim applies to it (not
// while Auto has nothing learned and takes the voice as already at its level).
// Auto's offset is kept apart: it moves with every gain, so it joins the sum last.
TOLVO_ALWAYS_INLINE Engine::SteerTo Engine::levelSteeredTo (const RideState& s, double level, float recent, float musicLevel) const noexcept
{
    if (s.musicSteers)
        return { (double) std::max (musicLevel, recent - musicLeadDb) + settings.over, 0.0, true };
    if (settings.autoLevel && s.learnedCount >= learnedEnough)
        return { s.learned, s.autoOffset, true };
    if (settings.autoLevel)
        return { level, 0.0, false };
    return { (double) settings.target, 0.0, true };
}

// The hand-over: when the music stops, the voice's own level comes back in a
// glide while the voice is there, so the gain never chases a step in the level.
// Music that enters is met at once (its level is known by then).
TOLVO_ALWAYS_INLINE void Engine::handOver (RideState& s, bool wasMusic, double aimed, bool voice) const noexcept
{
    const double r = settings.range;
    if (wasMusic && ! s.musicSteers && s.voiceHeard)
        s.handover = std::clamp (s.lastAim - aimed, -2.0 * r, 2.0 * r);
    else if (s.musicSteers && ! wasMusic)
        s.handover = 0.0;
    if (voice)
        s.handover = s.handover > 0.0 ? std::max (0.0, s.handover - glideStep) : std::min (0.0, s.handover + glideStep);
}

// The gain computer, written without branches: which way the gain moves changes
// from sample to sample, and a mispredicted branch costs more than working out
// both ways. Below the floor, and when a falling voice would pull the gain up,
// its coefficient is 0 and the gain holds. aim is relative to the voice level.
TOLVO_ALWAYS_INLINE void Engine::computeGain (RideState& s, double aim, float level, float fast, bool trimmed) const noexcept
{
    const double r = settings.range;
    const double g = s.gain;
    double d = std::clamp (aim, -r, r);

    // Until Auto knows the voice it takes the voice as at its level: a loud
    // start is no loud word yet, so it is not cut. At the start of a loud word
    // the fast level counts for most of the way.
    const bool onset = fast > level + onsetOverDb && trimmed;
    const double atOnset = std::clamp (aim - onsetShare * ((double) fast - (double) level), -r, r);
    d = onset ? std::min (d, atOnset) : d;

    // Never chase a decaying voice upwards; falling is still allowed.
    const bool voice = fast > settings.floor;
    const bool gap = fast < level - gapBelowDb;
    const bool rising = g <= d;
    // After a phrase start or the music taking over, the gain may rise quickly;
    // within a few dB of the music's level it goes on at its usual pace, as it
    // would have with the music there all along.
    s.meetMusic = d - g > meetMusicWithinDb ? std::max (0, s.meetMusic - 1) : 0;
    const double up = (s.quickRise > 0 || s.meetMusic > 0) && aim <= r ? downCoeff : upCoeff;
    const double down = onset && onsetCoeff > downCoeff ? onsetCoeff : downCoeff;
    const double coeff = (voice && ! (gap && d > g)) ? (rising ? up : down) : 0.0;

    s.gain = std::clamp (g + coeff * (d - g), -r, r);
}

// With the look-ahead, the ceiling on the gain played: through the first
// aheadStartSeconds of sound after a pause, no stretch of it plays over the
// level the voice should sit at; later, a sudden loud sound plays no more than
// suddenRoomDb over it. Held, the ceiling lifts off at its own pace, and the
// ride's gain goes on underneath, so it only ever takes away a start's excess.
// heard is the stretch about to be played (the louder of its mean power and the
// fast level).
TOLVO_ALWAYS_INLINE void Engine::limitStart (RideState& s, double aim, float level, float heard, bool trimmed, unsigned char mark) const noexcept
{
    const double r = settings.range;
    const bool measured = trimmed && heard > settings.floor;
    s.startLeft = s.quiet >= pauseLength ? aheadStartLength : std::max (0, s.startLeft - (measured ? 1 : 0));

    const bool starting = s.startLeft > 0 && measured;
    const bool sudden = (mark & suddenHeard) != 0 && measured;

    // Mostly there is neither and the ceiling rests at the Amount: long runs
    // that a branch skips, keeping the ride's own chain short.
    if (starting || sudden)
    {
        const double atLevel = aim - ((double) heard - (double) level); // the gain that plays this stretch at the level
        const double lifted = std::min (s.ceiling + ceilingStep, r);
        s.ceiling = std::max (std::min (lifted, atLevel + (starting ? startRoomDb : suddenRoomDb)), -r);
    }
    else if (s.ceiling < r)
    {
        s.ceiling = std::min (s.ceiling + ceilingStep, r);
    }
}

// The trim: where the voice lands against where it should. Quick down and slow
// up leave it under the level over a phrase, so the ride learns to aim above.
// Measured on power, as loudness adds up. A correction this slow needs only every
// eighth sample it learns from, and each step is taken at the next one, so
// working it out never holds up the gain of the next sample. g is the gain the
// sample was heard with.
TOLVO_ALWAYS_INLINE void Engine::learnTrim (RideState& s, double g, double steerTo, float fast) const noexcept
{
    if (++s.trimPhase < trimEvery)
        return;

    const double r = settings.range;
    s.trimPhase = 0;
    s.trim = std::clamp (s.trim + s.trimStep, -r, r);

    const float loudBy = (float) ((double) fast + g - steerTo);
    const double ratio = std::min (ridemath::dbToGain (2.0f * std::min (loudBy, trimLoudestDb)), 4.0f);
    const double miss = 4.3429448 * (1.0 - ratio); // 10 / ln 10: dB per unit of a small power ratio
    const bool pinned = (miss > 0.0 && g >= r - pinnedDb) || (miss < 0.0 && g <= pinnedDb - r);
    s.trimStep = pinned ? 0.0 : trimCoeff * miss;
}

// One sample of the ride, from the voice level L, the fast level F and (when
// hasMusic) the music's: learn, phrase start, who steers, the level steered to
// and the hand-over, the gain computer, the trim and Auto's drift. Returns the
// level steered to; leaves the new gain in s.gain.
template <bool ahead>
TOLVO_ALWAYS_INLINE float Engine::decideInto (RideState& s, float level, float fast, float onsetLevel, bool hasMusic, float recent, float musicLevel, unsigned char state, unsigned char mark) const noexcept
{
    const bool aboveFloor = settings.floor < level && settings.floor < fast;
    const bool voice = fast > settings.floor;
    const bool present = voice && fast >= level - gapBelowDb; // the voice is there, not decaying into a gap

    if (steadyVoice (level, fast, settings.floor))
        learn (s, level);

    if constexpr (ahead)
    {
        // Heard ahead, a clap is turned down before it plays; once it has turned
        // out to be gone as soon as it came, the gain it found comes back and
        // its ceiling goes (in the pause after it, so nothing hears the return).
        // Rare moments, marked beforehand from the voice alone.
        if ((mark & soundStarts) != 0)
            s.gainBefore = s.gain;
        if ((mark & soundWasAClap) != 0)
        {
            s.gain = s.gainBefore;
            s.ceiling = settings.range;
        }
    }

    markPhraseStart (s, present);

    const bool wasMusic = s.musicSteers;
    decideWhoSteers (s, hasMusic, recent, musicLevel, state);

    const auto to = levelSteeredTo (s, level, recent, musicLevel);
    const double aimed = to.level + (to.trimmed ? s.trim : 0.0);
    handOver (s, wasMusic, aimed + to.offset, voice);

    const double aim = aimed + s.handover - (double) level + to.offset; // where the aim sits over the voice level
    if (voice)
    {
        s.lastAim = aim + (double) level;
        s.voiceHeard = true;
    }

    const double g = s.gain;
    computeGain (s, aim, level, fast, to.trimmed);
    if constexpr (ahead)
        limitStart (s, aim, level, onsetLevel, to.trimmed, mark);

    if (s.handover == 0.0)
    {
        if ((s.musicSteers || ! settings.autoLevel) && present)
            learnTrim (s, g, to.level, fast);

        // In Auto the steered level drifts, slowly, towards where no gain is needed.
        if (settings.autoLevel && ! s.musicSteers && aboveFloor && to.trimmed)
            s.autoOffset = std::clamp (s.autoOffset - offsetCoeff * std::clamp (g, -offsetReachDb, offsetReachDb), (double) -settings.range, (double) settings.range);
    }

    return (float) (to.level + to.offset + s.handover);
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
        float recent = 0.0f, musicLevel = 0.0f;
        unsigned char state = 0;
        if (hasMusic)
        {
            const auto m = music.stepSafely (s0[i], s1[i]);
            recent = ridemath::powerToDb (m.recentPower);
            musicLevel = ridemath::powerToDb (m.levelPower);
            state = (unsigned char) ((m.playing ? musicPlaying : 0) | (m.known ? musicKnown : 0));
        }

        const float fast = ridemath::powerToDb (detector.fastPower());
        const float steerTo = decideInto<false> (ride, ridemath::powerToDb (detector.levelPower()), fast, fast, hasMusic, recent, musicLevel, state, 0);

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
    if (lookAhead > 0)
        rideChunks<true> (channels, numChannels, numSamples, sidechain);
    else
        rideChunks<false> (channels, numChannels, numSamples, sidechain);

    recoverRide();
    publish();
}

// With the look-ahead (ahead): the same decisions, made from the voice up to
// lookAhead samples after the one they are for, and applied to the audio that
// leaves the ring. An onset is also measured by its power over the stretch just
// heard, so the gain is down when the onset is played, not after.
template <bool ahead>
void Engine::rideChunks (float* const* channels, int numChannels, int numSamples, const float* const* sidechain) noexcept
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

        if constexpr (ahead)
            detectAhead (d0, d1, n);
        else
            detect (d0, d1, n);

        if (hasMusic)
        {
            followMusic (music0 + start, music1 + start, n);
            ridemath::powerToDb (musicDb.data(), n);
            ridemath::powerToDb (musicSlowDb.data(), n);
        }

        ridemath::powerToDb (levelDb.data(), n);
        ridemath::powerToDb (fastDb.data(), n);
        if constexpr (ahead)
            ridemath::powerToDb (aheadDb.data(), n);

        // The ride state stays in registers for the serial part.
        RideState state = ride;
        for (int i = 0; i < n; ++i)
        {
            const auto k = (size_t) i;
            if constexpr (ahead)
                steered[k] = decideInto<true> (state, levelDb[k], fastDb[k], aheadDb[k], hasMusic, musicDb[k], musicSlowDb[k], musicState[k], aheadMarks[k]);
            else
                steered[k] = decideInto<false> (state, levelDb[k], fastDb[k], fastDb[k], hasMusic, musicDb[k], musicSlowDb[k], musicState[k], 0);
            gainDb[k] = (float) state.gain;
            if constexpr (ahead)
                ceilingDb[k] = (float) state.ceiling;
        }
        ride = state;

        if constexpr (ahead)
        {
            holdCeiling (n);
            playedGain = gainDb[(size_t) n - 1];
        }

        ridemath::dbToGain (gainDb.data(), gainFactor.data(), n);
        // With the look-ahead the gains apply to the audio lookAhead samples
        // back, which leaves the ring as the chunk just heard enters it, so the
        // picture's in, out and gain stay in step.
        if constexpr (ahead)
            swapThroughRing (x0, x1, n, stereo);
        applyAndFold (x0, x1, n, stereo);
    }
}

// With the look-ahead, the gains played: each no higher than the lowest
// ceiling over the look-ahead after it, so a start is turned down before it is
// heard, in a ramp. Mostly no start is being held down and the ceiling sits at
// the Amount, above any gain; then the gains play as decided and the ceiling's
// smoothing rests, starting again from the Amount when a start comes.
void Engine::holdCeiling (int n) noexcept
{
    float lowestCeiling = settings.range;
    for (int i = 0; i < n; ++i)
        lowestCeiling = std::min (lowestCeiling, ceilingDb[(size_t) i]);

    if (lowestCeiling >= settings.range && ceilingHeld == 0)
        return;

    const int average = std::max (1, lookAhead - measureLength);
    if (ceilingHeld == 0)
        lowest.reset (settings.range, lookAhead + 1, average);
    lowest.smooth (ceilingDb.data(), n);
    for (int i = 0; i < n; ++i)
        gainDb[(size_t) i] = std::min (gainDb[(size_t) i], ceilingDb[(size_t) i]);

    // Once the ceiling is back at the Amount, the smoothing gives the Amount
    // after one hold and one average.
    ceilingHeld = lowestCeiling < settings.range ? lookAhead + 1 + average : std::max (0, ceilingHeld - n);
}

// The voice's levels for a chunk, and the louder of the mean power of the last
// measureLength samples and the fast level (into aheadDb, as powers): what an
// onset is measured by. Beside them, what the look-ahead marks, from the voice
// alone (its counters follow the voice as the ride's own pause counter does):
// where a sound far over the voice level begins; where a sound begins after a
// gap; and where such a sound has turned out to be a clap, gone before a pause.
void Engine::detectAhead (const float* d0, const float* d1, int n) noexcept
{
    const VoiceDetector chunkStart = detector;
    const float startSum = powerSum;
    const int startWrite = powerWrite;
    const auto startMarking = marking;
    const float floorPower = std::pow (10.0f, 0.1f * settings.floor);
    const float gapBelowRatio = std::pow (10.0f, -0.1f * gapBelowDb);
    const float suddenOverRatio = std::pow (10.0f, 0.1f * suddenOverDb);

    // The loop runs on local copies, so its state stays in registers.
    const auto run = [&] (VoiceDetector d, auto&& step)
    {
        // The mean power of the last measureLength samples runs beside the
        // detector's own envelopes. A power far beyond full scale counts as
        // +60 dB, so what it leaves in the sum's rounding is negligible, and the
        // sum is made again each time round, so no rounding outlives one stretch.
        constexpr float loudest = 1.0e6f;
        const int length = measureLength;
        const float scale = 1.0f / (float) length;
        float* ring = aheadPower.data();
        float sum = powerSum;
        int w = powerWrite;
        auto m = marking;
        for (int i = 0; i < n; ++i)
        {
            const float power = step (d, i);
            const float p = power < loudest ? power : (power >= loudest ? loudest : 0.0f);
            sum += p - ring[w];
            ring[w] = p;
            if (++w == length)
            {
                w = 0;
                double exact = 0.0;
                for (int j = 0; j < length; ++j)
                    exact += (double) ring[j];
                sum = (float) exact;
            }
            const auto k = (size_t) i;
            const float level = d.levelPower(), fast = d.fastPower(), heard = std::max (sum * scale, fast);
            aheadDb[k] = heard;
            levelDb[k] = level;
            fastDb[k] = fast;

            // The marks, as comparisons of powers.
            const bool present = fast > floorPower && fast >= level * gapBelowRatio;
            const bool soundStart = present && m.quiet >= gapLength;
            m.sounding = soundStart ? 0 : m.sounding;
            m.sounding += present ? 1 : 0;
            m.levelBefore = soundStart ? level : m.levelBefore;
            const bool clap = ! present && m.quiet == pauseLength - 1 && m.sounding < transientLength;
            m.quiet = present ? 0 : std::min (m.quiet + 1, pauseLength);

            // A clap is no voice: the voice level forgets it, or the phrase after
            // it would be heard as fading under the clap's echo and ridden low.
            if (clap)
                d.forgetSound (m.levelBefore, m.sounding + pauseLength);
            const bool sudden = heard > level * suddenOverRatio;
            aheadMarks[k] = (unsigned char) ((sudden ? suddenHeard : 0) | (soundStart ? soundStarts : 0) | (clap ? soundWasAClap : 0));
        }
        powerSum = sum;
        powerWrite = w;
        marking = m;
        detector = d;
    };

    if (d0 == d1)
        run (chunkStart, [d0] (VoiceDetector& d, int i) { return d.stepMonoAndPower (d0[i]); });
    else
        run (chunkStart, [d0, d1] (VoiceDetector& d, int i) { return d.stepAndPower (d0[i], d1[i]); });

    // A bad sample: the chunk again without it, as the detector does. The ring
    // took only finite powers; the second pass writes the same places again.
    if (! detector.finite())
    {
        powerSum = startSum;
        powerWrite = startWrite;
        marking = startMarking;
        run (chunkStart, [d0, d1] (VoiceDetector& d, int i) { return d.stepSafelyAndPower (d0[i], d1[i]); });
    }
}

// The look-ahead's audio ring, written and read in at most two pieces each
// way, as it wraps (count is at most the ring's length).
void Engine::intoRing (float* ring, int at, const float* from, int count) const noexcept
{
    const int first = std::min (count, aheadMask + 1 - at);
    std::copy (from, from + first, ring + at);
    std::copy (from + first, from + count, ring);
}

void Engine::outOfRing (const float* ring, int at, float* to, int count) const noexcept
{
    const int first = std::min (count, aheadMask + 1 - at);
    std::copy (ring + at, ring + at + first, to);
    std::copy (ring, ring + (count - first), to + first);
}

// With the look-ahead, the chunk just heard enters the ring and the audio
// lookAhead samples older leaves it, into the same place.
void Engine::swapThroughRing (float* x0, float* x1, int n, bool stereo) noexcept
{
    for (int c = 0; c < (stereo ? 2 : 1); ++c)
    {
        float* x = c == 0 ? x0 : x1;
        float* ring = aheadAudio[(size_t) c].data();
        intoRing (ring, aheadWrite, x, n);
        outOfRing (ring, (aheadWrite - lookAhead) & aheadMask, x, n);
    }
    aheadWrite = (aheadWrite + n) & aheadMask;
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
    feed.write ({ peakToDb (inPeak), peakToDb (outPeak), peakGain, steerTo });
}

void Engine::publish() noexcept
{
    feed.publish (getGain(), ride.learnedCount > 0.0 ? (float) (ride.learned + ride.autoOffset) : silenceDb, ride.musicSteers);
}

void Engine::resetFeed() noexcept
{
    pointCount = 0;
    pointInPeak = pointOutPeak = pointGain = 0.0f;
    feed.reset (pointLength);
}
} // namespace tolvo
