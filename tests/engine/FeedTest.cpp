/*
 * Rides known signals through the engine and checks what its RideFeed reports: point length, ring
 * order, peak levels, gain, the learned level and the freeze under bypass. EngineRig drives a bare
 * engine with a signal computed from the sample index, while PluginRig plays a tone through the
 * whole processor. Both keep a running position, so consecutive calls in one test continue the
 * same signal. Results are read back as the write position, as a copy of the ring with the oldest
 * point first, or through everyPoint. EngineRig prepares its engine in the constructor; tests with
 * a PluginRig must call prepareToPlay before playing audio.
 */
#include "engine/Engine.h"
#include "plugin/PluginProcessor.h"
#include "ProcessorHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;
// Marks a point or learned value that has no level. The tests compare against it exactly, so the
// feed has to store this very value and not merely something very low.
constexpr float nothing = tolvo::RideFeed::noLevel;
constexpr int ringLength = tolvo::RideFeed::length;

/** Rides a generated signal through an engine in blocks, stereo unless told otherwise.
    The signal is a function of the channel and the sample's index since prepare. */
struct EngineRig
{
    std::unique_ptr<tolvo::Engine> engine = std::make_unique<tolvo::Engine>();
    int channels = 2;
    // Index of the next sample to generate. It carries over from one ride call to the next and is
    // not reset when a test prepares the engine again.
    long long position = 0;

    // The range is the one engine parameter the tests vary; the rest stay fixed. numChannels must
    // be 1 or 2, because ride holds two channel arrays.
    EngineRig (double rate, float range, int numChannels = 2)
        : channels (numChannels)
    {
        engine->prepare (rate);
        engine->setParams ({ -20.0f, range, 1, -55.0f, 6.0f, false });
    }

    // Splits numSamples into blocks, the last one shorter if they don't divide evenly: 959 samples
    // in blocks of 100 become nine full blocks and one of 59. afterBlock runs once position has
    // advanced, so inside it the last sample processed is position - 1.
    void ride (long long numSamples, int blockSize, const std::function<float (int, long long)>& signal, const std::function<void()>& afterBlock = {})
    {
        // Both arrays are allocated even for mono, so that data[1].data() below is valid. The
        // signal is written again for each block because the engine gets mutable pointers to these
        // arrays.
        std::vector<float> data[2];
        for (auto& d : data)
            d.resize ((size_t) blockSize);

        while (numSamples > 0)
        {
            const int n = (int) std::min<long long> (blockSize, numSamples);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    data[c][(size_t) i] = signal (c, position + i);

            float* pointers[2] = { data[0].data(), data[1].data() };
            engine->process (pointers, channels, n, nullptr);

            position += n;
            numSamples -= n;
            if (afterBlock)
                afterBlock();
        }
    }
};

float silence (int, long long) { return 0.0f; }

/** Every point a reader from the very start gets, and how many it lost to the ring. */
struct EveryPoint
{
    std::vector<tolvo::RideFeed::Point> points;
    std::int64_t lost = 0;
};

// Reads with a new cursor each time, so repeated calls are independent and start from the first
// point ever written. After 410 points in a ring of 400 it returns the 400 that remain and a loss
// of 10.
EveryPoint everyPoint (const tolvo::RideFeed& feed)
{
    EveryPoint all;
    tolvo::RideFeed::Cursor fromStart;
    all.lost = feed.readSince (fromStart, [&all] (const tolvo::RideFeed::Point& p) { all.points.push_back (p); });
    return all;
}

// An empty feed holds no level for in, out, target and the learned value, but the gain is 0 dB,
// since doing nothing to the signal is a real gain. A failed ASSERT leaves just this helper; the
// calling test carries on.
void expectEmptyFeed (const tolvo::Engine& engine)
{
    EXPECT_EQ (engine.getFeed().writePosition(), 0);
    EXPECT_EQ (engine.getFeed().gainNow(), 0.0f);
    EXPECT_EQ (engine.getFeed().learnedLevel(), nothing);

    tolvo::RideFeed::Rings h;
    engine.getFeed().copy (h);
    for (size_t i = 0; i < (size_t) ringLength; ++i)
    {
        ASSERT_EQ (h.in[i], nothing) << "point " << i;
        ASSERT_EQ (h.out[i], nothing) << "point " << i;
        ASSERT_EQ (h.gain[i], 0.0f) << "point " << i;
        ASSERT_EQ (h.target[i], nothing) << "point " << i;
    }
}

