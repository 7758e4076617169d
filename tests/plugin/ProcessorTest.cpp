/*
 * Feeds synthetic sine blocks through complete processors and checks the audio and the counters
 * that come out. Parameters and the bus layout are set before prepareToPlay(), then blocks are
 * processed in place, so one buffer serves as input and output. The cases cover the gain limit of
 * the ride, empty and oversized blocks, sidechain buffers with too few channels, and what a second
 * prepare resets.
 */
#include "ProcessorHelpers.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
float rms (const juce::AudioBuffer<float>& b, int channel)
{
    return b.getRMSLevel (channel, 0, b.getNumSamples());
}

// Rides a quiet 1 kHz tone for `seconds` and returns the output RMS of the last block.
float rideQuietTone (TolvoAudioProcessor& p, int mainChannels, int sidechainChannels, int block, double seconds)
{
    const double rate = 48000.0;
    juce::AudioBuffer<float> buffer (mainChannels + sidechainChannels, block);
    juce::MidiBuffer midi;
    long phase = 0;
    // Rounded down to whole blocks: 5 seconds at 512 samples are 468.75 blocks, so 468 are run.
    const int blocks = (int) (seconds * rate / block);
    for (int b = 0; b < blocks; ++b)
    {
        // The previous output is still in the buffer. Clearing it also keeps the sidechain
        // channels silent, as only the main ones are filled below.
        buffer.clear();
        for (int c = 0; c < mainChannels; ++c)
            fillSine (buffer, c, 0.01f, 1000.0f, rate, phase);
        // Carries the sine on across block borders; restarting it would put a click into every
        // block.
        phase += block;
        p.processBlock (buffer, midi);
    }
    return rms (buffer, 0);
}
} // namespace

TEST (Processor, ManualTargetAboveAQuietVoiceRaisesIt)
{
    TolvoAudioProcessor p;
    setParam (p, "levelMode", 1.0f);
    setParam (p, "target", -20.0f);
    setParam (p, "range", 6.0f);
    p.prepareToPlay (48000.0, 512);

    // 0.01 peak is about -43 dB: the ride wants far more than the 6 dB range allows.
    const float out = rideQuietTone (p, 2, 0, 512, 5.0);
    // Divides by the input's RMS, 0.01 / sqrt (2), to get the applied gain. About 23 dB would be
    // needed to reach -20 dB, so the result must sit at the limit of 6 dB.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (out / (0.01f / std::sqrt (2.0f))), 6.0f, 0.05f);
}

TEST (Processor, EmptyBlocksDoOnlyTheBookkeeping)
{
    TolvoAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    juce::MidiBuffer midi;

    // No samples: processMain still runs and counts the block; the meters don't move.
    juce::AudioBuffer<float> none (2, 0);
    p.processBlock (none, midi);
    EXPECT_EQ (p.updates(), 1u);
    EXPECT_EQ (p.ioStage().inTap.drain().samples, 0);
    EXPECT_EQ (p.ioStage().outTap.drain().samples, 0);

    // No channels at all: nothing runs, not even the count.
    juce::AudioBuffer<float> noChannels (0, 256);
    p.processBlock (noChannels, midi);
    EXPECT_EQ (p.updates(), 1u);
    EXPECT_EQ (p.ioStage().inTap.drain().samples, 0);
}

