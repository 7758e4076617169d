/*
 * Turns the sidechain channels of a host block into two gain-scaled, optionally high-passed
 * channels, and prepares what the listen and delta outputs play. prepare() sizes the buffers and
 * resets the filter before blocks arrive. In each block, process() returns the undelayed sidechain
 * and applyListen() later plays it, delayed if a delay is set. For delta, capture() has to run
 * before the buffer is changed and applyDelta() after, since they share one dry copy. Both delays
 * are set together, so the two listening modes line up with the output.
 */
#include "family/audio/SidechainStage.h"

#include "family/audio/RawValue.h"

#include <algorithm>
#include <cmath>

namespace family
{
namespace
{
    // Below this the HP control reads as off: the signal passes unfiltered.
    constexpr float filterOffHz = 21.0f;
    // A sidechain counts as connected from its first sample at least this loud.
    constexpr float audibleThreshold = 1.0e-7f;
} // namespace

// Keeps the pointers, not their values, so the atomics must outlive their use here; the cutoff is
// read again in each block that gets as far as the filter.
void SidechainStage::setParameters (const std::atomic<float>* filterHz,
                                    const std::atomic<float>* listen,
                                    const std::atomic<float>* delta) noexcept
{
    filterValue = filterHz;
    listenValue = listen;
    deltaValue = delta;
}

// DelayRing clamps the delay to the room it has, so before prepare() a request ends up as 0. Both
// rings are cleared even when the delay is unchanged.
void SidechainStage::setDelay (int samples) noexcept
{
    dryDelay.setDelay (samples);
    listenDelay.setDelay (samples);
}

void SidechainStage::prepare (double newSampleRate, int maximumBlockSize, int maximumDelay)
{
    dryDelay.prepare (maximumDelay);
    listenDelay.prepare (maximumDelay);

    sampleRate = newSampleRate;
    // Blocks up to this many samples are handled in full: a maximumBlockSize of 512 still gives
    // 4096, while 8192 gives 8192.
    capacity = std::max (maximumBlockSize, minimumCapacity);

    if (filtered.getNumChannels() != 2 || filtered.getNumSamples() != capacity)
        filtered.setSize (2, capacity);
    filtered.clear();

    std::fill (std::begin (state), std::end (state), 0.0f);
    // No cutoff of 20 Hz or more lies within 0.01 of -1, so the next filtered block designs the
    // coefficients again for the new sample rate.
    cutoff = -1.0f;
    sidechainInUse.store (false);
    everHeard = false;

    if (dryCopy.getNumChannels() != 2 || dryCopy.getNumSamples() != capacity)
        dryCopy.setSize (2, capacity);
    dryCopy.clear();

    if (heard.getNumChannels() != 2 || heard.getNumSamples() != capacity)
        heard.setSize (2, capacity);
    heard.clear();
}

void SidechainStage::design (float cutoffHz) noexcept
{
    const double fc = cutoffHz < 20.0f ? 20.0 : std::min ((double) cutoffHz, 1000.0);
    const double w = juce::MathConstants<double>::twoPi * fc / sampleRate;
    // Second-order Butterworth high-pass: dividing by the square root of 2 is sin(w) / (2Q) with Q
    // = 0.7071. For 1000 Hz at 48 kHz, w is about 0.1309 and alpha about 0.0923, so b0 comes to
    // about 0.912. The b terms sum to zero, which blocks DC.
    const double alpha = std::sin (w) / std::sqrt (2.0);
    const double cosw = std::cos (w);
    const double a0 = 1.0 + alpha;

    coeffs.b0 = (float) ((1.0 + cosw) / 2.0 / a0);
    coeffs.b1 = (float) (-(1.0 + cosw) / a0);
    coeffs.b2 = coeffs.b0;
    coeffs.a1 = (float) (-2.0 * cosw / a0);
    coeffs.a2 = (float) ((1.0 - alpha) / a0);
}

void SidechainStage::capture (const juce::AudioBuffer<float>& buffer, int numChannels) noexcept
{
    const int channels = std::min ({ buffer.getNumChannels(), numChannels, 2 });
    // Samples past capacity are not kept, and applyDelta() stops at the same limit.
    const int n = std::min (buffer.getNumSamples(), capacity);

    for (int c = 0; c < channels; ++c)
        dryCopy.copyFrom (c, 0, buffer, c, 0, n);
    dryDelay.process (dryCopy.getArrayOfWritePointers(), channels, n);
}

void SidechainStage::restartCapture() noexcept
{
    // Setting the same delay again is what empties the ring and rewinds its write position.
    dryDelay.setDelay (dryDelay.getDelay());
}

const float* const* SidechainStage::process (const juce::AudioBuffer<float>& hostBuffer,
                                             int firstSidechainChannel,
                                             int numSidechainChannels,
                                             float inputGain) noexcept
{
    // Stored once, when the block's answer is known: a reader on another thread
    // never sees the flag drop between two blocks that both use the sidechain.
    const auto* const* music = filterSidechain (hostBuffer, firstSidechainChannel, numSidechainChannels, inputGain);
    sidechainInUse.store (music != nullptr, std::memory_order_relaxed);
    return music;
}

const float* const* SidechainStage::filterSidechain (const juce::AudioBuffer<float>& hostBuffer,
                                                     int firstSidechainChannel,
                                                     int numSidechainChannels,
                                                     float inputGain) noexcept
{
    lastBlockSize = 0;

    // Never trust the bus layout beyond the channels the host actually passed.
    const int available = hostBuffer.getNumChannels() - firstSidechainChannel;
    // With 3 host channels and the sidechain starting at channel 2, a claimed stereo bus yields 1
    // channel. A start past the end gives zero or less and is turned away below.
    const int numSc = std::min (numSidechainChannels, available);
    const int n = hostBuffer.getNumSamples();

    if (numSc < 1 || firstSidechainChannel < 0)
        return nullptr;

    // A block longer than capacity would overrun the filtered buffer, so it counts as having no
    // sidechain.
    if (n < 1 || n > capacity)
        return nullptr;

    if (! everHeard)
    {
        float loudest = 0.0f;
        for (int c = 0; c < numSc; ++c)
            loudest = std::max (loudest, hostBuffer.getMagnitude (firstSidechainChannel + c, 0, n));

        if (loudest < audibleThreshold)
            return nullptr;

        // Stays set until the next prepare(), so a pause in the music does not read as a
        // disconnected sidechain.
        everHeard = true;
    }

    const float f = rawValueOr (filterValue, 20.0f);
    if (std::abs (f - cutoff) > 0.01f)
    {
        design (f);
        cutoff = f;
    }

    // A mono sidechain feeds both sides: with numSc = 1 the offset is min (1, 0) = 0, so both
    // pointers name the same channel.
    const float* source[2] = { hostBuffer.getReadPointer (firstSidechainChannel),
                               hostBuffer.getReadPointer (firstSidechainChannel + std::min (1, numSc - 1)) };

    if (f > filterOffHz)
    {
        for (int c = 0; c < 2; ++c)
        {
            const float start[2] = { state[2 * c], state[2 * c + 1] };
            filter (c, source[c], n, inputGain, false);

            // A NaN or infinite sample would keep the filter's state non-finite
            // for good: filter the block again with bad samples as silence.
            if (! std::isfinite (state[2 * c]) || ! std::isfinite (state[2 * c + 1]))
            {
                // Both passes must start from the state before this block; the second overwrites
                // everything the first wrote to the output.
                state[2 * c] = start[0];
                state[2 * c + 1] = start[1];
                filter (c, source[c], n, inputGain, true);
            }
        }
    }
    else
    {
        for (int c = 0; c < 2; ++c)
        {
            float* out = filtered.getWritePointer (c);
            for (int i = 0; i < n; ++i)
                out[i] = source[c][i] * inputGain;
        }

        // Switched off: the filter restarts from rest when it is switched on again.
        std::fill (std::begin (state), std::end (state), 0.0f);
    }

    // Set only once the block is filtered. It stays 0 after an early return, which makes
    // applyListen() leave the buffer alone.
    lastBlockSize = n;

    // What listen plays is delayed as the output is; the ride hears it now.
    if (dryDelay.getDelay() > 0)
    {
        // The delay works in place, so it runs on a copy; the caller still gets the undelayed
        // channels.
        heard.copyFrom (0, 0, filtered, 0, 0, n);
        heard.copyFrom (1, 0, filtered, 1, 0, n);
        listenDelay.process (heard.getArrayOfWritePointers(), 2, n);
    }

    // The returned pointers lead into this object's own buffer, whose contents the next processed
    // block overwrites.
    filteredChannels[0] = filtered.getReadPointer (0);
    filteredChannels[1] = filtered.getReadPointer (1);
    return filteredChannels;
}

void SidechainStage::filter (int channel, const float* source, int n, float inputGain, bool skipBadSamples) noexcept
{
    const auto [b0, b1, b2, a1, a2] = coeffs;
    float s1 = state[2 * channel];
    float s2 = state[2 * channel + 1];
    float* out = filtered.getWritePointer (channel);

    for (int i = 0; i < n; ++i)
    {
        float x = source[i] * inputGain;
        if (skipBadSamples && ! std::isfinite (x))
            x = 0.0f;

        // Transposed direct form II: s1 and s2 carry the parts of past samples still owed to later
        // outputs, so two floats per channel link one block to the next.
        const float y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        out[i] = y;
    }

    // Finite samples too large for the filter overflow it too: it restarts from rest.
    if (skipBadSamples && ! (std::isfinite (s1) && std::isfinite (s2)))
        s1 = s2 = 0.0f;

    state[2 * channel] = s1;
    state[2 * channel + 1] = s2;
}

void SidechainStage::applyDelta (juce::AudioBuffer<float>& buffer, int numChannels) const noexcept
{
    const int channels = std::min ({ buffer.getNumChannels(), numChannels, 2 });
    const int n = std::min (buffer.getNumSamples(), capacity);

    for (int c = 0; c < channels; ++c)
    {
        float* out = buffer.getWritePointer (c);
        const float* dry = dryCopy.getReadPointer (c);
        // A dry 0.5 that leaves as 0.3 gives 0.2, and an untouched, aligned sample gives 0.
        for (int i = 0; i < n; ++i)
            out[i] = dry[i] - out[i];
    }
}

void SidechainStage::applyListen (juce::AudioBuffer<float>& buffer, int numChannels) const noexcept
{
    const int channels = std::min (buffer.getNumChannels(), numChannels);
    const int n = std::min (buffer.getNumSamples(), lastBlockSize);

    if (channels < 1 || n < 1)
        return;

    // The delayed copy is filled only when there is a delay; without one the filtered buffer
    // already lines up.
    const auto& source = dryDelay.getDelay() > 0 ? heard : filtered;
    buffer.copyFrom (0, 0, source, 0, 0, n);
    if (channels >= 2)
        buffer.copyFrom (1, 0, source, 1, 0, n);
}
} // namespace family
