/*
 * Checks the stage that wraps the ride: input and output gain, the bypass crossfade and the level
 * meters at both ends. StageRig runs the stage alone in the order it needs, processBeforeRide, the
 * ride, then processAfterRide, and leaves out the last two when the first reports that the ride is
 * skipped. PluginRig checks the same rules through the whole processor, where the update count
 * shows whether the ride ran. The meter tests feed a tap directly and read it with drain, which
 * returns what was gathered and resets it.
 */
#include "family/audio/IoStage.h"
#include "plugin/PluginProcessor.h"
#include "ProcessorHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

using testing_support::noise;

namespace
{
// Works in double so that the expected values are finer than the float results they are compared
// with: 6 dB gives 1.99526.
double dbToGain (double db) { return std::pow (10.0, db / 20.0); }

/** The stage on its own, with parameter values it owns. */
struct StageRig
{
    // The stage is given pointers to these values, so changing one between blocks acts like a
    // parameter change. They are declared before io and therefore outlive it.
    std::atomic<float> inGainDb { 0.0f }, outGainDb { 0.0f }, bypass { 0.0f };
    family::IoStage io;

    // The values are stored before prepare, so the stage starts settled on them. A test that wants
    // a ramp or a fade changes them after construction.
    explicit StageRig (double rate, float inDb = 0.0f, float outDb = 0.0f, bool bypassed = false)
    {
        inGainDb = inDb;
        outGainDb = outDb;
        bypass = bypassed ? 1.0f : 0.0f;
        io.setParameters (&inGainDb, &outGainDb, &bypass);
        io.prepare (rate);
    }

    /** One block. The stand-in ride silences the block, so after the crossfade
        each output sample shows how much dry signal was mixed in. Returns whether
        the ride was skipped. */
    bool run (juce::AudioBuffer<float>& block, bool silenceInRide = false)
    {
        // On true the stage has finished the block as bypassed, and processAfterRide must not be
        // called for it.
        if (io.processBeforeRide (block))
            return true;

        if (silenceInRide)
            block.clear();

        io.processAfterRide (block);
        return false;
    }
};

/** A processor with a stereo main bus. */
struct PluginRig
{
    TolvoAudioProcessor p;
    juce::MidiBuffer midi;

    void set (const char* id, float value) { testing_support::setParam (p, id, value); }

    void process (juce::AudioBuffer<float>& block) { p.processBlock (block, midi); }
};

// With a value of 1 the processed samples are the gain itself, so a ramp or a mix can be read
// straight from the output.
juce::AudioBuffer<float> constant (int channels, int samples, float value)
{
    juce::AudioBuffer<float> b (channels, samples);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), value, samples);
    return b;
}

// Compares without any tolerance. The caller gives the channel count, while the length comes from
// expected. A failed ASSERT ends this helper, not the test that called it.
void expectBitIdentical (const juce::AudioBuffer<float>& actual, const juce::AudioBuffer<float>& expected, int channels)
{
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            ASSERT_EQ (actual.getSample (c, i), expected.getSample (c, i)) << "channel " << c << ", sample " << i;
}
} // namespace

//==============================================================================
TEST (IoStageTest, UnityGainsLeaveSamplesBitIdentical)
{
    struct Case
    {
        int channels;
        int blockSize;
    };

    for (const auto& tc : { Case { 1, 1 }, Case { 1, 512 }, Case { 2, 64 }, Case { 2, 4096 } })
    {
        SCOPED_TRACE (std::to_string (tc.channels) + " channels, blocks of " + std::to_string (tc.blockSize));
        // A fixed seed gives the same noise on every run, so a failure can be repeated.
        std::mt19937 rng (7);
        StageRig rig (48000.0);

        for (int block = 0; block < 5; ++block)
        {
            const auto input = noise (tc.channels, tc.blockSize, rng, 1.5f);
            auto output = input;
            EXPECT_FALSE (rig.run (output));
            expectBitIdentical (output, input, tc.channels);
        }
    }
}

TEST (IoStageTest, GainsBackAtUnityAreBitIdenticalAgain)
{
    StageRig rig (48000.0, 6.0f, -3.0f);
    std::mt19937 rng (8);

    rig.inGainDb = 0.0f;
    rig.outGainDb = 0.0f;
    auto ramped = noise (2, 256, rng);
    // This block ramps from +6 dB and -3 dB back to unity, so it differs from its input and is not
    // checked.
    rig.run (ramped);

    for (int block = 0; block < 3; ++block)
    {
        const auto input = noise (2, 256, rng);
        auto output = input;
        rig.run (output);
        // Exact equality requires the ramps to land on a gain of exactly 1. A tiny remainder from
        // adding up the steps would change some samples.
        expectBitIdentical (output, input, 2);
    }
}