struct PluginRig
{
    TolvoAudioProcessor p;
    juce::MidiBuffer midi;

    void set (const char* id, float value) { testing_support::setParam (p, id, value); }

    // Continues the sine across calls through position, so there is no phase jump between blocks.
    // The phase is worked out for 48000 Hz, so hz is right only if the test prepared the processor
    // at that rate.
    void processTone (int blocks, int blockSize, double hz, double amplitude)
    {
        for (int b = 0; b < blocks; ++b)
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (c, i, (float) (amplitude * std::sin (2.0 * pi * hz * (double) (position + i) / 48000.0)));

            p.processBlock (buffer, midi);
            position += blockSize;
        }
    }

    long long position = 0;
};
} // namespace

//==============================================================================
TEST (FeedTest, PrepareEmptiesTheFeed)
{
    EngineRig rig (48000.0, 6.0f);
    expectEmptyFeed (*rig.engine);

    // Fill some history, then prepare again.
    rig.ride (60 * 960, 512, [] (int, long long t)
              { return 0.3f * (float) std::sin (0.05 * (double) t); });
    // 60 * 960 samples at 48 kHz are exactly 60 points. This check and the next prove there is
    // something to clear; without them the second empty check could pass on a feed that was never
    // filled.
    ASSERT_EQ (rig.engine->getFeed().writePosition(), 60);
    ASSERT_NE (rig.engine->getFeed().learnedLevel(), nothing);

    rig.engine->prepare (44100.0);
    expectEmptyFeed (*rig.engine);

    // An engine that was never prepared must already have a readable, empty feed, with the point
    // length of 48 kHz.
    tolvo::Engine fresh;
    expectEmptyFeed (fresh);
    EXPECT_EQ (fresh.getFeed().pointLength(), 960);
}

TEST (FeedTest, PointIsTwentyMillisecondsAtLeast64Samples)
{
    struct Case
    {
        double rate;
        int pointLength;
    };

    // The length is 2% of the rate, with a floor of 64: 44100 * 0.02 = 882 and 3250 * 0.02 = 65,
    // while 3000 gives 60 and 1000 gives 20, both raised to 64.
    const Case cases[] = {
        { 44100.0, 882 },
        { 48000.0, 960 },
        { 96000.0, 1920 },
        { 192000.0, 3840 },
        { 22050.0, 441 },
        { 8000.0, 160 },
        { 3250.0, 65 },
        { 3000.0, 64 },
        { 1000.0, 64 },
    };

    for (const auto& tc : cases)
    {
        SCOPED_TRACE ("rate " + std::to_string (tc.rate));
        EngineRig rig (tc.rate, 6.0f);
        EXPECT_EQ (rig.engine->getFeed().pointLength(), tc.pointLength);

        // A point closes on exactly its last sample, across block boundaries.
        rig.ride (tc.pointLength - 1, 100, silence);
        EXPECT_EQ (rig.engine->getFeed().writePosition(), 0);
        rig.ride (1, 100, silence);
        EXPECT_EQ (rig.engine->getFeed().writePosition(), 1);
        // At the low rates several points close inside one block: for 64-sample points this is a
        // single block of 192 samples that must close three. Together with the first point that
        // makes four.
        rig.ride (3 * tc.pointLength, 512, silence);
        EXPECT_EQ (rig.engine->getFeed().writePosition(), 4);
    }
}

