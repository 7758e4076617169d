#pragma once

#include "family/audio/DelayRing.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace family
{
/** The sidechain high-pass (what the ride hears of the music), sidechain
    listen, and delta listening (what the ride changed). */
class SidechainStage
{
public:
    static constexpr int minimumCapacity = 4096;

    SidechainStage() = default;

    /** Raw parameter values; null reads as 20 Hz (filter off) or off. */
    void setParameters (const std::atomic<float>* filterHz,
                        const std::atomic<float>* listen,
                        const std::atomic<float>* delta) noexcept;

    void prepare (double newSampleRate, int maximumBlockSize, int maximumDelay = 0);

    /** What the output is delayed by (the plug-in's latency): delta and listen
        are delayed as much, so they line up with it. A change starts the delays
        from silence. */
    void setDelay (int samples) noexcept;
    int getDelay() const noexcept { return dryDelay.getDelay(); }

    /** Designs the high-pass for a cutoff, clamped to 20…1000 Hz. */
    void design (float cutoffHz) noexcept;

    /** Keeps the first numChannels channels of the block as they enter the ride
        (delayed as the output is). Delta switched on after blocks that did not
        come here starts its delay from silence, rather than from blocks long gone. */
    void capture (const juce::AudioBuffer<float>& buffer, int numChannels) noexcept;

    /** Before a capture that does not follow the last block's: the dry copy's
        delay starts from silence. */
    void restartCapture() noexcept;

    /** Scales and filters the sidechain channels (numSidechainChannels channels of
        hostBuffer starting at firstSidechainChannel; 0 when the bus is disabled).
        Returns the two filtered channels, or nullptr when no sidechain feeds this
        block. Sets sidechainInUse. */
    const float* const* process (const juce::AudioBuffer<float>& hostBuffer,
                                 int firstSidechainChannel,
                                 int numSidechainChannels,
                                 float inputGain) noexcept;

    /** Replaces the ridden channels by what came in minus what goes out. */
    void applyDelta (juce::AudioBuffer<float>& buffer, int numChannels) const noexcept;

    /** Puts the filtered sidechain on the output channels. */
    void applyListen (juce::AudioBuffer<float>& buffer, int numChannels) const noexcept;

    bool deltaOn() const noexcept { return isOn (deltaValue); }
    bool listenOn() const noexcept { return isOn (listenValue); }

    struct Coefficients
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    };
    const Coefficients& getCoefficients() const noexcept { return coeffs; }

    std::atomic<bool> sidechainInUse { false };

private:
    const std::atomic<float>* filterValue = nullptr;
    const std::atomic<float>* listenValue = nullptr;
    const std::atomic<float>* deltaValue = nullptr;
    juce::AudioBuffer<float> dryCopy;
    double sampleRate = 48000.0;
    float cutoff = -1.0f;
    Coefficients coeffs;
    float state[4] {};
    juce::AudioBuffer<float> filtered;
    juce::AudioBuffer<float> heard; // the filtered sidechain delayed as the output, for listen
    DelayRing dryDelay, listenDelay;
    bool everHeard = false;
    int capacity = 0;
    int lastBlockSize = 0;
    const float* filteredChannels[2] {};

    const float* const* filterSidechain (const juce::AudioBuffer<float>& hostBuffer,
                                         int firstSidechainChannel,
                                         int numSidechainChannels,
                                         float inputGain) noexcept;
    void filter (int channel, const float* source, int n, float inputGain, bool skipBadSamples) noexcept;

    static bool isOn (const std::atomic<float>* v) noexcept
    {
        return v != nullptr && v->load (std::memory_order_relaxed) > 0.5f;
    }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SidechainStage)
};
} // namespace family
