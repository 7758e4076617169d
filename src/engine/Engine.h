#pragma once

#include "engine/VoiceDetector.h"

#include <array>
#include <atomic>

namespace tolvo
{
/** The ride: measures the voice sample by sample, decides the level it should
    sit at, and moves a gain within ±range to bring it there. While riding it
    also writes the history feed that the editor reads without locks. */
class Engine
{
public:
    static constexpr int historyLength = 400;

    // Seconds, indexed by the "speed" choice: Slow, Medium, Fast.
    static constexpr std::array<float, 3> levelTau { 0.30f, 0.12f, 0.05f };
    static constexpr std::array<float, 3> downTau { 0.50f, 0.20f, 0.08f };
    static constexpr std::array<float, 3> upTau { 1.20f, 0.50f, 0.25f };

    /** The rings copied oldest-first, as a reader sees them. */
    struct History
    {
        std::array<float, historyLength> in {}, out {}, gain {}, target {};
    };

    Engine();

    void prepare (double newSampleRate);

    void setParams (float newTarget, float newRange, int speed, float newFloor, float newOver, bool newAutoLevel) noexcept;

    /** Rides numChannels (1 or 2) channels of numSamples samples in place. sidechain
        is null or points at the two channels of this block's filtered sidechain. */
    void process (float* const* channels, int numChannels, int numSamples, const float* const* sidechain) noexcept;

    /** The same ride written plainly, one sample at a time; the reference the
        block version is held to. */
    void processReference (float* const* channels, int numChannels, int numSamples, const float* const* sidechain) noexcept;

    /** Copies the four rings oldest-first. Any thread; one atomic load per value. */
    void copyHistory (History& dest) const noexcept;

    //==============================================================================
    // The published feed: written by the audio thread, read anywhere.
    int pointLength = 960;
    std::atomic<int> historyWrite { 0 };
    std::array<std::atomic<float>, historyLength> historyIn, historyOut, historyGain, historyTarget;
    std::atomic<float> gainNow { 0.0f };
    std::atomic<float> learnedLevel { -120.0f };

    //==============================================================================
    float getGain() const noexcept { return gain; }
    float getLearned() const noexcept { return learned; }

private:
    // The point under way.
    int pointCount = 0;
    float pointInPeak = 0.0f;
    float pointOutPeak = 0.0f;
    float pointGain = 0.0f;

    double sampleRate = 48000.0;
    VoiceDetector detector; // the 100 Hz high-pass, the voice level and the fast level
    float musicPower = 0.0f;
    float gain = 0.0f;
    float downCoeff = 0.0f;
    float upCoeff = 0.0f;
    float musicCoeff = 0.0f;
    float onsetCoeff = 0.0f;
    float target = -20.0f;
    float range = 6.0f;
    float floor = -55.0f;
    float over = 6.0f;
    bool autoLevel = false;
    float learned = 0.0f;
    float learnedCount = 0.0f;
    float learnCoeff = 0.0f;
    float autoOffset = 0.0f;
    float offsetCoeff = 0.0f;

    // The speed and rate the coefficients were last computed for.
    int coeffSpeed = -1;
    double coeffRate = 0.0;

    // Scratch for the block ride: one chunk of levels and gains at a time.
    static constexpr int chunkSize = 256;
    alignas (16) std::array<float, chunkSize> levelDb {}, fastDb {}, musicDb {}, steered {}, gainDb {}, gainFactor {};

    // What decide() carries from one sample to the next.
    struct RideState
    {
        float gain, learned, learnedCount, autoOffset;
    };

    void redetect (const VoiceDetector& from, const float* x0, const float* x1, int n) noexcept;
    void followMusicInto (float& power, float s0, float s1) const noexcept;
    void followMusic (float s0, float s1) noexcept;
    void followMusicSafely (float s0, float s1) noexcept;
    void recoverRide() noexcept;
    float decideInto (RideState& s, float level, float fast, bool hasMusic, float music) const noexcept;
    float decide (float level, float fast, bool hasMusic, float music) noexcept;
    void resetFeed() noexcept;
    void applyAndFold (float* x0, float* x1, int n, bool stereo) noexcept;
    void fold (float inPeak, float outPeak, float gainDbNow, float steerTo) noexcept;
    void writePoint (float inPeak, float outPeak, float peakGain, float steerTo) noexcept;
    void publish() noexcept;
};
} // namespace tolvo
