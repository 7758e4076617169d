#include "family/audio/IoStage.h"

#include "family/audio/RawValue.h"

#include <algorithm>
#include <cmath>

namespace family
{
namespace
{
    constexpr float clipLevel = 0.9995f;

    // The accumulators have one writer; a plain load and store is enough and
    // keeps locked instructions off the audio thread.
    void raiseTo (std::atomic<float>& value, float candidate) noexcept
    {
        if (candidate > value.load (std::memory_order_relaxed))
            value.store (candidate, std::memory_order_relaxed);
    }
} // namespace

IoStage::MeterTap::Reading IoStage::MeterTap::drain() noexcept
{
    Reading r;
    r.samples = samples.exchange (0);
    r.clipped = clipped.exchange (false);
    r.peak[0] = peak[0].exchange (0.0f);
    r.peak[1] = peak[1].exchange (0.0f);
    r.channels = channels.load (std::memory_order_relaxed);
    return r;
}

IoStage::IoStage()
{
    for (auto& ring : dryRing)
        ring.assign ((size_t) ringSize, 0.0f);
}

void IoStage::setParameters (const std::atomic<float>* inGainDb,
                             const std::atomic<float>* outGainDb,
                             const std::atomic<float>* bypass) noexcept
{
    inGainValue = inGainDb;
    outGainValue = outGainDb;
    bypassValue = bypass;
}

bool IoStage::bypassOn() const noexcept
{
    return bypassValue != nullptr && bypassValue->load (std::memory_order_relaxed) > 0.5f;
}

float IoStage::gainOf (const std::atomic<float>* db) noexcept
{
    return juce::Decibels::decibelsToGain (rawValueOr (db, 0.0f));
}

void IoStage::prepare (double newSampleRate, int latencySamples)
{
    sampleRate = newSampleRate;
    delay = std::clamp (latencySamples, 0, maxDelay);

    for (auto& ring : dryRing)
        std::fill (ring.begin(), ring.end(), 0.0f);
    dryWrite = 0;

    bypassMix = bypassOn() ? 1.0f : 0.0f;
    inGain = gainOf (inGainValue);
    outGain = gainOf (outGainValue);
}

float IoStage::dryAt (int channel, int position) const noexcept
{
    return dryRing[channel][(size_t) (position & (ringSize - 1))];
}

void IoStage::rampGain (juce::AudioBuffer<float>& view, float& current, float target) noexcept
{
    // At unity the samples are left alone, so a default instance is bit-transparent.
    if (std::abs (current - 1.0f) < 1.0e-6f && std::abs (target - 1.0f) < 1.0e-6f)
    {
        current = 1.0f;
        return;
    }

    view.applyGainRamp (0, view.getNumSamples(), current, target);
    current = target;
}

bool IoStage::processBeforeRide (juce::AudioBuffer<float>& view, bool bypassedByHost) noexcept
{
    const int numChannels = view.getNumChannels();
    const int n = view.getNumSamples();
    const int k = std::min (numChannels, 2);
    const int w = dryWrite;

    blockBypassOn = bypassedByHost || bypassOn();
    blockWrite = w;

    for (int c = 0; c < k; ++c)
    {
        const float* in = view.getReadPointer (c);
        auto& ring = dryRing[c];
        for (int i = 0; i < n; ++i)
            ring[(size_t) ((w + i) & (ringSize - 1))] = in[i];
    }
    dryWrite = (w + n) & (ringSize - 1);

    if (blockBypassOn && bypassMix >= 1.0f)
    {
        for (int c = 0; c < k; ++c)
        {
            float* out = view.getWritePointer (c);
            for (int i = 0; i < n; ++i)
                out[i] = dryAt (c, w - delay + i);
        }

        feedMeter (inTap, view);
        feedMeter (outTap, view);
        return true;
    }

    rampGain (view, inGain, gainOf (inGainValue));
    feedMeter (inTap, view);
    return false;
}

void IoStage::processAfterRide (juce::AudioBuffer<float>& view) noexcept
{
    const int n = view.getNumSamples();
    const int k = std::min (view.getNumChannels(), 2);
    const int w = blockWrite;

    rampGain (view, outGain, gainOf (outGainValue));

    if (blockBypassOn || bypassMix > 0.0f)
    {
        const float goal = blockBypassOn ? 1.0f : 0.0f;
        const float step = (float) (1.0 / (0.008 * sampleRate));
        float* out[2] = { view.getWritePointer (0), k > 1 ? view.getWritePointer (1) : nullptr };

        for (int i = 0; i < n; ++i)
        {
            bypassMix += std::clamp (goal - bypassMix, -step, step);
            for (int c = 0; c < k; ++c)
                out[c][i] = out[c][i] * (1.0f - bypassMix) + dryAt (c, w - delay + i) * bypassMix;
        }
    }

    feedMeter (outTap, view);
}

void IoStage::feedMeter (MeterTap& tap, const juce::AudioBuffer<float>& buffer) noexcept
{
    const int numChannels = buffer.getNumChannels();
    const int n = buffer.getNumSamples();

    const int channels = std::min (numChannels, 2);
    tap.channels.store (channels, std::memory_order_relaxed);

    bool anyClip = false;
    const bool truePeak = truePeakOn.load (std::memory_order_relaxed);

    for (int c = 0; c < channels; ++c)
    {
        const float* data = buffer.getReadPointer (c);
        auto& detector = tap.detectors[c];
        int run = tap.flatRun[c];
        float blockPeak = 0.0f;

        for (int i = 0; i < n; ++i)
        {
            const float a = std::abs (data[i]);

            // A clip is a sample over full scale, or the third and later samples
            // of a run pinned at full scale (a clipped converter looks like that).
            if (a > 1.0f)
                anyClip = true;
            else if (a >= clipLevel)
                anyClip = (run++ >= 2) || anyClip;
            else
                run = 0;

            blockPeak = std::max (blockPeak, a);
        }

        // The true peak includes each sample's own magnitude, so it replaces the sample peak.
        if (truePeak)
            blockPeak = detector.pushBlock (data, n);

        tap.flatRun[c] = run;
        raiseTo (tap.peak[c], blockPeak);
    }

    tap.samples.store (tap.samples.load (std::memory_order_relaxed) + n, std::memory_order_relaxed);
    if (anyClip)
        tap.clipped.store (true, std::memory_order_relaxed);
}
} // namespace family