TEST (FeedTest, RingWrapsAfter400PointsAndCopiesOldestFirst)
{
    // Point j peaks at (j + 1) / 1024, so every point is recognisable.
    const int pointLength = 960;
    // Point 409, the last one used, peaks at 410 / 1024, still below full scale. Neighbouring
    // points differ by at least 0.02 dB there, far more than the 1.0e-4 tolerance, so a shift by
    // one slot would be noticed.
    auto amplitude = [] (long long point)
    { return (float) (point + 1) / 1024.0f; };
    auto levelOf = [&] (long long point)
    { return 20.0f * std::log10 (amplitude (point)); };
    // The sign flips with each sample while the size stays constant within a point, so the peak is
    // exact wherever the block boundaries fall.
    auto signal = [&] (int, long long t)
    { return (t % 2 == 0 ? 1.0f : -1.0f) * amplitude (t / pointLength); };

    EngineRig rig (48000.0, 0.0f);
    rig.ride ((long long) ringLength * pointLength, 512, signal);

    // The write position has wrapped from 399 to 0, which is also its value in an empty feed. The
    // number of points read below tells the two apart.
    EXPECT_EQ (rig.engine->getFeed().writePosition(), 0);
    const auto all = everyPoint (rig.engine->getFeed());
    ASSERT_EQ (all.lost, 0);
    ASSERT_EQ (all.points.size(), (size_t) ringLength);
    for (size_t j = 0; j < (size_t) ringLength; ++j)
        ASSERT_NEAR (all.points[j].in, levelOf ((long long) j), 1.0e-4) << "point " << j;

    tolvo::RideFeed::Rings h;
    rig.engine->getFeed().copy (h);
    for (size_t i = 0; i < (size_t) ringLength; ++i)
        ASSERT_NEAR (h.in[i], levelOf ((long long) i), 1.0e-4) << "point " << i;

    // Ten more points: slot 10 holds the oldest and is copied first.
    rig.ride (10LL * pointLength, 512, signal);
    ASSERT_EQ (rig.engine->getFeed().writePosition(), 10);

    // A reader from the very start has lost the ten the ring wrote over.
    rig.engine->getFeed().copy (h);
    const auto lapped = everyPoint (rig.engine->getFeed());
    ASSERT_EQ (lapped.lost, 10);
    ASSERT_EQ (lapped.points.size(), (size_t) ringLength);
    for (size_t i = 0; i < (size_t) ringLength; ++i)
    {
        // Entry 0 is now point 10, with a peak of 11 / 1024 or about -39.4 dB, and entry 399 is
        // point 409 at about -7.95 dB.
        ASSERT_NEAR (h.in[i], levelOf ((long long) i + 10), 1.0e-4) << "point " << i;
        // The ring copy and the cursor reader are two ways to the same points, so they must agree
        // exactly and not just within a tolerance.
        ASSERT_EQ (h.in[i], lapped.points[i].in) << "point " << i;
        ASSERT_EQ (h.out[i], h.in[i]) << "point " << i;
        ASSERT_EQ (h.gain[i], 0.0f) << "point " << i;
    }
}

TEST (FeedTest, PointLevelsArePeakDecibels)
{
    struct Case
    {
        const char* name;
        int channels;
        int channel; // that carries the lone sample
        long long position; // of the lone sample; -1 for none
        float value;
        float expected[3]; // in, points 0 to 2
    };

    // A point covers 960 samples, so position 959 belongs to point 0, 960 to point 1 and 2000 to
    // point 2. The peak is taken over both channels: a lone sample on the right is enough. 0.9e-6
    // would be about -121 dB and reads as no level, while 2.0e-6 still gives 20 * log10 (2.0e-6) =
    // -113.98 dB.
    const Case cases[] = {
        { "silence", 2, 0, -1, 0.0f, { nothing, nothing, nothing } },
        { "full scale first sample", 2, 0, 0, 1.0f, { 0.0f, nothing, nothing } },
        { "full scale last sample of a point", 2, 1, 959, -1.0f, { 0.0f, nothing, nothing } },
        { "full scale first sample of the next point", 2, 0, 960, 1.0f, { nothing, 0.0f, nothing } },
        { "half scale", 2, 1, 2000, 0.5f, { nothing, nothing, -6.0206f } },
        { "mono full scale", 1, 0, 1500, -1.0f, { nothing, 0.0f, nothing } },
        { "below a millionth", 2, 0, 100, 0.9e-6f, { nothing, nothing, nothing } },
        { "two millionths", 2, 0, 100, 2.0e-6f, { -113.9794f, nothing, nothing } },
    };

    for (const float range : { 0.0f, 6.0f })
    {
        for (const auto& tc : cases)
        {
            SCOPED_TRACE (std::string (tc.name) + ", range " + std::to_string (range));
            EngineRig rig (48000.0, range, tc.channels);
            rig.ride (3 * 960, 512, [&] (int c, long long t)
                      { return c == tc.channel && t == tc.position ? tc.value : 0.0f; });

            ASSERT_EQ (rig.engine->getFeed().writePosition(), 3);
            const auto points = everyPoint (rig.engine->getFeed()).points;
            ASSERT_EQ (points.size(), 3u);
            for (size_t j = 0; j < 3; ++j)
            {
                EXPECT_NEAR (points[j].in, tc.expected[j], 1.0e-4) << "point " << j;

                if (range == 0.0f)
                {
                    EXPECT_EQ (points[j].out, points[j].in) << "point " << j;
                    EXPECT_EQ (points[j].gain, 0.0f) << "point " << j;
                }
                else if (tc.expected[j] == nothing)
                {
                    // With a range the gain may move, so out is checked only where the input had
                    // no level: gain must not make a level out of silence.
                    EXPECT_EQ (points[j].out, nothing) << "point " << j;
                }
            }
        }
    }
}

