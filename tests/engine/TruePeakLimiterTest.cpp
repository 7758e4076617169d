// The look-ahead true-peak limiter on its own: what it leaves alone, what it
// holds under the ceiling, and that blocks of any size give the same result
// without touching the heap.
#include "AllocationProbe.h"
#include "family/audio/TruePeak.h"
#include "family/audio/TruePeakLimiter.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using family::TruePeakLimiter;

constexpr double rate = 48000.0;
constexpr double pi = 3.14159265358979323846;

float dbToGain (float db) { return std::pow (10.0f, db / 20.0f); }

using Signal = std::vector<std::vector<float>>; // channels of samples

Signal sineSignal (int channels, int length, double amplitude, double freq, double phase = 0.0)
{
    Signal s ((size_t) channels, std::vector<float> ((size_t) length));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            s[(size_t) c][(size_t) i] = (float) (amplitude * std::sin (2.0 * pi * freq * i / rate + phase + c));
    return s;
}

/** The whole signal through a fresh limiter in blocks of `block`, followed by
    the latency's worth of silence; returned with the latency taken off, so
    output sample i belongs to input sample i. */
Signal limit (const Signal& in, float ceilingDb, int block, TruePeakLimiter* keep = nullptr)
{
    TruePeakLimiter local;
    auto& limiter = keep != nullptr ? *keep : local;
    const int channels = (int) in.size();
    limiter.prepare (rate, channels, ceilingDb);
    const int latency = limiter.getLatency();
    const int length = (int) in[0].size();

    Signal work ((size_t) channels, std::vector<float> ((size_t) (length + latency), 0.0f));
    for (int c = 0; c < channels; ++c)
        std::copy (in[(size_t) c].begin(), in[(size_t) c].end(), work[(size_t) c].begin());

    std::vector<float*> pointers ((size_t) channels);
    for (int pos = 0; pos < length + latency; pos += block)
    {
        const int n = std::min (block, length + latency - pos);
        for (int c = 0; c < channels; ++c)
            pointers[(size_t) c] = work[(size_t) c].data() + pos;
        limiter.process (pointers.data(), channels, n);
    }

    for (auto& ch : work)
        ch.erase (ch.begin(), ch.begin() + latency);
    return work;
}

/** The largest 4x interpolated peak over all channels, in dBTP. */
float truePeakDb (const Signal& s)
{
    float peak = 0.0f;
    for (const auto& ch : s)
    {
        family::TruePeak detector;
        peak = std::max (peak, detector.pushBlock (ch.data(), (int) ch.size()));
        for (int i = 0; i < family::TruePeak::numTaps; ++i) // the last samples' interpolated points
            peak = std::max (peak, detector.push (0.0f));
    }
    return 20.0f * std::log10 (peak);
}

/** The gain applied at the largest input sample of the period starting at i
    (a ratio near a zero crossing says little). */
float gainNear (const Signal& in, const Signal& out, int i, int period = 96)
{
    int best = i;
    for (int j = i; j < i + period; ++j)
        if (std::abs (in[0][(size_t) j]) > std::abs (in[0][(size_t) best]))
            best = j;
    return out[0][(size_t) best] / in[0][(size_t) best];
}
} // namespace

TEST (TruePeakLimiter, BelowTheCeilingTheOutputIsTheInputDelayed)
{
    // Peaks at -3.2 dBTP under a -3 dBTP ceiling: not one sample may change.
    const auto in = sineSignal (2, 48000, dbToGain (-3.2f), 997.0);
    TruePeakLimiter limiter;
    const auto out = limit (in, -3.0f, 512, &limiter);
    EXPECT_EQ (out, in);
    EXPECT_EQ (limiter.getReducedFrames(), 0);
    EXPECT_EQ (limiter.getLargestReductionDb(), 0.0f);

    // A few milliseconds of look-ahead: the detector's 16-sample lag plus 1.5 ms.
    EXPECT_EQ (limiter.getLatency(), 16 + 72);
}

TEST (TruePeakLimiter, HoldsSignalsOverTheCeilingUnderIt)
{
    struct Case
    {
        const char* what;
        Signal in;
        float ceilingDb;
        float expectedReductionDb; // from the signal's steady true peak
    };
    // fs/4 at 45 degrees: every sample at 0.8 but the wave between them peaks at
    // 0.8 * sqrt 2 (+1.07 dBTP); a sample-peak limiter would let it through.
    const Case cases[] = {
        { "997 Hz at 0 dBFS, ceiling -1", sineSignal (2, 48000, 1.0, 997.0), -1.0f, 1.0f },
        { "fs/4 at 45 degrees, samples at 0.8", sineSignal (1, 48000, 0.8 * std::sqrt (2.0), rate / 4.0, pi / 4.0), -1.0f, 2.07f },
        { "11 kHz at +2 dBFS, ceiling -6", sineSignal (2, 48000, dbToGain (2.0f), 11000.0), -6.0f, 8.0f },
    };

    for (const auto& c : cases)
    {
        TruePeakLimiter limiter;
        const auto out = limit (c.in, c.ceilingDb, 256, &limiter);
        EXPECT_LE (truePeakDb (out), c.ceilingDb + 0.01f) << c.what;
        // The onset from silence rings a little above the steady peak.
        EXPECT_GT (limiter.getLargestReductionDb(), c.expectedReductionDb - 0.05f) << c.what;
        EXPECT_LT (limiter.getLargestReductionDb(), c.expectedReductionDb + 0.4f) << c.what;

        // Once settled the tone sits at the ceiling, not far below it.
        const Signal settled { std::vector<float> (out[0].begin() + 24000, out[0].end()) };
        EXPECT_GT (truePeakDb (settled), c.ceilingDb - 0.15f) << c.what;
    }

    // The intersample case by physics: the samples must come down to
    // ceiling / sqrt 2, not to the ceiling.
    const auto out = limit (sineSignal (1, 48000, 0.8 * std::sqrt (2.0), rate / 4.0, pi / 4.0), -1.0f, 64);
    float samplePeak = 0.0f;
    for (int i = 24000; i < 48000; ++i)
        samplePeak = std::max (samplePeak, std::abs (out[0][(size_t) i]));
    EXPECT_LE (samplePeak, dbToGain (-1.0f) / std::sqrt (2.0f) * 1.001f);
    EXPECT_GT (samplePeak, dbToGain (-1.15f) / std::sqrt (2.0f));
}

