#pragma once

#include "engine/LowestAhead.h"
#include "engine/MusicFollower.h"
#include "engine/RideFeed.h"
#include "engine/RideSettings.h"
#include "engine/VoiceDetector.h"

#include <array>
#include <vector>

namespace tolvo
{
/** The ride: measures the voice sample by sample, decides the level it should
    sit at, and moves a gain within ±range to bring it there. While riding it
    also writes the history feed that the editor reads without locks. */
class Engine
{
public:
    // The most the ride may hear ahead of the audio it rides, and so the most
    // latency it adds; in samples, enough for that at rates up to 384 kHz, so an
    // instance holds the same memory at any rate (above, the look-ahead is shorter).
    static constexpr float maxLookAheadMs = parameterInfo ("lookAhead").end;
    static constexpr int maxLookAheadSamples = 8191;

    // Seconds, indexed by the "speed" choice: Slow, Medium, Fast.
    static constexpr std::array<float, 3> levelTau { 0.30f, 0.12f, 0.05f };
    static constexpr std::array<float, 3> downTau { 0.50f, 0.20f, 0.08f };
    static constexpr std::array<float, 3> upTau { 1.20f, 0.50f, 0.25f };

    Engine();

    void prepare (double newSampleRate);

    void setParams (const RideSettings& newSettings) noexcept;

    /** Rides numChannels (1 or 2) channels of numSamples samples in place. sidechain
        is null or points at the two channels of this block's filtered sidechain. */
    void process (float* const* channels, int numChannels, int numSamples, const float* const* sidechain) noexcept;

    /** The same ride written plainly, one sample at a time; the reference the
        block version is held to. */
    void processReference (float* const* channels, int numChannels, int numSamples, const float* const* sidechain) noexcept;

    /** How far the ride hears ahead of the audio it plays, in samples: the
        audio leaves this much later than it came, and the gain for each sample
        is decided from what followed it. 0 (the default) is no delay and no look-ahead.
        Clamped to maxLookAheadMs at the prepared rate; a change starts the delay
        afresh (silence until it fills). Not while process() runs. */
    void setLookAhead (int samples) noexcept;
    int getLookAhead() const noexcept { return lookAhead; }

    /** A block that passes the ride by (a full bypass) still enters the
        look-ahead's ring, so the ride resumes with the audio before it. */
    void keepAhead (const float* const* channels, int numChannels, int numSamples) noexcept;

    /** The most setLookAhead() takes at a rate: maxLookAheadMs, or maxLookAheadSamples if fewer. */
    static int lookAheadCapacity (double sampleRate) noexcept;

    /** What the ride publishes for the window and the renderer. */
    const RideFeed& getFeed() const noexcept { return feed; }

    //==============================================================================
    /** The gain the last sample left with, dB (with the look-ahead, the ride has
        decided further than that). */
    float getGain() const noexcept { return lookAhead > 0 ? playedGain : (float) ride.gain; }
    float getLearned() const noexcept { return (float) ride.learned; }

private:
    RideFeed feed;
    int pointLength = 960; // samples per point at the prepared rate

    // The point under way.
    int pointCount = 0;
    float pointInPeak = 0.0f;
    float pointOutPeak = 0.0f;
    float pointGain = 0.0f;

    double sampleRate = 48000.0;
    VoiceDetector detector; // the 100 Hz high-pass, the voice level and the fast level
    ListenedPair voiceChannels, musicChannels; // one side alone when the other is silent
    MusicFollower music; // the music's level, and whether it still plays
    RideSettings settings; // range never below 0, speed one of the three

    // Steps of the ride's slow state are far below a float's resolution at high
    // rates (a 15 s time constant at 384 kHz), so it all runs in double.
    double downCoeff = 0.0, upCoeff = 0.0, onsetCoeff = 0.0;
    double learnCoeff = 0.0, offsetCoeff = 0.0, trimCoeff = 0.0;
    double glideStep = 0.0; // dB per sample of a handover from the music back to the voice
    double ceilingStep = 0.0; // dB per sample the look-ahead's ceiling lifts off after a start
    double learnedEnough = 1.0; // steady samples Auto learns from before it steers by what it learned
    int pauseLength = 0, phraseStartLength = 0, musicEntryLength = 0, transientLength = 0, aheadStartLength = 0, gapLength = 0;

    // The look-ahead: the audio waits in a ring while the ride hears on.
    int lookAhead = 0;
    int aheadMask = 0, aheadWrite = 0; // the audio ring, a power of two long
    int aheadCapacity = 0; // the longest look-ahead at this rate
    std::vector<float> aheadAudio[2];
    LowestAhead lowest; // the ceiling, smoothed so each sample has the lowest ceiling ahead of it
    int ceilingHeld = 0; // samples until the smoothed ceiling is back at the Amount, 0 once it is
    float playedGain = 0.0f; // the gain of the last sample that left
    int measureLength = 1; // the stretch whose power an onset is measured by
    std::vector<float> aheadPower; // its last measureLength powers
    int powerWrite = 0;
    float powerSum = 0.0f;