TEST (FeedTest, NoRangeMeansNoGainAndOutEqualsIn)
{
    PluginRig rig;
    rig.set ("range", 0.0f);
    rig.set ("levelMode", 1.0f);
    rig.set ("target", -40.0f);
    rig.p.prepareToPlay (48000.0, 512);

    // A loud tone far from the target: with any range the ride would move.
    rig.processTone (200, 512, 330.0, 0.7);

    tolvo::RideFeed::Rings h;
    rig.p.rideFeed().copy (h);
    // 102400 samples hold 106 whole points, and the 640 samples left over are not published yet.
    // The first 294 entries of the copy were therefore never written; they pass the loop below
    // because in and out both hold no level there.
    EXPECT_EQ (ProcessorProbe::engine (rig.p).getFeed().writePosition(), 200 * 512 / 960);
    EXPECT_EQ (ProcessorProbe::engine (rig.p).getFeed().gainNow(), 0.0f);

    for (size_t i = 0; i < (size_t) ringLength; ++i)
    {
        ASSERT_EQ (h.gain[i], 0.0f) << "point " << i;
        ASSERT_EQ (h.out[i], h.in[i]) << "point " << i;
    }

    // The newest point shows the tone's peak.
    EXPECT_NEAR (h.in[(size_t) ringLength - 1], 20.0f * std::log10 (0.7f), 0.01f);
}

