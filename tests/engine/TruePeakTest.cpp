#include "family/audio/TruePeak.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace
{
using family::TruePeak;

// Distance between two finite floats in units in the last place.
std::int64_t ulpDistance (float a, float b)
{
    auto ordered = [] (float f)
    {
        std::int32_t bits = 0;
        std::memcpy (&bits, &f, sizeof (bits));
        return bits < 0 ? (std::int64_t) INT32_MIN - (std::int64_t) bits : (std::int64_t) bits;
    };

    const auto d = ordered (a) - ordered (b);
    return d < 0 ? -d : d;
}

struct CentreTap
{
    int phase;
    int k;
    float value;
};

// The interpolator's taps around the centre, from the 127-point Blackman-windowed
// sinc normalised to unit DC gain per phase.
const CentreTap centreTaps[] = {
    { 0, 13, 0.07228f },
    { 0, 14, -0.12233f },
    { 0, 15, 0.29736f },
    { 0, 16, 0.89939f },
    { 0, 17, -0.17552f },
    { 0, 18, 0.09207f },
    { 1, 13, 0.11491f },
    { 1, 14, -0.20454f },
    { 1, 15, 0.63402f },
    { 1, 16, 0.63402f },
    { 1, 17, -0.20454f },
    { 1, 18, 0.11491f },
    { 2, 13, 0.09207f },
    { 2, 14, -0.17552f },
    { 2, 15, 0.89939f },
    { 2, 16, 0.29736f },
    { 2, 17, -0.12233f },
    { 2, 18, 0.07228f },
    { 3, 13, 0.0f },
    { 3, 14, 0.0f },
    { 3, 15, 1.0f },
    { 3, 16, 0.0f },
    { 3, 17, 0.0f },
    { 3, 18, 0.0f },
};
} // namespace

TEST (TruePeakTest, CentreCoefficientsMatchTheWindowedSinc)
{
    const TruePeak detector;
    const auto& c = detector.getCoefficients();

    for (const auto& tap : centreTaps)
    {
        SCOPED_TRACE ("phase " + std::to_string (tap.phase) + ", k " + std::to_string (tap.k));
        EXPECT_NEAR (c[(size_t) (4 * tap.k + tap.phase)], tap.value, 0.5e-5);
    }
}

TEST (TruePeakTest, EveryPhaseHasUnitGainAtDcAndPhaseThreeIsAPureDelay)
{
    const TruePeak detector;
    const auto& c = detector.getCoefficients();

    for (int p = 0; p < TruePeak::numPhases; ++p)
    {
        double sum = 0.0;
        for (int k = 0; k < TruePeak::numTaps; ++k)
            sum += c[(size_t) (4 * k + p)];

        EXPECT_NEAR (sum, 1.0, 1.0e-6) << "phase " << p;
    }

    for (int k = 0; k < TruePeak::numTaps; ++k)
        if (k != 15)
        {
            EXPECT_NEAR (c[(size_t) (4 * k + 3)], 0.0f, 1.0e-6f) << "k " << k;
        }
}

TEST (TruePeakTest, LoneImpulseShowsTheInterpolatorsImpulseResponse)
{
    TruePeak detector;

    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (detector.push (0.0f), 0.0f);

    // The sample itself.
    EXPECT_EQ (detector.push (1.0f), 1.0f);

    for (int delay = 1; delay < 48; ++delay)
    {
        const float r = detector.push (0.0f);
        SCOPED_TRACE ("delay " + std::to_string (delay));

        if (delay == 15)
        {
            EXPECT_NEAR (r, 1.0f, 2.0e-5f); // phase 3 passes the sample through
        }
        else if (delay == 16)
        {
            EXPECT_NEAR (r, 0.89939f, 0.5e-5f); // three quarters of a period past it
        }
        else
        {
            EXPECT_LT (r, 0.21f);
        }

        if (delay >= TruePeak::numTaps)
        {
            EXPECT_EQ (r, 0.0f);
        }
    }
}

