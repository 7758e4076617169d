#pragma once

#include "family/audio/TruePeak.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <vector>

namespace family
{
/** Wraps every block: input gain and input meter before the ride; output gain,
    the soft bypass crossfade and the output meter after it. */
class IoStage
{
public:
    static constexpr int ringSize = 65536;
    static constexpr int maxDelay = 32768;

    /** Lock-free meter accumulator: the audio thread folds blocks in, a meter
        drains it with one atomic exchange per field. */
    struct MeterTap
    {
        struct Reading
        {
            float peak[2] {};
            int samples = 0;
            int channels = 0;
            bool clipped = false;
        };

        std::atomic<float> peak[2] {};
        std::atomic<int> samples { 0 };
        std::atomic<int> channels { 2 };
        std::atomic<bool> clipped { false };
        int flatRun[2] {};
        TruePeak detectors[2];

        /** Takes what was gathered since the last drain and resets it. Message thread. */
        Reading drain() noexcept;
    };

    IoStage();

    /** Raw parameter values; null reads as 0 dB or off. */
    void setParameters (const std::atomic<float>* inGainDb,
                        const std::atomic<float>* outGainDb,
                        const std::atomic<float>* bypass) noexcept;

    void prepare (double newSampleRate, int latencySamples = 0);

    /** A new latency for the dry signal (the bypass), started from silence. */
    void setLatency (int latencySamples) noexcept;

    /** Stores the dry input, applies the input gain and feeds the input meter.
        Returns true when the bypass is fully engaged: the block then already holds
        the dry signal and the ride and processAfterRide are skipped.
        bypassedByHost bypasses the block as the bypass parameter does, for a host
        whose own switch is not that parameter. */
    bool processBeforeRide (juce::AudioBuffer<float>& view, bool bypassedByHost = false) noexcept;

    /** Output gain, bypass crossfade and output meter, on the same view. */
    void processAfterRide (juce::AudioBuffer<float>& view) noexcept;

    void feedMeter (MeterTap& tap, const juce::AudioBuffer<float>& buffer) noexcept;

    float getBypassMix() const noexcept { return bypassMix; }

    MeterTap inTap, outTap;
    std::atomic<bool> truePeakOn { false };

private:
    double sampleRate = 44100.0;
    const std::atomic<float>* inGainValue = nullptr;
    const std::atomic<float>* outGainValue = nullptr;
    const std::atomic<float>* bypassValue = nullptr;
    float inGain = 1.0f;
    float outGain = 1.0f;
    std::vector<float> dryRing[2];
    int dryWrite = 0;
    float bypassMix = 0.0f;
    int delay = 0;

    // Carried from processBeforeRide to processAfterRide of the same block.
    bool blockBypassOn = false;
    int blockWrite = 0;

    bool bypassOn() const noexcept;
    static float gainOf (const std::atomic<float>* db) noexcept;
    static void rampGain (juce::AudioBuffer<float>& view, float& current, float target) noexcept;
    float dryAt (int channel, int position) const noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IoStage)
};
} // namespace family