TEST (FeedTest, LearnedLevelAppearsWithTheBlockOfTheFirstQualifyingSample)
{
    const double rate = 48000.0;
    const long long voiceStart = 48000; // one second of silence first
    auto signal = [&] (int, long long t)
    {
        return t < voiceStart ? 0.0f : 0.1f * (float) std::sin (2.0 * pi * 1000.0 * (double) (t - voiceStart) / rate);
    };

    // Where learning must start: the first steady, voiced sample above the floor
    // (medium speed), found with the voice detector's own envelopes.
    long long expectedFirst = -1;
    float expectedLevel = nothing;
    {
        const auto r = (float) rate;
        // A one-pole high-pass at 100 Hz, as 628.31854 is 2 * pi * 100; at 48 kHz the coefficient
        // is about 0.987. The two envelopes after it have time constants of 120 ms and 12 ms.
        const float hp = std::exp (-628.31854f / r);
        const float levelCoeff = 1.0f - std::exp (-1.0f / (0.12f * r));
        const float fastCoeff = 1.0f - std::exp (-1.0f / (0.012f * r));
        float prevIn = 0.0f, prevOut = 0.0f, levelPower = 0.0f, fastPower = 0.0f;

        for (long long t = 0; t < voiceStart + 48000 && expectedFirst < 0; ++t)
        {
            const float m = signal (0, t);
            const float h = hp * (prevOut + m - prevIn);
            prevIn = m;
            prevOut = h;
            levelPower += levelCoeff * (h * h - levelPower);
            fastPower += fastCoeff * (h * h - fastPower);
            // The small constant keeps the logarithm finite, so pure silence reads -120 dB.
            const float level = 10.0f * std::log10 (levelPower + 1.0e-12f);
            const float fast = 10.0f * std::log10 (fastPower + 1.0e-12f);

            // Both envelopes must be above the floor and close to each other. When the tone
            // starts, the fast one rises about ten times quicker, so the last condition is met
            // last, once the slow level is within 3 dB: roughly 80 ms into the tone.
            if (level > -55.0f && fast > -55.0f && fast > level - 6.0f && level > fast - 3.0f)
            {
                expectedFirst = t;
                expectedLevel = level;
            }
        }
    }

    // Also fails when no sample qualified, because expectedFirst is then still -1.
    ASSERT_GE (expectedFirst, voiceStart);

    // Sample by sample, the published value shows exactly when learning starts: at
    // that sample (give or take one for float rounding), with that sample's level.
    long long firstLearned = -1;
    float firstLearnedValue = nothing;
    {
        EngineRig rig (rate, 6.0f);
        rig.ride (voiceStart + 48000, 1, signal, [&]
                  {
                      if (firstLearned < 0 && rig.engine->getFeed().learnedLevel() != nothing)
                      {
                          firstLearned = rig.position - 1;
                          firstLearnedValue = rig.engine->getFeed().learnedLevel();
                      } });
    }

    ASSERT_NEAR ((double) firstLearned, (double) expectedFirst, 1.0);
    EXPECT_NEAR (firstLearnedValue, expectedLevel, 0.01f);

    for (const int blockSize : { 64, 512, 1000 })
    {
        SCOPED_TRACE ("blocks of " + std::to_string (blockSize));
        EngineRig rig (rate, 6.0f);
        float firstValue = nothing;

        rig.ride (voiceStart + 48000, blockSize, signal, [&]
                  {
                      const float published = rig.engine->getFeed().learnedLevel();
                      // A block ending at position has processed samples up to position - 1. If
                      // learning started at sample 51980, the block of 512 ending at 51712 must
                      // still show nothing and the one ending at 52224 must show a level.
                      if (rig.position <= firstLearned)
                      {
                          ASSERT_EQ (published, nothing) << "block ending at " << rig.position;
                      }
                      else
                      {
                          ASSERT_NE (published, nothing) << "block ending at " << rig.position;
                          if (firstValue == nothing)
                              firstValue = published;
                      } });

        // The first learned value is the voice level of the qualifying samples: above
        // the floor, not above the steady level of the tone (-23 dB for 0.1 peak).
        EXPECT_GT (firstValue, -55.0f);
        EXPECT_LT (firstValue, -22.5f);

        // Silence afterwards keeps what was learned: the decay adds little, and once
        // the level is under the floor nothing changes at all.
        const float learned = rig.engine->getFeed().learnedLevel();
        // With a 120 ms time constant the level falls by about 36 dB per second, so it gets from
        // -23 dB to the -55 dB floor in roughly 0.9 s, well within these two seconds. That is why
        // the third second can be compared exactly.
        rig.ride (96000, blockSize, silence);
        const float afterDecay = rig.engine->getFeed().learnedLevel();
        EXPECT_NEAR (afterDecay, learned, 0.5f);
        rig.ride (48000, blockSize, silence);
        EXPECT_EQ (rig.engine->getFeed().learnedLevel(), afterDecay);
    }
}

TEST (FeedTest, FullBypassFreezesTheFeed)
{
    PluginRig rig;
    // Set before prepareToPlay so that the processor starts fully bypassed. Switched on later, it
    // would first fade, and the ride would run during that fade.
    rig.set ("bypass", 1.0f);
    rig.p.prepareToPlay (48000.0, 512);

    rig.processTone (200, 512, 440.0, 0.5);

    EXPECT_EQ (rig.p.updates(), 0u);
    expectEmptyFeed (ProcessorProbe::engine (rig.p));

    // Switching bypass off resumes the ride with the next block.
    rig.set ("bypass", 0.0f);
    for (unsigned block = 1; block <= 4; ++block)
    {
        rig.processTone (1, 512, 440.0, 0.5);
        EXPECT_EQ (rig.p.updates(), block);
    }

    // Four blocks are 2048 samples, or two whole points of 960. The samples played under bypass
    // did not count towards a point.
    EXPECT_EQ (ProcessorProbe::engine (rig.p).getFeed().writePosition(), 2);

    // Bypass on again: after the 8 ms fade the picture stops where it was.
    rig.set ("bypass", 1.0f);
    // The fade takes 384 samples and ends inside the first of these blocks. The hundred blocks
    // that follow would add more than 50 points if the ride were still running.
    rig.processTone (2, 512, 440.0, 0.5);
    const auto count = rig.p.updates();
    const auto write = ProcessorProbe::engine (rig.p).getFeed().writePosition();
    rig.processTone (100, 512, 440.0, 0.5);
    EXPECT_EQ (rig.p.updates(), count);
    EXPECT_EQ (ProcessorProbe::engine (rig.p).getFeed().writePosition(), write);
}