TEST (Processor, SidechainLayoutsNeverReadPastTheBuffer)
{
    // main and sidechain describe the announced layout, bufferChannels what the block really
    // holds. { 2, 2, 3 } lacks the second sidechain channel.
    struct Case
    {
        int main, sidechain, bufferChannels;
    } cases[] = {
        { 2, 0, 2 }, { 2, 1, 3 }, { 2, 2, 4 }, { 1, 2, 3 }, { 1, 1, 2 },
        // A host that announces a sidechain but passes fewer channels than that.
        { 2, 2, 2 }, { 2, 2, 3 }, { 1, 2, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.main << "+" << c.sidechain << " in " << c.bufferChannels);
        TolvoAudioProcessor p;
        ASSERT_TRUE (setLayout (p, c.main, c.sidechain));
        // Listening and filtering are both switched on so that the sidechain's samples are really
        // used and reach the output.
        setParam (p, "scListen", 1.0f);
        setParam (p, "scFilter", 200.0f);
        p.prepareToPlay (44100.0, 256);

        juce::AudioBuffer<float> buffer (c.bufferChannels, 256);
        juce::MidiBuffer midi;
        for (int b = 0; b < 20; ++b)
        {
            for (int ch = 0; ch < c.bufferChannels; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, 0.3f * (float) std::sin (0.05 * (i + b * 256) + ch));
            p.processBlock (buffer, midi);
            for (int ch = 0; ch < c.bufferChannels; ++ch)
                for (int i = 0; i < 256; ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
        }
        // A short buffer must not make the processor skip a block: all 20 are counted.
        EXPECT_EQ (p.updates(), 20u);
    }
}

TEST (Processor, BlocksLongerThanAnnouncedAreSafe)
{
    TolvoAudioProcessor p;
    ASSERT_TRUE (setLayout (p, 2, 2));
    setParam (p, "delta", 1.0f);
    // With no range the ride cannot change the gain, so the output can be compared exactly with
    // the input.
    setParam (p, "range", 0.0f);
    p.prepareToPlay (48000.0, 64);

    // 10000 samples: more than announced and more than the stage's 4096 capacity.
    juce::AudioBuffer<float> buffer (4, 10000);
    juce::MidiBuffer midi;
    for (int ch = 0; ch < 4; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, 0.25f * (float) std::sin (0.01 * i));

    p.processBlock (buffer, midi);
    EXPECT_FALSE (ProcessorProbe::sidechain (p).sidechainInUse.load());
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));

    // Delta covers the stage's first 4096 samples (silent: range 0 changes
    // nothing); the rest is the ridden signal, here the input itself.
    EXPECT_EQ (buffer.getMagnitude (0, 0, 4096), 0.0f);
    // Sample 5000 lies beyond the first 4096 and must equal the input bit for bit.
    EXPECT_EQ (buffer.getSample (0, 5000), 0.25f * (float) std::sin (0.01 * 5000));
}

TEST (Processor, ListenWithoutAnySidechainSignalPlaysTheRiddenVoice)
{
    // The two differ in scListen alone, so any difference in level comes from that switch.
    TolvoAudioProcessor withListen, plain;
    for (auto* p : { &withListen, &plain })
    {
        ASSERT_TRUE (setLayout (*p, 2, 2));
        setParam (*p, "levelMode", 1.0f);
        p->prepareToPlay (48000.0, 512);
    }
    setParam (withListen, "scListen", 1.0f);

    const float a = rideQuietTone (withListen, 2, 2, 512, 1.0);
    const float b = rideQuietTone (plain, 2, 2, 512, 1.0);
    // Rules out that the equality below holds only because both outputs are silent.
    EXPECT_GT (a, 0.0f);
    EXPECT_EQ (a, b);
    EXPECT_FALSE (ProcessorProbe::sidechain (withListen).sidechainInUse.load());
}

TEST (Processor, PrepareForgetsTheLearnedLevel)
{
    TolvoAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    rideQuietTone (p, 2, 0, 512, 2.0);
    // Shows that a level was learned at all; otherwise the reset below would prove nothing.
    EXPECT_GT (p.rideFeed().learnedLevel(), -120.0f);

    p.prepareToPlay (96000.0, 512);
    // -120 is the value with nothing learned.
    EXPECT_EQ (p.rideFeed().learnedLevel(), -120.0f);
    // Follows the new rate: 1920 samples at 96 kHz are 20 ms.
    EXPECT_EQ (p.rideFeed().pointLength(), 1920);
    EXPECT_EQ (p.getLatencySamples(), 0);
}
