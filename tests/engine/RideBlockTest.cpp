// The block ride (passes, four samples at a time) must compute what the plain
// per-sample ride computes.
#include "engine/Engine.h"
#include "engine/RideMath.h"
#include "VoiceSignal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

// Random inputs are held to a double-precision library result by their worst error, then a few
// exact points are pinned by hand.
TEST (RideMath, WithinAFewUlpsOfTheCLibrary)
{
    std::mt19937 rng (1);
    // Powers run from 1e-13, below the 1e-12 floor added to the expected value, up to 10, so both
    // the floor and levels above 0 dB are exercised.
    std::uniform_real_distribution<float> exponent (-13.0f, 1.0f);
    float worstDb = 0.0f;
    for (int i = 0; i < 200000; ++i)
    {
        const float power = std::pow (10.0f, exponent (rng));
        const float expected = (float) (10.0 * std::log10 ((double) power + 1.0e-12));
        const float got = tolvo::ridemath::powerToDb (power);
        worstDb = std::max (worstDb, std::abs (got - expected));
    }
    // Four ulps of the largest magnitude here (130 dB) is 3e-5 dB.
    EXPECT_LT (worstDb, 3.1e-5f);
    // The added 1e-12 keeps the logarithm finite for silence: 10 * log10 (1e-12) is -120 dB.
    EXPECT_NEAR (tolvo::ridemath::powerToDb (0.0f), -120.0f, 1.0e-5f);
    EXPECT_NEAR (tolvo::ridemath::powerToDb (1.0f), 0.0f, 1.0e-6f);
    EXPECT_NEAR (tolvo::ridemath::powerToDb (0.5f), -3.0103f, 1.0e-5f);

    std::uniform_real_distribution<float> db (-24.0f, 24.0f);
    float worstRelative = 0.0f;
    for (int i = 0; i < 200000; ++i)
    {
        const float x = db (rng);
        const double expected = std::pow (10.0, (double) x / 20.0);
        // Gains here span about 0.06 to 15.8, so the error is taken relative to the expected gain;
        // one absolute bound would be too lax for the small ones.
        worstRelative = std::max (worstRelative, (float) std::abs (tolvo::ridemath::dbToGain (x) / expected - 1.0));
    }
    EXPECT_LT (worstRelative, 4.0f * 6.0e-8f);
    EXPECT_EQ (tolvo::ridemath::dbToGain (0.0f), 1.0f); // range 0 must stay bit-transparent
    EXPECT_NEAR (tolvo::ridemath::dbToGain (6.0f), 1.9952623f, 2.0e-7f);
}

// Equality is exact: a block form that is merely close to its scalar twin fails.
TEST (RideMath, BlockFormsEqualTheScalarForms)
{
    std::mt19937 rng (2);
    std::uniform_real_distribution<float> power (0.0f, 1.5f), db (-12.0f, 12.0f);
    // 1003 is 250 groups of four and three left over, so a block form's tail is checked as well as
    // its groups.
    std::vector<float> p (1003), g (1003), out (1003);
    for (size_t i = 0; i < p.size(); ++i)
    {
        // The factor steps from 1 down to 1e-12 and repeats, which puts very different magnitudes
        // next to each other within one group.
        p[i] = power (rng) * std::pow (10.0f, -(float) (i % 13));
        g[i] = db (rng);
    }

    // This powerToDb overwrites its buffer, so it gets a copy and p stays intact for the scalar
    // calls below.
    auto blockP = p;
    tolvo::ridemath::powerToDb (blockP.data(), (int) blockP.size());
    tolvo::ridemath::dbToGain (g.data(), out.data(), (int) g.size());
    for (size_t i = 0; i < p.size(); ++i)
    {
        ASSERT_EQ (blockP[i], tolvo::ridemath::powerToDb (p[i])) << i;
        ASSERT_EQ (out[i], tolvo::ridemath::dbToGain (g[i])) << i;
    }
}

namespace
{
// The table below fills these by position, so the field order must match its rows.
struct Settings
{
    float target, range;
    int speed;
    float floor, over;
    bool autoLevel;
};

// Settings change every two seconds so every branch of the gain computer runs.
Settings settingsAt (int second)
{
    const Settings table[] = {
        { -20.0f, 6.0f, 1, -55.0f, 6.0f, true },
        { -14.0f, 12.0f, 2, -45.0f, 3.0f, false },
        { -30.0f, 3.0f, 0, -60.0f, 0.0f, true },
        { -24.0f, 9.5f, 2, -70.0f, 12.0f, false },
        { -18.0f, 0.0f, 1, -50.0f, 6.0f, true },
    };
    // Each row holds for two seconds and the five repeat every ten: second 3 gives row 1, second
    // 10 gives row 0 again.
    return table[(size_t) (second / 2) % std::size (table)];
}
} // namespace