TEST (IoStageTest, ProcessorWithNoRangeIsBitTransparent)
{
    PluginRig rig;
    // Without a range the ride applies no gain, so what is left is the stage and the processor
    // around it, which must pass the samples through untouched.
    rig.set ("range", 0.0f);
    rig.p.prepareToPlay (48000.0, 512);

    std::mt19937 rng (9);
    for (int block = 0; block < 20; ++block)
    {
        const auto input = noise (2, 512, rng, 0.9f);
        auto output = input;
        rig.process (output);
        expectBitIdentical (output, input, 2);
    }
}

//==============================================================================
TEST (IoStageTest, GainChangeRampsLinearlyOverOneBlockThenSettles)
{
    struct Case
    {
        bool input; // the input gain moves, else the output gain
        float fromDb;
        float toDb;
        int blockSize;
    };

    const Case cases[] = {
        { true, 0.0f, 6.0f, 512 },
        { true, 6.0f, 0.0f, 256 },
        { false, 0.0f, 6.0f, 480 },
        { false, 0.0f, -12.0f, 64 },
    };

    for (const auto& tc : cases)
    {
        SCOPED_TRACE (std::string (tc.input ? "inGain " : "outGain ") + std::to_string (tc.fromDb) + " -> " + std::to_string (tc.toDb)
                      + " dB over " + std::to_string (tc.blockSize));

        // The gain under test starts settled at fromDb and the other one stays at 0 dB, so the
        // output shows a single ramp.
        StageRig rig (48000.0, tc.input ? tc.fromDb : 0.0f, tc.input ? 0.0f : tc.fromDb);
        (tc.input ? rig.inGainDb : rig.outGainDb) = tc.toDb;

        const double a = dbToGain (tc.fromDb);
        const double b = dbToGain (tc.toDb);
        const int n = tc.blockSize;

        auto ramp = constant (2, n, 1.0f);
        rig.run (ramp);

        for (int c = 0; c < 2; ++c)
        {
            // The ramp starts from the old gain itself; the first step shows on the second sample.
            EXPECT_FLOAT_EQ (ramp.getSample (c, 0), (float) a);

            // The gain moves by the same step every sample (float rounding aside).
            for (int i = 0; i < n; ++i)
                ASSERT_NEAR (ramp.getSample (c, i), a + (b - a) * i / n, 1.0e-4) << "sample " << i;

            // Checks the step between neighbours more tightly than the position above. From 0 to 6
            // dB over 512 samples the step is 0.99526 / 512 = 0.00194, sample 256 is at 1.49763
            // and the last at 1.99332.
            for (int i = 1; i < n; ++i)
                ASSERT_NEAR (ramp.getSample (c, i) - ramp.getSample (c, i - 1), (b - a) / n, 1.0e-6) << "sample " << i;

            // The last sample stops one step short of the new gain.
            if (b > a)
            {
                EXPECT_LT (ramp.getSample (c, n - 1), (float) b);
            }
            else
            {
                EXPECT_GT (ramp.getSample (c, n - 1), (float) b);
            }

            EXPECT_NEAR (ramp.getSample (c, n / 2), (a + b) / 2.0, 1.0e-4);
        }

        auto settled = constant (2, n, 1.0f);
        // The next block must hold the new gain from its first sample, which rules out both a jump
        // back and a second ramp.
        rig.run (settled);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                ASSERT_NEAR (settled.getSample (c, i), b, 1.0e-6) << "sample " << i;
    }
}

TEST (IoStageTest, SixDecibelsInputGainEndsJustUnderTwo)
{
    StageRig rig (44100.0);
    rig.inGainDb = 6.0f;

    auto block = constant (1, 512, 1.0f);
    rig.run (block);

    EXPECT_EQ (block.getSample (0, 0), 1.0f);
    // The last sample is 1.99526 - 0.00194 = 1.9933, one step below the target, which lies between
    // the two bounds.
    EXPECT_LT (block.getSample (0, 511), 1.9953f);
    EXPECT_GT (block.getSample (0, 511), 1.99f);

    auto next = constant (1, 512, 1.0f);
    rig.run (next);
    for (int i = 0; i < 512; ++i)
        ASSERT_NEAR (next.getSample (0, i), 1.99526, 1.0e-5) << "sample " << i;
}

