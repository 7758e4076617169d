/*
 * Measures a signal fed to it block by block. add() interleaves each block for libebur128 and runs
 * the same samples through one true-peak detector per channel; result() turns what has gathered so
 * far into a Loudness. Both rely on the meter and the running peak, so blocks must arrive in
 * signal order.
 */
#include "render/Loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace tolvo::render
{
struct LoudnessMeter::State
{
    ebur128_state* meter;

    explicit State (ebur128_state* m) : meter (m)
    {
        // ebur128_init reports failure as null. Throwing from the constructor also keeps the
        // destructor from running on a null meter.
        if (meter == nullptr)
            throw std::bad_alloc();
    }
    ~State() { ebur128_destroy (&meter); }
};

LoudnessMeter::LoudnessMeter (int numChannels, double sampleRate, bool withRange)
    : state (std::make_unique<State> (ebur128_init ((unsigned int) numChannels, (unsigned long) std::lround (sampleRate), EBUR128_MODE_I | (withRange ? EBUR128_MODE_LRA : 0) | EBUR128_MODE_HISTOGRAM))),
      channels (numChannels),
      truePeaks ((size_t) numChannels)
{
}
LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::add (const juce::AudioBuffer<float>& block, int numSamples)
{
    // libebur128 takes interleaved frames.
    interleaved.resize ((size_t) (numSamples * channels));
    for (int c = 0; c < channels; ++c)
    {
        const float* samples = block.getReadPointer (c);
        // In stereo, frame 3 of channel 1 lands at index 3 * 2 + 1 = 7.
        for (int i = 0; i < numSamples; ++i)
            interleaved[(size_t) (i * channels + c)] = samples[i];
        peak = truePeaks[(size_t) c].pushBlockAbove (samples, numSamples, peak);
    }
    ebur128_add_frames_float (state->meter, interleaved.data(), (size_t) numSamples);
}

Loudness LoudnessMeter::result() const
{
    Loudness l;
    double v = 0.0;
    if (ebur128_loudness_global (state->meter, &v) == EBUR128_SUCCESS && std::isfinite (v))
        l.integrated = v;
    // Without EBUR128_MODE_LRA this call returns an error and range keeps its 0.
    if (ebur128_loudness_range (state->meter, &v) == EBUR128_SUCCESS && std::isfinite (v))
        l.range = v;

    // The detector reports the points between samples a few samples late:
    // the last ones come out once the signal has been followed by silence.
    float last = peak;
    // Each detector is copied, so flushing it with zeros leaves the meter ready for more blocks.
    for (auto detector : truePeaks)
        for (int i = 0; i < family::TruePeak::numTaps; ++i)
            last = std::max (last, detector.push (0.0f));
    if (last > 0.0f)
        l.truePeak = 20.0 * std::log10 ((double) last);
    return l;
}

Loudness measureLoudness (const juce::AudioBuffer<float>& signal, double sampleRate)
{
    LoudnessMeter meter (signal.getNumChannels(), sampleRate);
    meter.add (signal, signal.getNumSamples());
    return meter.result();
}
} // namespace tolvo::render
