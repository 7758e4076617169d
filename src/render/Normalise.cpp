#include "render/Normalise.h"

#include "render/Loudness.h"

#include <algorithm>
#include <cmath>

namespace tolvo::render
{
DeliveryStage::DeliveryStage (int channels, double sampleRate, int maxBlock, double gainDb, double ceilingDbtp)
    : silence (channels, maxBlock), rate (sampleRate), gain ((float) std::pow (10.0, gainDb / 20.0))
{
    limiter.prepare (sampleRate, channels, (float) (ceilingDbtp - limiterMarginDb));
    toSkip = limiter.getLatency();
    silence.clear();
}

void DeliveryStage::add (juce::AudioBuffer<float>& block, int n, const Sink& sink)
{
    for (int c = 0; c < block.getNumChannels(); ++c)
        juce::FloatVectorOperations::multiply (block.getWritePointer (c), gain, n);
    handOn (block, n, sink);
}

void DeliveryStage::handOn (juce::AudioBuffer<float>& block, int n, const Sink& sink)
{
    limiter.process (block.getArrayOfWritePointers(), block.getNumChannels(), n);

    const int skip = std::min (toSkip, n);
    toSkip -= skip;
    if (skip < n)
    {
        juce::AudioBuffer<float> ready (block.getArrayOfWritePointers(), block.getNumChannels(), skip, n - skip);
        sink (ready);
    }
}

void DeliveryStage::finish (const Sink& sink)
{
    for (int left = limiter.getLatency(); left > 0;)
    {
        const int n = std::min (left, silence.getNumSamples());
        silence.clear();
        handOn (silence, n, sink);
        left -= n;
    }
}

GainPlan planGain (const RidePass& ridePass, int channels, double sampleRate, int maxBlock, double targetLufs, double ceilingDbtp)
{
    // The integrated loudness and true peak of one pass: the ride alone, or
    // followed by gain and limiter.
    const auto measure = [&] (bool limited, double gainDb)
    {
        LoudnessMeter meter (channels, sampleRate, false);
        if (! limited)
        {
            ridePass ([&meter] (juce::AudioBuffer<float>& block, int n)
                      { meter.add (block, n); });
            return meter.result();
        }

        DeliveryStage stage (channels, sampleRate, maxBlock, gainDb, ceilingDbtp);
        const auto measureBlock = [&meter] (juce::AudioBuffer<float>& b)
        { meter.add (b, b.getNumSamples()); };
        ridePass ([&] (juce::AudioBuffer<float>& block, int n)
                  { stage.add (block, n, measureBlock); });
        stage.finish (measureBlock);
        return meter.result();
    };

    GainPlan plan;
    const auto ridden = measure (false, 0.0);
    if (! ridden.hasIntegrated())
    {
        plan.notNormalised = ridden.hasTruePeak() ? "too short or too quiet to measure its loudness (it needs 0.4 s above -70 LUFS)"
                                                  : "it is silent";
        return plan;
    }

    plan.normalised = true;
    plan.gainDb = targetLufs - ridden.integrated;

    // Peaks that stay under the ceiling leave the limiter idle: the gain is exact.
    if (ridden.truePeak + plan.gainDb <= ceilingDbtp - limiterMarginDb)
        return plan;

    // The limiter takes a little loudness off the peaks it holds; a few passes
    // add it back, each correcting the gain by what the last one fell short,
    // scaled by how much loudness a dB of gain has been buying (the harder the
    // limiter works, the less). Where the ceiling will not allow the target,
    // the last pass stands, and the limiter is never asked for more than a
    // sensible amount on top of the plain gain.
    constexpr int maxCorrections = 4;
    constexpr double maxExtraGainDb = 6.0;
    const double plainGain = plan.gainDb;
    constexpr double closeEnough = 0.02; // LU
    double previousGain = 0.0, previousLoudness = ridden.integrated, slope = 1.0;
    for (int pass = 0; pass < maxCorrections; ++pass)
    {
        const auto result = measure (true, plan.gainDb);
        if (! result.hasIntegrated())
            break;
        const double shortBy = targetLufs - result.integrated;
        if (std::abs (shortBy) <= closeEnough)
            break;

        if (pass > 0 && std::abs (plan.gainDb - previousGain) > 1.0e-3)
            slope = juce::jlimit (0.05, 1.0, (result.integrated - previousLoudness) / (plan.gainDb - previousGain));
        previousGain = plan.gainDb;
        previousLoudness = result.integrated;
        const double corrected = std::min (plan.gainDb + shortBy / slope, plainGain + maxExtraGainDb);
        if (corrected <= plan.gainDb && shortBy > 0.0)
            break; // at the most the limiter is asked for
        plan.gainDb = corrected;
    }
    return plan;
}
} // namespace tolvo::render