//==============================================================================
TEST (IoStageTest, BypassCrossfadesInEightMillisecondsEachWay)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE ("rate " + std::to_string (rate));

        StageRig rig (rate);
        const int blockSize = 128;
        const double step = 1.0 / (0.008 * rate);
        // Rounded up because the fade need not be a whole number of samples: at 44100 Hz it is
        // 352.8, so the mix is full from sample 353 on at the latest. At 48000 Hz it is exactly
        // 384.
        const int fadeLength = (int) std::ceil (0.008 * rate);
        const int totalBlocks = fadeLength / blockSize + 4;

        // On: the ride silences the block, so each output sample is the mix itself.
        rig.bypass = 1.0f;
        for (int block = 0; block < totalBlocks; ++block)
        {
            const int start = block * blockSize;
            auto buffer = constant (2, blockSize, 1.0f);
            const bool skipped = rig.run (buffer, true);

            // A block that starts exactly at the end of the fade, as at sample 384 for 48000 Hz,
            // meets neither this condition nor the next. Float rounding of the mix may decide
            // there, so both answers are accepted.
            if (start > fadeLength)
            {
                EXPECT_TRUE (skipped) << "block at " << start;
            }
            if (start + 1 < 0.008 * rate)
            {
                EXPECT_FALSE (skipped) << "block at " << start;
            }

            for (int c = 0; c < 2; ++c)
            {
                for (int i = 0; i < blockSize; ++i)
                {
                    const int t = start + i;
                    if (t >= fadeLength)
                    {
                        ASSERT_EQ (buffer.getSample (c, i), 1.0f) << "sample " << t;
                    }
                    else
                    {
                        // The mix moves before it is applied, hence t + 1: at 48000 Hz the first
                        // sample already contains 1 / 384 of the dry signal.
                        ASSERT_NEAR (buffer.getSample (c, i), std::min (1.0, (t + 1) * step), 1.0e-5) << "sample " << t;
                    }
                }
            }

            // The mix after the block is the one its last sample used: 128 / 384 = 0.333 after the
            // first block at 48000 Hz.
            EXPECT_NEAR (rig.io.getBypassMix(), std::min (1.0, (start + blockSize) * step), 1.0e-5);
        }

        // Has to be exactly 1, not merely close, or a bypassed block would still contain a trace
        // of the ride.
        EXPECT_EQ (rig.io.getBypassMix(), 1.0f);

        // Off: the ride runs again from the first block and fades back in.
        rig.bypass = 0.0f;
        for (int block = 0; block < totalBlocks; ++block)
        {
            const int start = block * blockSize;
            auto buffer = constant (2, blockSize, 1.0f);
            // The mix is still 1 when the first of these blocks begins, yet the ride must run,
            // because the fade towards it starts inside that block.
            EXPECT_FALSE (rig.run (buffer, true)) << "block at " << start;

            for (int c = 0; c < 2; ++c)
            {
                for (int i = 0; i < blockSize; ++i)
                {
                    const int t = start + i;
                    if (t >= fadeLength)
                    {
                        ASSERT_EQ (buffer.getSample (c, i), 0.0f) << "sample " << t;
                    }
                    else
                    {
                        ASSERT_NEAR (buffer.getSample (c, i), std::max (0.0, 1.0 - (t + 1) * step), 1.0e-5) << "sample " << t;
                    }
                }
            }
        }

        EXPECT_EQ (rig.io.getBypassMix(), 0.0f);
    }
}

