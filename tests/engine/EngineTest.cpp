#include "engine/Engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr float pi = 3.14159265f;

// A sine whose mean square is `db`. The detector's 100 Hz high-pass takes about
// 0.1 dB off a 1 kHz tone, so the ride measures it at db - 0.1.
struct Tone
{
    explicit Tone (float db, float freq = 1000.0f) : amplitude (std::sqrt (2.0f) * std::pow (10.0f, db / 20.0f)), step (2.0f * pi * freq / (float) rate) {}

    float next() { return amplitude * std::sin (step * (float) (n++ % 48000)); }

    float amplitude;
    float step;
    long n = 0;
};

struct Params
{
    float target = -20.0f, range = 6.0f;
    int speed = 1;
    float floor = -55.0f, over = 6.0f;
    bool autoLevel = false;
};

// Rides a mono signal in blocks of 480 samples.
class Ride
{
public:
    Ride() { engine.prepare (rate); }

    template <typename Source>
    void run (double seconds, Source&& source, const float* const* sidechain = nullptr)
    {
        auto remaining = (long) std::lround (seconds * rate);
        while (remaining > 0)
        {
            const int n = (int) std::min<long> (remaining, (long) block.size());
            for (int i = 0; i < n; ++i)
                block[(size_t) i] = source();

            engine.setParams ({ params.target, params.range, params.speed, params.floor, params.over, params.autoLevel });
            float* channels[] = { block.data() };
            engine.process (channels, 1, n, sidechain);
            remaining -= n;
        }
    }

    // Runs sample by sample and reports the gain after each one.
    template <typename Source, typename Observe>
    void observe (double seconds, Source&& source, Observe&& onGain)
    {
        const auto count = std::lround (seconds * rate);
        for (long i = 0; i < count; ++i)
        {
            float x = source();
            float* channels[] = { &x };
            engine.setParams ({ params.target, params.range, params.speed, params.floor, params.over, params.autoLevel });
            engine.process (channels, 1, 1, nullptr);
            onGain (engine.getGain());
        }
    }

    float latestTarget() const
    {
        tolvo::RideFeed::Rings h;
        engine.getFeed().copy (h);
        return h.target.back();
    }

    tolvo::Engine engine;
    Params params;
    std::vector<float> block = std::vector<float> (480);
};

float oneMinusInvE() { return 1.0f - std::exp (-1.0f); }
} // namespace

TEST (EngineRide, RangeZeroLeavesTheSignalBitIdentical)
{
    for (const bool autoLevel : { false, true })
    {
        tolvo::Engine engine;
        engine.prepare (rate);
        engine.setParams ({ -40.0f, 0.0f, 2, -80.0f, 6.0f, autoLevel });

        std::mt19937 rng (7);
        std::normal_distribution<float> noise (0.0f, 0.2f);
        std::vector<float> left (48000), right (48000);
        for (size_t i = 0; i < left.size(); ++i)
        {
            left[i] = noise (rng) * (i % 20000 < 10000 ? 1.0f : 0.01f);
            right[i] = noise (rng);
        }

        auto outL = left, outR = right;
        float* channels[] = { outL.data(), outR.data() };
        engine.process (channels, 2, (int) outL.size(), nullptr);

        EXPECT_EQ (outL, left);
        EXPECT_EQ (outR, right);
        EXPECT_EQ (engine.getGain(), 0.0f);
    }
}

// A steady voice 10 dB under the target asks for +10 dB; the range allows 6.
// The gain climbs as a one-pole with the speed's up time constant.
TEST (EngineRide, QuietToneRisesToRangeWithUpTimeConstant)
{
    for (int speed = 0; speed < 3; ++speed)
    {
        SCOPED_TRACE (speed);
        Ride ride;
        ride.params = { -20.0f, 6.0f, speed, -55.0f, 6.0f, false };
        Tone tone (-30.0f);

        const double upTau = tolvo::Engine::upTau[(size_t) speed];
        ride.run (upTau, [&] { return tone.next(); });
        EXPECT_NEAR (ride.engine.getGain(), 6.0f * oneMinusInvE(), 0.05f);

        // A single-precision one-pole stops short once coeff * distance is under
        // half an ulp of 6: at Slow and 48 kHz that is 0.014 dB below the limit.
        ride.run (9.0 * upTau, [&] { return tone.next(); });
        EXPECT_NEAR (ride.engine.getGain(), 6.0f, 0.02f);

        const float reached = ride.engine.getGain();
        ride.run (5.0, [&] { return tone.next(); });
        EXPECT_GE (ride.engine.getGain(), reached);
        EXPECT_LE (ride.engine.getGain(), 6.0f);
    }
}