    // What the look-ahead's marks carry from one chunk to the next.
    struct Marking
    {
        int quiet = 0;    // samples since the voice was last there, up to a pause
        int sounding = 0; // how long the sound since the last gap has lasted
        float levelBefore = 0.0f; // the voice level (power) when it began
    };
    Marking marking;

    /** What the ride carries from one sample to the next. */
    struct RideState
    {
        double gain = 0.0;         // dB now
        double learned = 0.0;      // the voice level learned, dB
        double learnedCount = 0.0; // samples that fed it
        double autoOffset = 0.0;   // Auto's slow correction of the learned level
        double trim = 0.0;         // what the ride aims above the level it steers to, so the voice lands there
        double trimStep = 0.0;     // the trim's next step
        double handover = 0.0;     // what is left of a handover between music and voice, dB
        double lastAim = 0.0;      // the level aimed at in the last sample
        double gainBefore = 0.0;   // with the look-ahead: the gain before the last sound after a gap
        double ceiling = 1000.0;   // with the look-ahead: the most the gain played may be, dB
        int startLeft = 0;         // with the look-ahead: samples of sound left in the phrase's start
        bool musicSteers = false;
        bool voiceHeard = false;   // lastAim holds a level the voice was ridden to
        int quiet = 0;             // samples since the voice was last there, up to a pause
        int quickRise = 0;         // samples left of a phrase's start, in which the gain may rise as fast as it falls
        int meetMusic = 0;         // the same after the music takes over, until the gain has met it
        int trimPhase = 0;         // the trim learns every few samples
    };
    RideState ride;

    // The speed and rate the coefficients were last computed for.
    int coeffSpeed = -1;
    double coeffRate = 0.0;

    // Scratch for the block ride: one chunk of levels and gains at a time.
    static constexpr int chunkSize = 256;
    alignas (16) std::array<float, chunkSize> levelDb {}, fastDb {}, musicDb {}, musicSlowDb {}, steered {}, gainDb {}, gainFactor {};
    alignas (16) std::array<float, chunkSize> aheadDb {}; // the power of the stretch just heard
    alignas (16) std::array<float, chunkSize> ceilingDb {}; // the look-ahead's ceiling on each gain
    std::array<unsigned char, chunkSize> musicState {}, aheadMarks {};

    void redetect (const VoiceDetector& from, const float* x0, const float* x1, int n) noexcept;
    void detect (const float* d0, const float* d1, int n) noexcept;
    void detectAhead (const float* d0, const float* d1, int n) noexcept;
    template <bool ahead>
    void rideChunks (float* const* channels, int numChannels, int numSamples, const float* const* sidechain) noexcept;
    void followMusic (const float* s0, const float* s1, int n) noexcept;
    void holdCeiling (int n) noexcept;
    void recoverRide() noexcept;
    void learn (RideState& s, double level) const noexcept;
    void markPhraseStart (RideState& s, bool present) const noexcept;
    void decideWhoSteers (RideState& s, bool hasMusic, float recent, float musicLevel, unsigned char state) const noexcept;
    struct SteerTo
    {
        double level, offset; // the level steered to, and Auto's offset that joins it last
        bool trimmed;         // whether the trim applies to it
    };
    SteerTo levelSteeredTo (const RideState& s, double level, float recent, float musicLevel) const noexcept;
    void handOver (RideState& s, bool wasMusic, double aimed, bool voice) const noexcept;
    void computeGain (RideState& s, double aim, float level, float fast, bool trimmed) const noexcept;
    void limitStart (RideState& s, double aim, float level, float heard, bool trimmed, unsigned char mark) const noexcept;
    void learnTrim (RideState& s, double g, double steerTo, float fast) const noexcept;
    template <bool ahead>
    float decideInto (RideState& s, float level, float fast, float onsetLevel, bool hasMusic, float recent, float musicLevel, unsigned char state, unsigned char mark) const noexcept;
    void resetFeed() noexcept;
    void intoRing (float* ring, int at, const float* from, int count) const noexcept;
    void outOfRing (const float* ring, int at, float* to, int count) const noexcept;
    void swapThroughRing (float* x0, float* x1, int n, bool stereo) noexcept;
    void applyAndFold (float* x0, float* x1, int n, bool stereo) noexcept;
    void fold (float inPeak, float outPeak, float gainDbNow, float steerTo) noexcept;
    void writePoint (float inPeak, float outPeak, float peakGain, float steerTo) noexcept;
    void publish() noexcept;
};
} // namespace tolvo