TEST (TruePeakTest, QuarterRateSineAt45DegreesReadsFullScale)
{
    // sin (pi/2 n + pi/4): every sample is +-0.7071, the crests fall halfway between
    // two samples of the same sign.
    TruePeak detector;
    const float s = (float) std::sqrt (0.5);
    const float pattern[] = { s, s, -s, -s };

    std::vector<float> readings;
    for (int i = 0; i < 400; ++i)
        readings.push_back (detector.push (pattern[i % 4]));

    for (size_t i = TruePeak::numTaps; i + 1 < readings.size(); ++i)
    {
        EXPECT_LE (readings[i], 1.0f + 1.0e-4f) << "sample " << i;
        EXPECT_NEAR (std::max (readings[i], readings[i + 1]), 1.0f, 1.0e-4f) << "sample " << i;
    }
}

TEST (TruePeakTest, ConstantAndSilence)
{
    TruePeak constant, silent;

    for (int i = 0; i < 300; ++i)
    {
        const float r = constant.push (1.0f);
        EXPECT_GE (r, 1.0f);

        if (i >= TruePeak::numTaps)
        {
            EXPECT_NEAR (r, 1.0f, 1.0e-6f) << "sample " << i;
        }

        EXPECT_EQ (silent.push (0.0f), 0.0f);
    }
}

TEST (TruePeakTest, VectorPathMatchesTheReference)
{
    std::mt19937 rng (1234);
    std::uniform_real_distribution<float> full (-1.0f, 1.0f);
    std::normal_distribution<float> quiet (0.0f, 1.0e-3f);

    TruePeak fast, reference;

    for (int i = 0; i < 200000; ++i)
    {
        // Stretches of full-scale noise, quiet noise, silence and loud bursts.
        const int section = (i / 5000) % 4;
        float x = 0.0f;
        if (section == 0)
            x = full (rng);
        else if (section == 1)
            x = quiet (rng);
        else if (section == 3)
            x = 4.0f * full (rng);

        const float a = fast.push (x);
        const float b = reference.pushScalar (x);

        ASSERT_LE (ulpDistance (a, b), 1) << "sample " << i << ": " << a << " vs " << b;
        ASSERT_GE (a, std::abs (x)) << "sample " << i;
    }
}

// The meters push whole blocks: the block form must give exactly the largest of
// what the one-sample reference gives, and leave the history where it would be,
// whatever the block sizes and however they mix with single pushes.
TEST (TruePeakTest, BlockPushEqualsTheLargestSingleReferencePush)
{
    std::mt19937 rng (5);
    std::normal_distribution<float> noise (0.0f, 0.4f);
    std::vector<float> signal (20000);
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = noise (rng) * (i % 3000 < 1500 ? 1.0f : 0.001f);

    TruePeak block, reference;
    const int sizes[] = { 1, 3, 7, 8, 31, 32, 33, 64, 65, 200, 1000, 0 };
    size_t at = 0;
    for (int round = 0; at < signal.size(); ++round)
    {
        const int n = std::min (sizes[(size_t) round % std::size (sizes)], (int) (signal.size() - at));

        float expected = 0.0f;
        for (int i = 0; i < n; ++i)
            expected = std::max (expected, reference.pushScalar (signal[at + (size_t) i]));

        if (round % 5 == 4)
        {
            float single = 0.0f;
            for (int i = 0; i < n; ++i)
                single = std::max (single, block.push (signal[at + (size_t) i]));
            ASSERT_EQ (single, expected) << "at " << at;
        }
        else
        {
            ASSERT_EQ (block.pushBlock (signal.data() + at, n), expected) << "at " << at << ", " << n << " samples";
        }
        at += (size_t) n;
    }
}

TEST (TruePeakTest, PushBlockAboveGivesTheRunningMaximumOfPushBlock)
{
    // Loud and quiet stretches, so some runs are skipped and some are not;
    // the running maximum must be the same float either way.
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> signal (20000);
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = dist (rng) * ((i / 3000) % 2 == 0 ? 0.9f : 0.05f) * (i > 15000 ? 1.2f : 1.0f);

    for (int block : { 1, 31, 64, 100, 512, 4096 })
    {
        TruePeak full, skipping;
        float expected = 0.0f, running = 0.0f;
        for (int start = 0; start < (int) signal.size(); start += block)
        {
            const int n = std::min (block, (int) signal.size() - start);
            expected = std::max (expected, full.pushBlock (signal.data() + start, n));
            running = skipping.pushBlockAbove (signal.data() + start, n, running);
            ASSERT_EQ (running, expected) << "block " << block << ", at " << start;
        }
        // Both keep the same history: what follows reads the same.
        EXPECT_EQ (full.push (0.3f), skipping.push (0.3f)) << "block " << block;
    }
}