// Fast speed, steady voice at -20 dB, gain settled at 0: lowering the target to
// -30 dB pulls the gain towards -10 dB with the 80 ms down time constant. The
// slow trim that lands the voice on its level takes up a little of the step
// (about 0.3 dB in those 80 ms, at its 1.5 s) and gives it back over the next seconds.
TEST (EngineRide, LoweringTheTargetFallsWithDownTimeConstant)
{
    Ride ride;
    ride.params = { -20.0f, 12.0f, 2, -55.0f, 6.0f, false };
    Tone tone (-20.0f);
    ride.run (5.0, [&] { return tone.next(); });

    const float settled = ride.engine.getGain();
    ASSERT_NEAR (settled, 0.0f, 0.1f);

    ride.params.target = -30.0f;
    ride.run (0.080, [&] { return tone.next(); });
    const float wanted = settled - 10.0f;
    EXPECT_NEAR (ride.engine.getGain(), settled + (wanted - settled) * oneMinusInvE(), 0.3f);

    ride.run (2.0, [&] { return tone.next(); });
    EXPECT_NEAR (ride.engine.getGain(), wanted, 0.3f);
    ride.run (15.0, [&] { return tone.next(); });
    EXPECT_NEAR (ride.engine.getGain(), wanted, 0.02f);
}

TEST (EngineRide, NothingMovesBelowTheFloor)
{
    // A fresh ride fed only room noise under the floor: the gain never leaves 0,
    // so the noise comes out exactly as it went in.
    {
        Ride ride;
        ride.params = { -6.0f, 12.0f, 2, -55.0f, 6.0f, false };
        Tone noise (-62.0f, 3000.0f);
        ride.run (20.0, [&] { return noise.next(); });
        EXPECT_EQ (ride.engine.getGain(), 0.0f);
    }

    // A gain already ridden up holds where it was through a long quiet stretch.
    {
        Ride ride;
        ride.params = { -20.0f, 6.0f, 1, -55.0f, 6.0f, false };
        Tone voice (-30.0f);
        ride.run (10.0, [&] { return voice.next(); });
        const float ridden = ride.engine.getGain();
        ASSERT_NEAR (ridden, 6.0f, 0.01f);

        Tone quiet (-70.0f);
        float lowest = ridden, highest = ridden;
        ride.observe (30.0, [&] { return quiet.next(); }, [&] (float g) {
            lowest = std::min (lowest, g);
            highest = std::max (highest, g);
        });
        EXPECT_NEAR (lowest, ridden, 1.0e-3f);
        EXPECT_NEAR (highest, ridden, 1.0e-3f);
    }
}

// When the voice falls away the fast level drops more than 6 dB under the voice
// level for a while: the gain must not chase the decay upwards.
TEST (EngineRide, NoRiseWhileTheVoiceDecays)
{
    Ride ride;
    ride.params = { -20.0f, 12.0f, 2, -55.0f, 6.0f, false };
    Tone voice (-20.0f);
    ride.run (3.0, [&] { return voice.next(); });
    const float before = ride.engine.getGain();

    // -45 dB stays above the floor, so only the gap rule can hold the gain.
    // The fast level (12 ms) is 6 dB under the voice level (Fast: 50 ms) from
    // about 25 ms after the drop until about 230 ms; in between nothing may rise.
    Tone tail (-45.0f);
    float atGapStart = 0.0f, highestInGap = -100.0f;
    long sample = 0;
    ride.observe (0.2, [&] { return tail.next(); }, [&] (float g) {
        const double t = (double) sample++ / rate;
        if (t < 0.03)
            atGapStart = g;
        else
            highestInGap = std::max (highestInGap, g);
    });
    EXPECT_LE (highestInGap, atGapStart);
    EXPECT_LT (atGapStart, before + 0.2f);

    // Once the level has settled at the new, quieter voice it is ridden up again.
    ride.run (3.0, [&] { return tail.next(); });
    EXPECT_NEAR (ride.engine.getGain(), 12.0f, 0.05f);
}

// A sudden loud word pulls the gain down with the 20 ms onset coefficient,
// faster than the down time constant of any speed.
TEST (EngineRide, OnsetFallsWithTwentyMillisecondCoefficient)
{
    for (int speed = 0; speed < 3; ++speed)
    {
        SCOPED_TRACE (speed);
        Ride ride;
        ride.params = { -30.1f, 12.0f, speed, -55.0f, 6.0f, false };
        Tone quiet (-30.0f);
        ride.run (5.0, [&] { return quiet.next(); });
        ASSERT_NEAR (ride.engine.getGain(), 0.0f, 0.1f);

        Tone loud (-10.0f);
        ride.run (0.020, [&] { return loud.next(); });

        // The range limit (-12 dB) is wanted within the first ~5 ms; a one-pole
        // of 20 ms can't be more than 63 % of the way there after 20 ms...
        const float g = ride.engine.getGain();
        EXPECT_GT (g, -12.0f * oneMinusInvE() - 0.01f);
        // ...and it is well beyond what even the Fast 80 ms down time would give.
        const float byDownTau = -12.0f * (1.0f - std::exp (-0.020f / tolvo::Engine::downTau[(size_t) speed]));
        EXPECT_LT (g, 2.0f * byDownTau);
        EXPECT_LT (g, -5.0f);
    }
}