TEST (IoStageTest, BypassedProcessorPlaysTheInputAndStopsTheRide)
{
    PluginRig rig;
    rig.set ("range", 0.0f);
    rig.set ("inGain", 6.0f);
    // Preparing after the input gain is set lets the test start at a settled +6 dB, so the formula
    // below needs no ramp.
    rig.p.prepareToPlay (48000.0, 128);

    // Processed = input x g (input gain, no ride); dry = input as it came in.
    const double g = rig.p.parameters.getRawParameterValue ("inGain")->load();
    // Uses the gain as the parameter stores it, so rounding on the way in does not count as an
    // error.
    const double gain = dbToGain (g);
    const double step = 1.0 / 384.0;
    std::mt19937 rng (11);

    rig.set ("bypass", 1.0f);
    for (int block = 0; block < 8; ++block)
    {
        const auto input = noise (2, 128, rng);
        auto output = input;
        const auto countBefore = rig.p.updates();
        rig.process (output);

        // 384 samples = 8 ms: the fourth block starts fully bypassed.
        EXPECT_EQ (rig.p.updates(), countBefore + (block < 3 ? 1u : 0u)) << "block " << block;

        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < 128; ++i)
            {
                const int t = block * 128 + i;
                const double x = input.getSample (c, i);
                // Sample 383 is the 384th of the fade, where the mix reaches 1. From there the
                // output must equal the input exactly.
                if (t >= 383)
                {
                    ASSERT_EQ (output.getSample (c, i), input.getSample (c, i)) << "sample " << t;
                }
                else
                {
                    const double mix = (t + 1) * step;
                    // The processed part and the dry part add up to x. Halfway, at t = 191, the
                    // mix is 0.5 and the output is x * (1.99526 * 0.5 + 0.5) = 1.49763 * x.
                    ASSERT_NEAR (output.getSample (c, i), x * (gain * (1.0 - mix) + mix), 1.0e-5) << "sample " << t;
                }
            }
        }
    }

    const auto frozenAt = rig.p.updates();
    EXPECT_EQ (frozenAt, 3u);

    rig.set ("bypass", 0.0f);
    for (int block = 0; block < 6; ++block)
    {
        const auto input = noise (2, 128, rng);
        auto output = input;
        rig.process (output);
        // The count goes up with the very first block after bypass is switched off, not only once
        // the fade has finished.
        EXPECT_EQ (rig.p.updates(), frozenAt + (unsigned) block + 1u);

        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < 128; ++i)
            {
                const int t = block * 128 + i;
                const double x = input.getSample (c, i);
                const double mix = std::max (0.0, 1.0 - (t + 1) * step);
                ASSERT_NEAR (output.getSample (c, i), x * (gain * (1.0 - mix) + mix), 1.0e-5) << "sample " << t;
            }
        }
    }
}

//==============================================================================
TEST (IoStageTest, ClipMarksOverFullScaleAndRunsPinnedAtFullScale)
{
    struct Case
    {
        const char* name;
        // Mono sample blocks, fed one after another to the same tap. clippedAfter must have an
        // entry for each block, since both are read with the same index.
        std::vector<std::vector<float>> blocks;
        std::vector<bool> clippedAfter; // one per block
    };

    // Two rules mark a clip: a single sample beyond 1.0 in either direction, or three in a row
    // whose size is at least 0.9995, whatever their signs. Two at 1.0 are therefore fine, and so
    // are four at 0.9994. Any lower sample starts the count again.
    const std::vector<Case> cases = {
        { "one sample over full scale", { { 0.0f, 1.0001f, 0.0f } }, { true } },
        { "one negative sample over full scale", { { -1.0001f } }, { true } },
        { "two at full scale", { { 0.0f, 1.0f, 1.0f, 0.0f } }, { false } },
        { "three at full scale", { { 1.0f, 1.0f, 1.0f } }, { true } },
        { "three at negative full scale", { { -1.0f, -1.0f, -1.0f } }, { true } },
        { "three alternating signs", { { 1.0f, -1.0f, 1.0f } }, { true } },
        { "three just under full scale split across blocks", { { 0.0f, 0.9996f, 0.9997f }, { 0.9998f, 0.0f } }, { false, true } },
        { "one then two across blocks", { { 0.9996f }, { 0.9997f, 0.9998f } }, { false, true } },
        { "three at the threshold", { { 0.9995f, 0.9995f, 0.9995f } }, { true } },
        { "three just under the threshold", { { 0.9994f, 0.9994f, 0.9994f, 0.9994f } }, { false } },
        { "run broken by a lower sample", { { 1.0f, 1.0f, 0.5f, 1.0f, 1.0f } }, { false } },
        { "run broken across blocks", { { 1.0f, 1.0f }, { 0.9f }, { 1.0f, 1.0f } }, { false, false, false } },
        { "quiet then over", { { 0.1f, 0.2f }, { 0.3f }, { 1.5f } }, { false, false, true } },
        { "an empty block leaves the run going", { { 1.0f, 1.0f }, {}, { 1.0f } }, { false, false, true } },
        { "a long quiet block breaks the run", { { 1.0f, 1.0f }, std::vector<float> (19, 0.5f), { 1.0f } }, { false, false, false } },
    };

    // Clip marks must not depend on the kind of peak being read, so the same table has to hold in
    // both modes.
    for (const bool truePeak : { false, true })
    {
        for (const auto& tc : cases)
        {
            SCOPED_TRACE (std::string (tc.name) + (truePeak ? " (true peak)" : " (sample peak)"));

            // A new stage per case keeps an unfinished run from leaking into the next one.
            family::IoStage io;
            io.truePeakOn = truePeak;

            for (size_t b = 0; b < tc.blocks.size(); ++b)
            {
                const auto& samples = tc.blocks[b];
                juce::AudioBuffer<float> buffer (1, (int) samples.size());
                for (size_t i = 0; i < samples.size(); ++i)
                    buffer.setSample (0, (int) i, samples[i]);

                io.feedMeter (io.inTap, buffer);
                // Draining after each block clears the mark but must not clear the run: with 1.0,
                // 1.0 in one block and 1.0 in the third, the mark has to appear although the tap
                // was drained twice in between.
                EXPECT_EQ (io.inTap.drain().clipped, tc.clippedAfter[b]) << "after block " << b;
            }
        }
    }
}

