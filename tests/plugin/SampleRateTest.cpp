// Every rate a host may offer: the ride's times, the 20 ms history points, the
// 8 ms bypass fade and the meters are the same in seconds at each of them. At a
// rate no host should give, audio passes through untouched.
#include "ProcessorHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <malloc.h>

using namespace testing_support;

namespace
{
constexpr double e1 = 0.36787944117144233; // e^-1: what is left after one time constant

int samplesIn (double seconds, double rate) { return (int) std::lround (seconds * rate); }

/** A stereo instance prepared for blocks of up to `maxBlock` samples. */
void prepare (TolvoAudioProcessor& p, double rate, int maxBlock)
{
    ASSERT_TRUE (setLayout (p, 2, 0));
    p.setRateAndBufferSizeDetails (rate, maxBlock);
    p.prepareToPlay (rate, maxBlock);
}

/** `n` samples of a sine on both channels, as one block, the phase carried on. */
void playSine (TolvoAudioProcessor& p, int n, double rate, float amplitude, double freq, long& phase)
{
    juce::AudioBuffer<float> b (2, n);
    fillSine (b, 0, amplitude, (float) freq, rate, phase);
    fillSine (b, 1, amplitude, (float) freq, rate, phase);
    phase += n;
    juce::MidiBuffer midi;
    p.processBlock (b, midi);
}

class SampleRates : public ::testing::TestWithParam<double>
{
};
} // namespace

TEST_P (SampleRates, RideTimeConstantsAreInSeconds)
{
    const double rate = GetParam();
    TolvoAudioProcessor p;
    prepare (p, rate, samplesIn (1.0, rate));
    setParam (p, "levelMode", 1.0f); // Manual
    setParam (p, "speed", 2.0f); // Fast: down 80 ms, up 250 ms
    setParam (p, "range", 12.0f);
    setParam (p, "target", -20.0f);

    // A steady 1 kHz tone whose voice level is about -20 dB: settled, the gain
    // sits where the target wants it, g0.
    long phase = 0;
    const float amplitude = 0.1f * std::sqrt (2.0f);
    playSine (p, samplesIn (1.0, rate), rate, amplitude, 1000.0, phase);
    const float g0 = ProcessorProbe::engine (p).getGain();
    EXPECT_NEAR (g0, 0.0f, 0.5f);

    // Ten dB lower: a steady tone has no onset and no gap, so the gain falls
    // with the down time constant, 63 % of the way after 80 ms (the slow trim
    // that lands the voice on its level takes up a few tenths of a dB of the step).
    setParam (p, "target", -30.0f);
    playSine (p, samplesIn (0.08, rate), rate, amplitude, 1000.0, phase);
    EXPECT_NEAR ((ProcessorProbe::engine (p).getGain() - (g0 - 10.0f)) / 10.0f, e1, 0.025);

    // Settled; the trim has given back most of what it took up.
    playSine (p, samplesIn (4.0, rate), rate, amplitude, 1000.0, phase);
    EXPECT_NEAR (ProcessorProbe::engine (p).getGain(), g0 - 10.0f, 0.15f);

    // And back up with the up time constant, 250 ms.
    const float g1 = ProcessorProbe::engine (p).getGain();
    setParam (p, "target", -20.0f);
    playSine (p, samplesIn (0.25, rate), rate, amplitude, 1000.0, phase);
    EXPECT_NEAR ((g1 + 10.0f - ProcessorProbe::engine (p).getGain()) / 10.0f, e1, 0.025);
}

TEST_P (SampleRates, HistoryPointsAreTwentyMilliseconds)
{
    const double rate = GetParam();
    TolvoAudioProcessor p;
    prepare (p, rate, 512);

    const int point = p.rideFeed().pointLength();
    EXPECT_NEAR ((double) point / rate, 0.02, 0.5 / rate);

    // Ten points' worth of samples in host-sized blocks make ten points.
    long phase = 0;
    for (int done = 0; done < 10 * point; done += 512)
        playSine (p, std::min (512, 10 * point - done), rate, 0.3f, 1000.0, phase);
    EXPECT_EQ (p.rideFeed().writePosition(), 10);
}