TEST (EngineRide, AutoLearnsASteadyVoiceAndKeepsTheGainNearZero)
{
    Ride ride;
    ride.params = { -20.0f, 6.0f, 1, -55.0f, 6.0f, true };
    EXPECT_EQ (ride.engine.getFeed().learnedLevel(), -120.0f);

    Tone silence (-200.0f);
    ride.run (1.0, [&] { return silence.next(); });
    EXPECT_EQ (ride.engine.getFeed().learnedLevel(), -120.0f);

    Tone voice (-30.0f);
    ride.run (30.0, [&] { return voice.next(); });

    EXPECT_NEAR (ride.engine.getLearned(), -30.0f, 0.3f);
    EXPECT_NEAR (ride.engine.getFeed().learnedLevel(), -30.0f, 0.3f);
    EXPECT_NEAR (ride.engine.getGain(), 0.0f, 0.1f);
}

// Music at -40 dB with "over" +6: the voice is steered to -34 dB in either mode.
// When the music stops the mode's own level comes back, gliding, without first
// following the music's decay down, and Auto comes back where it was.
TEST (EngineRide, OverMusicSteersAboveTheSidechain)
{
    for (const bool autoLevel : { false, true })
    {
        SCOPED_TRACE (autoLevel);
        Ride ride;
        ride.params = { -20.0f, 12.0f, 1, -55.0f, 6.0f, autoLevel };
        Tone voice (-25.0f);

        std::vector<float> music (480);
        Tone musicTone (-40.0f, 440.0f);
        const float* sidechain[] = { music.data(), music.data() };
        const auto play = [&] (double seconds, bool withMusic)
        {
            for (int b = 0; b < (int) std::lround (seconds * 100.0); ++b)
            {
                for (auto& s : music)
                    s = withMusic ? musicTone.next() : 0.0f;
                ride.run (0.01, [&] { return voice.next(); }, sidechain);
            }
        };

        play (10.0, false);
        const float before = ride.latestTarget();
        EXPECT_FALSE (ride.engine.getFeed().musicSteers());

        play (8.0, true);
        EXPECT_TRUE (ride.engine.getFeed().musicSteers());
        EXPECT_NEAR (ride.latestTarget(), -34.0f, 0.05f);

        // The music stops: the steered level goes back up without a dip.
        float lowest = 0.0f;
        for (int b = 0; b < 300; ++b)
        {
            play (0.01, false);
            lowest = std::min (lowest, ride.latestTarget());
        }
        EXPECT_FALSE (ride.engine.getFeed().musicSteers());
        EXPECT_GT (lowest, -34.0f - 3.0f);
        EXPECT_NEAR (ride.latestTarget(), before, 1.0f);

        if (autoLevel)
            EXPECT_NEAR (ride.engine.getLearned(), -25.1f, 0.2f);
        else
            EXPECT_EQ (ride.latestTarget(), -20.0f);
    }
}

TEST (EngineRide, MonoRidesExactlyLikeAnEqualStereoPair)
{
    tolvo::Engine mono, stereo;
    mono.prepare (rate);
    stereo.prepare (rate);

    std::mt19937 rng (3);
    std::normal_distribution<float> noise (0.0f, 1.0f);
    std::vector<float> m (512), l (512), r (512);

    for (int b = 0; b < 400; ++b)
    {
        const float level = (b / 40) % 2 == 0 ? 0.3f : 0.01f; // phrases and pauses
        for (size_t i = 0; i < m.size(); ++i)
            m[i] = l[i] = r[i] = level * noise (rng);

        for (auto* e : { &mono, &stereo })
            e->setParams ({ -24.0f, 9.0f, 2, -60.0f, 6.0f, b % 100 < 50 });

        float* mc[] = { m.data() };
        float* sc[] = { l.data(), r.data() };
        mono.process (mc, 1, 512, nullptr);
        stereo.process (sc, 2, 512, nullptr);

        ASSERT_EQ (m, l) << "block " << b;
        ASSERT_EQ (l, r) << "block " << b;
        ASSERT_EQ (mono.getGain(), stereo.getGain());
    }
}