// Below full scale the peak is read in one vector pass; it must agree with the
// sample loop, which passes over NaN and counts the block's tail.
TEST (IoStageTest, PeakBelowFullScaleSkipsNaNAndCountsEverySample)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        std::vector<float> samples;
        float peak;
    };
    // The lengths of 10 and 9 are not multiples of four, which leaves a tail after the vector
    // part. A comparison with NaN is false, so depending on the order of operands a vector maximum
    // could keep the NaN or drop the real peak; both positions are tried. With nothing but NaN the
    // peak stays 0.
    const Case cases[] = {
        { "largest in the vector part", { 0.1f, -0.2f, 0.3f, -0.9f, 0.1f, 0.2f, 0.1f, 0.0f, 0.3f, 0.1f }, 0.9f },
        { "largest in the tail", { 0.1f, 0.2f, 0.1f, 0.2f, 0.1f, 0.2f, 0.1f, 0.2f, 0.1f, -0.7f }, 0.7f },
        { "NaN first", { nan, 0.25f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f }, 0.25f },
        { "NaN in the tail", { 0.5f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, nan }, 0.5f },
        { "only NaN", std::vector<float> (12, nan), 0.0f },
    };

    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.name);
        family::IoStage io;
        juce::AudioBuffer<float> buffer (1, (int) tc.samples.size());
        buffer.copyFrom (0, 0, tc.samples.data(), (int) tc.samples.size());

        io.feedMeter (io.inTap, buffer);
        const auto reading = io.inTap.drain();
        // Exact, because a sample peak is the size of one of the samples, with no arithmetic that
        // could round it.
        EXPECT_EQ (reading.peak[0], tc.peak);
        EXPECT_FALSE (reading.clipped);
    }
}

TEST (IoStageTest, FullScaleRunsAreCountedPerChannel)
{
    family::IoStage io;
    juce::AudioBuffer<float> buffer (2, 4);
    // In each of the four frames one channel is at full scale, but neither channel has more than
    // two such samples in a row. Counting frames instead of channels would mark a clip.
    const float left[] = { 1.0f, 1.0f, 0.0f, 0.0f };
    const float right[] = { 0.0f, 0.0f, 1.0f, 1.0f };
    buffer.copyFrom (0, 0, left, 4);
    buffer.copyFrom (1, 0, right, 4);

    io.feedMeter (io.outTap, buffer);
    EXPECT_FALSE (io.outTap.drain().clipped);
}

TEST (IoStageTest, DrainTakesWhatWasGatheredAndResets)
{
    family::IoStage io;

    auto first = constant (2, 100, 0.0f);
    first.setSample (0, 10, -0.5f);
    first.setSample (1, 20, 0.25f);
    auto second = constant (2, 50, 0.0f);
    second.setSample (0, 5, 0.75f);
    second.setSample (1, 5, -0.1f);

    io.feedMeter (io.inTap, first);
    io.feedMeter (io.inTap, second);

    // Both blocks are merged: 100 + 50 samples, and per channel the larger size of the two, so
    // 0.75 beats -0.5 on the left and 0.25 beats -0.1 on the right.
    const auto reading = io.inTap.drain();
    EXPECT_EQ (reading.samples, 150);
    EXPECT_EQ (reading.channels, 2);
    EXPECT_EQ (reading.peak[0], 0.75f);
    EXPECT_EQ (reading.peak[1], 0.25f);
    EXPECT_FALSE (reading.clipped);

    // The second drain finds nothing new, so peaks and count must be back at zero instead of
    // repeating the last reading.
    const auto empty = io.inTap.drain();
    EXPECT_EQ (empty.samples, 0);
    EXPECT_EQ (empty.peak[0], 0.0f);
    EXPECT_EQ (empty.peak[1], 0.0f);
    EXPECT_FALSE (empty.clipped);

    // The tap has just metered stereo; the channel count must follow the new block.
    auto mono = constant (1, 10, 0.0f);
    mono.setSample (0, 3, 1.5f);
    io.feedMeter (io.inTap, mono);

    const auto clip = io.inTap.drain();
    EXPECT_EQ (clip.channels, 1);
    EXPECT_EQ (clip.samples, 10);
    EXPECT_EQ (clip.peak[0], 1.5f);
    EXPECT_TRUE (clip.clipped);

    const auto afterClip = io.inTap.drain();
    EXPECT_FALSE (afterClip.clipped);
    EXPECT_EQ (afterClip.samples, 0);
}