// Two engines get the same audio, settings and music block by block, one through process and the
// other through processReference, and then their gains, feeds and samples are compared.
TEST (RideBlock, PassesRideLikeThePlainPerSampleRide)
{
    constexpr double rate = 44100.0;
    const auto signal = tolvo_bench::VoiceSignal::make (rate, 20.0, 99);
    const int total = (int) signal.left.size();

    // The sizes include blocks shorter than four samples, ones that leave a remainder, and both
    // neighbours of 256.
    for (const int block : { 1, 3, 64, 255, 257, 512, 1000, 4096 })
    {
        // With music on, seconds 0 to 3 of every seven carry it and the rest pass null. Against
        // the ten-second settings cycle, music therefore starts and stops under different
        // settings.
        for (const bool withMusic : { false, true })
        {
            for (const int channels : { 1, 2 })
            {
                SCOPED_TRACE (testing::Message() << "block " << block << (withMusic ? " with music" : "") << ", " << channels << " channel(s)");

                tolvo::Engine blockRide, reference;
                blockRide.prepare (rate);
                reference.prepare (rate);

                // The rides write in place, so each engine needs its own copy of the input.
                auto l1 = signal.left, r1 = signal.right;
                auto l2 = signal.left, r2 = signal.right;
                float worstGainDb = 0.0f;

                for (int start = 0; start < total; start += block)
                {
                    const int n = std::min (block, total - start);
                    // Settings are picked at a block's start and last to its end: at 4096 samples,
                    // the block starting at 1.95 s keeps row 0 past the two-second mark, for both
                    // engines alike.
                    const auto s = settingsAt ((int) (start / rate));
                    for (auto* e : { &blockRide, &reference })
                        e->setParams ({ s.target, s.range, s.speed, s.floor, s.over, s.autoLevel });

                    // Music only in some stretches, as when a song stops and starts.
                    const bool music = withMusic && (start / (int) rate) % 7 < 4;
                    const float* sc[] = { signal.musicLeft.data() + start, signal.musicRight.data() + start };

                    float* a[] = { l1.data() + start, r1.data() + start };
                    float* b[] = { l2.data() + start, r2.data() + start };
                    blockRide.process (a, channels, n, music ? sc : nullptr);
                    reference.processReference (b, channels, n, music ? sc : nullptr);

                    // Checked after every block, because a difference that later died away would
                    // not show in the final gain.
                    worstGainDb = std::max (worstGainDb, std::abs (blockRide.getGain() - reference.getGain()));
                }

                EXPECT_LE (worstGainDb, 1.0e-5f);
                EXPECT_EQ (blockRide.getFeed().learnedLevel(), reference.getFeed().learnedLevel());

                tolvo::RideFeed::Rings h1, h2;
                blockRide.getFeed().copy (h1);
                reference.getFeed().copy (h2);
                EXPECT_EQ (h1.in, h2.in);
                EXPECT_EQ (h1.out, h2.out);
                EXPECT_EQ (h1.gain, h2.gain);
                EXPECT_EQ (h1.target, h2.target);

                // The ridden audio itself: equal to well within 1e-5 dB.
                float worstRatioDb = 0.0f;
                // Near-silent reference samples are left out, since their ratio would be
                // meaningless or a division by zero.
                for (size_t i = 0; i < l1.size(); ++i)
                    if (std::abs (l2[i]) > 1.0e-6f)
                        worstRatioDb = std::max (worstRatioDb, std::abs (20.0f * std::log10 (l1[i] / l2[i])));
                EXPECT_LE (worstRatioDb, 1.0e-5f);

                // Both rides do the same float operations in the same order, so
                // the ridden samples are the same bits, not merely close.
                EXPECT_EQ (std::memcmp (l1.data(), l2.data(), l1.size() * sizeof (float)), 0);
                // In one-channel runs the right buffers should still hold the input, so this also
                // catches one ride writing to a channel it was not given.
                EXPECT_EQ (std::memcmp (r1.data(), r2.data(), r1.size() * sizeof (float)), 0);
                const float g1 = blockRide.getFeed().gainNow(), g2 = reference.getFeed().gainNow();
                EXPECT_EQ (std::memcmp (&g1, &g2, sizeof (float)), 0);
            }
        }
    }
}