TEST_P (SampleRates, BypassFadesInEightMilliseconds)
{
    const double rate = GetParam();
    TolvoAudioProcessor p;
    prepare (p, rate, samplesIn (0.004, rate) + 2);

    long phase = 0;
    playSine (p, 256, rate, 0.3f, 1000.0, phase);
    p.parameters.getRawParameterValue ("bypass")->store (1.0f);

    playSine (p, samplesIn (0.004, rate), rate, 0.3f, 1000.0, phase);
    EXPECT_NEAR (p.ioStage().getBypassMix(), 0.5f, 0.01f);

    playSine (p, samplesIn (0.004, rate) + 2, rate, 0.3f, 1000.0, phase);
    EXPECT_EQ (p.ioStage().getBypassMix(), 1.0f);
}

TEST_P (SampleRates, MetersReadTheSamePeaks)
{
    const double rate = GetParam();
    TolvoAudioProcessor p;
    prepare (p, rate, 4096);
    p.ioStage().inTap.drain();

    // A full-scale sine at a quarter of the rate, sampled at 45°: every sample
    // is ±0.7071, the waveform between them reaches 1.0.
    juce::AudioBuffer<float> b (2, 4096);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (c, i, (float) std::sin (juce::MathConstants<double>::halfPi * i + juce::MathConstants<double>::pi / 4.0));
    juce::MidiBuffer midi;

    auto samplePeak = b;
    p.processBlock (samplePeak, midi);
    const auto sampled = p.ioStage().inTap.drain();
    EXPECT_NEAR (sampled.peak[0], 0.7071f, 0.0001f);
    EXPECT_EQ (sampled.samples, 4096);

    // Once the detectors' 32-sample history holds the sine, not the silence before it.
    p.ioStage().truePeakOn.store (true);
    auto warmUp = b;
    p.processBlock (warmUp, midi);
    p.ioStage().inTap.drain();
    auto truePeak = b;
    p.processBlock (truePeak, midi);
    const auto tp = p.ioStage().inTap.drain();
    EXPECT_NEAR (tp.peak[0], 1.0f, 0.001f);
    EXPECT_NEAR (tp.peak[1], 1.0f, 0.001f);
}

INSTANTIATE_TEST_SUITE_P (HostRates, SampleRates,
                          ::testing::Values (8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0, 768000.0),
                          [] (const ::testing::TestParamInfo<double>& rate) { return std::to_string ((int) rate.param) + "Hz"; });

TEST (SampleRateGuard, RatesNoHostGivesPassAudioThroughUntouched)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    std::mt19937 rng (7);

    for (const double rate : { 0.0, -48000.0, nan, inf, 1.0, 999.0, 4.1e6, 15.0e6, 1.0e9, 1.0e12 })
    {
        TolvoAudioProcessor p;
        ASSERT_TRUE (setLayout (p, 2, 0));
        p.prepareToPlay (rate, 512);
        // Settings that would change every sample if the ride ran.
        setParam (p, "levelMode", 1.0f);
        setParam (p, "target", -6.0f);
        setParam (p, "outGain", 12.0f);

        juce::MidiBuffer midi;
        for (int block = 0; block < 20; ++block)
        {
            const auto in = noise (2, 512, rng, 0.1f);
            auto out = in;
            p.processBlock (out, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    ASSERT_EQ (out.getSample (c, i), in.getSample (c, i)) << "at " << rate << " Hz";
        }
    }
}

TEST (SampleRateGuard, PrepareHoldsNoMoreMemoryAtHigherRates)
{
    // Bytes the heap holds after preparing a fresh instance (the sanitizers
    // keep their own heap; there the numbers are simply equal).
    const auto held = [] (double rate)
    {
        auto p = std::make_unique<TolvoAudioProcessor>();
        setLayout (*p, 2, 2);
        const auto before = mallinfo2().uordblks;
        p->prepareToPlay (rate, 512);
        return (long long) mallinfo2().uordblks - (long long) before;
    };

    const auto at48k = held (48000.0);
    for (const double rate : { 768000.0, 3.9e6, 15.0e6, 1.0e9 })
        EXPECT_LE (held (rate), at48k + 4096) << "at " << rate << " Hz";
}