TEST (IoStageTest, TapsMeterAfterInputGainAndBothShowTheInputWhenBypassed)
{
    StageRig rig (48000.0, 6.0f, -6.0f);
    const double in = dbToGain (6.0);

    auto block = constant (2, 256, 0.25f);
    rig.run (block);

    const auto inReading = rig.io.inTap.drain();
    const auto outReading = rig.io.outTap.drain();
    EXPECT_NEAR (inReading.peak[0], 0.25 * in, 1.0e-6);
    // The output gain undoes the input gain, so this reads about 0.25, while the input tap reads
    // 0.25 * 1.99526 = 0.4988.
    EXPECT_NEAR (outReading.peak[1], 0.25 * in * dbToGain (-6.0), 1.0e-6);
    EXPECT_EQ (inReading.samples, 256);
    EXPECT_EQ (outReading.samples, 256);

    StageRig bypassed (48000.0, 6.0f, -6.0f, true);
    auto dry = constant (2, 256, 0.25f);
    // The rig starts bypassed, so the ride and processAfterRide are both left out. The output tap
    // still has a reading below, which means processBeforeRide must feed both taps, and with the
    // input before any gain.
    EXPECT_TRUE (bypassed.run (dry));
    EXPECT_EQ (bypassed.io.inTap.drain().peak[0], 0.25f);
    EXPECT_EQ (bypassed.io.outTap.drain().peak[0], 0.25f);
}

TEST (IoStageTest, TruePeakNeverReadsBelowTheSamplePeak)
{
    family::IoStage io;
    io.truePeakOn = true;
    std::mt19937 rng (21);
    // Random lengths, down to a single sample, move the block edges around, so a peak can fall on
    // the first or last sample where the interpolator depends on neighbouring blocks.
    std::uniform_int_distribution<int> sizes (1, 700);
    std::uniform_real_distribution<float> levels (0.001f, 2.0f);

    for (int block = 0; block < 300; ++block)
    {
        const int n = sizes (rng);
        const auto buffer = noise (2, n, rng, levels (rng));

        io.feedMeter (io.outTap, buffer);
        const auto reading = io.outTap.drain();

        for (int c = 0; c < 2; ++c)
            ASSERT_GE (reading.peak[c], buffer.getMagnitude (c, 0, n)) << "block " << block << ", channel " << c;
    }
}

TEST (IoStageTest, TruePeakFindsTheCrestBetweenSamples)
{
    // A full-scale sine at a quarter of the rate, sampled at 45 degrees: every
    // sample is +-0.7071 while the waveform reaches 1.0 between them.
    const float s = (float) std::sqrt (0.5);
    // The pattern repeats every four samples and 512 is a multiple of four, so feeding the same
    // buffer twice continues the sine without a break.
    const float pattern[] = { s, s, -s, -s };
    juce::AudioBuffer<float> buffer (1, 512);
    for (int i = 0; i < 512; ++i)
        buffer.setSample (0, i, pattern[i % 4]);

    for (const bool truePeak : { false, true })
    {
        family::IoStage io;
        io.truePeakOn = truePeak;

        // The first block fills the interpolator; its abrupt start rings.
        io.feedMeter (io.inTap, buffer);
        // Throws away the reading of the first block, so the peak checked below comes from the
        // steady sine alone.
        io.inTap.drain();

        io.feedMeter (io.inTap, buffer);
        EXPECT_NEAR (io.inTap.drain().peak[0], truePeak ? 1.0f : s, 1.0e-4f) << (truePeak ? "true peak" : "sample peak");
    }
}
