#pragma once

#include "family/audio/TruePeakLimiter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>

/** --loudness: one static gain after the ride that brings the file to a target
    integrated loudness, and a true-peak limiter that holds it under a ceiling. */
namespace tolvo::render
{
/** The limiter aims this far under the ceiling: libebur128 interpolates with a
    filter of its own and reads peaks up to a few hundredths of a dB apart from
    ours, and the written file must measure at or under the ceiling. */
constexpr double limiterMarginDb = 0.1;

/** Gain and limiter on a stream of ridden blocks. What comes out is what went
    in, sample for sample and of the same length: the limiter's look-ahead is
    taken off the front and flushed at the end. Where the limiter has nothing
    to do the output is exactly the input times the gain. */
class DeliveryStage
{
public:
    using Sink = std::function<void (juce::AudioBuffer<float>& delivered)>;

    DeliveryStage (int channels, double sampleRate, int maxBlock, double gainDb, double ceilingDbtp);

    /** Gains and limits the first n samples of `block` in place and hands on
        what is ready (less than n at the very start). */
    void add (juce::AudioBuffer<float>& block, int n, const Sink& sink);

    /** Hands on the samples still held by the look-ahead. */
    void finish (const Sink& sink);

    float largestReductionDb() const noexcept { return limiter.getLargestReductionDb(); }
    double reducedSeconds() const noexcept { return (double) limiter.getReducedFrames() / rate; }

private:
    family::TruePeakLimiter limiter;
    juce::AudioBuffer<float> silence;
    double rate;
    float gain;
    int toSkip;

    void handOn (juce::AudioBuffer<float>& block, int n, const Sink& sink);
};

/** One ride of the whole file: calls `ridden` with each ridden block, from a
    freshly prepared processor, so every pass sees the same samples. */
using RidePass = std::function<void (const std::function<void (juce::AudioBuffer<float>& block, int n)>& ridden)>;

struct GainPlan
{
    bool normalised = false;
    double gainDb = 0.0;
    juce::String notNormalised; // why, when it cannot be done
};

/** Finds the gain that brings the ridden file to targetLufs under ceilingDbtp.
    The first pass measures the ridden loudness; only when the gain would push
    true peaks over the ceiling do further passes run gain and limiter together
    and correct the gain for the loudness the limiter takes away. */
GainPlan planGain (const RidePass& ridePass, int channels, double sampleRate, int maxBlock, double targetLufs, double ceilingDbtp);
} // namespace tolvo::render
