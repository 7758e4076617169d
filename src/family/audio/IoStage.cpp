#include "family/audio/IoStage.h"

#include "family/audio/RawValue.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
    #include <emmintrin.h>
    #define FAMILY_IOSTAGE_SSE 1
#else
    #define FAMILY_IOSTAGE_SSE 0
#endif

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

    // Largest magnitude in a run; a NaN is passed over, as std::max (peak, a) does.
    float peakMagnitude (const float* data, int n) noexcept
    {
        float peak = 0.0f;
        int i = 0;
#if FAMILY_IOSTAGE_SSE
        const __m128 signMask = _mm_set1_ps (-0.0f);
        __m128 p0 = _mm_setzero_ps(), p1 = _mm_setzero_ps();
        for (; i + 8 <= n; i += 8)
        {
            // maxps returns its second operand when the first is NaN.
            p0 = _mm_max_ps (_mm_andnot_ps (signMask, _mm_loadu_ps (data + i)), p0);
            p1 = _mm_max_ps (_mm_andnot_ps (signMask, _mm_loadu_ps (data + i + 4)), p1);
        }
        p0 = _mm_max_ps (p0, p1);
        p0 = _mm_max_ps (p0, _mm_shuffle_ps (p0, p0, _MM_SHUFFLE (1, 0, 3, 2)));
        p0 = _mm_max_ps (p0, _mm_shuffle_ps (p0, p0, _MM_SHUFFLE (2, 3, 0, 1)));
        peak = _mm_cvtss_f32 (p0);
#endif
        for (; i < n; ++i)
            peak = std::max (peak, std::abs (data[i]));
        return peak;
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

void IoStage::setLatency (int latencySamples) noexcept
{
    // The new delay reads back only the samples just behind the write position
    // before its own writes reach it: those start from silence, and clearing no
    // more keeps a change on the audio thread short.
    delay = std::clamp (latencySamples, 0, maxDelay);
    for (auto& ring : dryRing)
        for (int i = 1; i <= delay; ++i)
            ring[(size_t) ((dryWrite - i) & (ringSize - 1))] = 0.0f;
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

    // Without a delay the crossfade reads back only this block's own samples, so
    // the ring is needed only in blocks that crossfade, and a settled bypass
    // would copy each sample onto itself: both are skipped.
    const bool fullyBypassed = blockBypassOn && bypassMix >= 1.0f;
    const bool crossfades = blockBypassOn || bypassMix > 0.0f;

    if (delay > 0 || (crossfades && ! fullyBypassed))
    {
        for (int c = 0; c < k; ++c)
        {
            const float* in = view.getReadPointer (c);
            auto& ring = dryRing[c];
            for (int i = 0; i < n; ++i)
                ring[(size_t) ((w + i) & (ringSize - 1))] = in[i];
        }
    }
    dryWrite = (w + n) & (ringSize - 1);

    if (fullyBypassed)
    {
        for (int c = 0; c < k && delay > 0; ++c)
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

        // Nothing at full scale: no clip and every run broken, so one vector
        // pass for the peak gives the same reading as the sample loop below.
        const float quickPeak = peakMagnitude (data, n);
        if (quickPeak < clipLevel)
        {
            if (n > 0)
                run = 0;
            blockPeak = quickPeak;
        }

        for (int i = 0; i < n && quickPeak >= clipLevel; ++i)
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