TEST (TruePeakLimiter, AStepIsMetByARampThatEndsAtTheStepAndReleasesSmoothly)
{
    // A quiet 500 Hz tone that jumps 20 dB for 100 ms: only the loud part and
    // the moments around it may change.
    const int start = 24000, end = start + 4800;
    auto in = sineSignal (1, 96000, 0.05, 500.0);
    for (int i = start; i < end; ++i)
        in[0][(size_t) i] *= 10.0f;

    TruePeakLimiter limiter;
    const auto out = limit (in, -12.0f, 100, &limiter);
    EXPECT_LE (truePeakDb (out), -12.0f + 0.01f);

    // Before the look-ahead reaches the step the signal is untouched.
    const int attack = limiter.getLatency() - 16;
    for (int i = 0; i < start - attack - 17; ++i)
        ASSERT_EQ (out[0][(size_t) i], in[0][(size_t) i]) << "sample " << i;

    // Back up no faster than the 100 ms release allows: per sample at most
    // 1/4800 of the way to 1.05.
    float previous = 1.0f, deepest = 1.0f;
    int previousIndex = 0;
    for (int i = start - attack - 17; i < 96000; ++i)
    {
        if (std::abs (in[0][(size_t) i]) < 0.01f)
            continue; // near a zero crossing the ratio says little
        const float g = out[0][(size_t) i] / in[0][(size_t) i];
        deepest = std::min (deepest, g);
        EXPECT_LE (g - previous, (float) (i - previousIndex) / 4800.0f * (1.05f - previous) + 1.0e-5f) << "sample " << i;
        previous = g;
        previousIndex = i;
    }
    // 0.5 peak against a 0.251 ceiling: about 6 dB.
    EXPECT_NEAR (-20.0f * std::log10 (deepest), 6.0f, 0.1f);
    EXPECT_NEAR (limiter.getLargestReductionDb(), 6.0f, 0.1f);

    // Three release times after the step the tone is back, untouched ...
    for (int i = end + 3 * 4800; i < 96000; ++i)
        ASSERT_EQ (out[0][(size_t) i], in[0][(size_t) i]) << "sample " << i;
    // ... and one release time after it still on its way: no sudden jump back.
    const float afterOne = gainNear (in, out, end + 4800);
    EXPECT_LT (afterOne, dbToGain (-1.0f));
    EXPECT_GT (afterOne, dbToGain (-3.0f));
}

TEST (TruePeakLimiter, AShortBurstIsLimitedAndTheToneAroundItKept)
{
    // 5 ms of a loud click-like burst in the middle of a quiet tone.
    auto in = sineSignal (2, 48000, 0.1, 220.0);
    for (int i = 20000; i < 20240; ++i)
        for (auto& ch : in)
            ch[(size_t) i] += (i % 2 == 0 ? 1.2f : -1.2f) * std::sin ((float) (i - 20000) / 240.0f * 3.14159f);

    TruePeakLimiter limiter;
    const auto out = limit (in, -1.0f, 4096, &limiter);
    EXPECT_LE (truePeakDb (out), -1.0f + 0.01f);

    // Reduction lasts the burst, the look-ahead and the release: well under a second.
    EXPECT_GT (limiter.getReducedFrames(), 240);
    EXPECT_LT (limiter.getReducedFrames(), 48000 / 2);
    for (int i = 0; i < 19800; ++i)
        ASSERT_EQ (out[1][(size_t) i], in[1][(size_t) i]) << "sample " << i;
}

TEST (TruePeakLimiter, AnyBlockSizeGivesTheSameOutput)
{
    // Material that makes the limiter work: a tone over the ceiling with bursts.
    auto in = sineSignal (2, 20000, 0.5, 3100.0);
    for (int i = 0; i < 20000; i += 997)
        in[0][(size_t) i] = 1.5f;

    const auto reference = limit (in, -3.0f, 20000 + 200);
    for (int block : { 1, 2, 3, 31, 64, 511, 512, 1000, 4096 })
        EXPECT_EQ (limit (in, -3.0f, block), reference) << "block " << block;
}

#if JUCE_ENABLE_ALLOCATION_HOOKS
TEST (TruePeakLimiter, ProcessNeverAllocates)
{
    testing_support::QuietLogger quiet;
    juce::Logger::setCurrentLogger (&quiet);

    auto in = sineSignal (2, 8192, 1.5, 5000.0);
    TruePeakLimiter limiter;
    limiter.prepare (44100.0, 2, -1.0f);

    for (int block : { 1, 17, 512, 4096 })
    {
        const bool allocated = testing_support::AllocationProbe::allocates ([&] {
            float* channels[] = { in[0].data(), in[1].data() };
            for (int pos = 0; pos + block <= 8192; pos += block)
            {
                float* at[] = { channels[0] + pos, channels[1] + pos };
                limiter.process (at, 2, block);
            }
            limiter.reset();
        });
        EXPECT_FALSE (allocated) << "block " << block;
    }

    juce::Logger::setCurrentLogger (nullptr);
}
#endif
