// The look-ahead as the plug-in's latency: what the host is told is the delay
// the audio has, through bypass, delta and listen too, and a change while audio
// plays is followed without a click.
#include "ProcessorHelpers.h"
#include "AllocationProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace juce
{
// JUCE's own message pump: runs one message, or returns false when none waits.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using namespace testing_support;

// Runs the message thread for a while, as a host's runs beside its audio.
void pump (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
}
constexpr double rate = 48000.0;
constexpr int block = 256;

// A sine whose every sample differs, so a sample from the wrong time shows.
float signalAt (long i)
{
    return 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 441.0 * (double) i / rate + 0.3);
}

struct Played
{
    std::vector<float> left, right;
};

// Plays `blocks` blocks of the sine on both channels (and, with music, a quieter
// one on the sidechain), running the message loop between blocks as a host's
// message thread runs beside its audio thread.
Played play (TolvoAudioProcessor& p, int blocks, long& position, bool music = false)
{
    Played out;
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        juce::AudioBuffer<float> buffer (music ? 4 : 2, block);
        for (int i = 0; i < block; ++i)
        {
            buffer.setSample (0, i, signalAt (position + i));
            buffer.setSample (1, i, signalAt (position + i));
            if (music)
            {
                buffer.setSample (2, i, 0.5f * signalAt (position + i + 1000));
                buffer.setSample (3, i, 0.5f * signalAt (position + i + 1000));
            }
        }
        p.processBlock (buffer, midi);
        out.left.insert (out.left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
        out.right.insert (out.right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + block);
        position += block;
    }
    return out;
}

void prepare (TolvoAudioProcessor& p, float lookAheadMs, int sidechain = 0)
{
    ASSERT_TRUE (setLayout (p, 2, sidechain));
    setParam (p, "lookAhead", lookAheadMs);
    p.prepareToPlay (rate, block);
}

// With no Amount the ride leaves the audio alone, so each path through the
// plug-in is the input moved by exactly the latency it reports.
TEST (LatencyChange, EveryPathIsLateByTheReportedLatency)
{
    struct Case
    {
        const char* name;
        const char* on; // a switch to turn on, or null
        float expectedGain; // what the path does to the delayed input
        bool music;
    };
    const Case cases[] = {
        { "ride", nullptr, 1.0f, false },
        { "bypass", "bypass", 1.0f, false },
        { "delta", "delta", 0.0f, false }, // with nothing ridden, the delta is silence
    };

    for (const auto& c : cases)
        for (const float ms : { 0.0f, 10.0f, 20.0f })
        {
            SCOPED_TRACE (juce::String (c.name) + ", " + juce::String (ms) + " ms");
            TolvoAudioProcessor p;
            setParam (p, "range", 0.0f);
            if (c.on != nullptr)
                setParam (p, c.on, 1.0f);
            prepare (p, ms);
            const int latency = p.getLatencySamples();
            EXPECT_EQ (latency, (int) std::lround (ms * 0.001 * rate));

            long position = 0;
            const auto out = play (p, 40, position);
            for (size_t i = 2000; i < out.left.size(); ++i)
            {
                const float expected = c.expectedGain * signalAt ((long) i - latency);
                ASSERT_NEAR (out.left[i], expected, 1.0e-6f) << "at " << i;
                ASSERT_NEAR (out.right[i], expected, 1.0e-6f) << "at " << i;
            }
        }
}

TEST (LatencyChange, SidechainListenIsAsLateAsTheVoice)
{
    TolvoAudioProcessor p;
    setParam (p, "scListen", 1.0f);
    prepare (p, 10.0f, 2);
    const int latency = p.getLatencySamples();
    ASSERT_EQ (latency, 480);

    long position = 0;
    const auto out = play (p, 40, position, true);
    for (size_t i = 2000; i < out.left.size(); ++i)
        ASSERT_NEAR (out.left[i], 0.5f * signalAt ((long) i - latency + 1000), 1.0e-6f) << "at " << i;
}

// Turned while audio plays: the host hears of the new latency, the audio fades
// out, moves and fades in; no sample jumps further than the sine itself does,
// and afterwards the delay is the latency the host was told.
TEST (LatencyChange, TurnedWhilePlayingIsFollowedWithoutAClick)
{
    for (const auto& [from, to] : { std::pair { 0.0f, 10.0f }, std::pair { 10.0f, 0.0f }, std::pair { 5.0f, 20.0f } })
    {
        SCOPED_TRACE (juce::String (from) + " -> " + juce::String (to) + " ms");
        TolvoAudioProcessor p;
        setParam (p, "range", 0.0f);
        prepare (p, from);
        const auto startsAt = (size_t) p.getLatencySamples() + 1; // a fresh delay holds silence until then
        long position = 0;
        auto before = play (p, 20, position);

        setParam (p, "lookAhead", to);
        pump (150); // the message thread hears of it
        EXPECT_EQ (p.getLatencySamples(), (int) std::lround (to * 0.001 * rate));

        auto after = play (p, 40, position);
        before.left.insert (before.left.end(), after.left.begin(), after.left.end());

        // The steepest step of the sine, with room for the fades' own slope.
        const float sineStep = 0.25f * (float) (2.0 * juce::MathConstants<double>::pi * 441.0 / rate);
        for (size_t i = startsAt; i < before.left.size(); ++i)
            ASSERT_LE (std::abs (before.left[i] - before.left[i - 1]), sineStep + 0.25f / 240.0f + 1.0e-5f) << "a click at " << i;

        const int latency = p.getLatencySamples();
        for (size_t i = before.left.size() - 3000; i < before.left.size(); ++i)
            ASSERT_NEAR (before.left[i], signalAt ((long) i - latency), 1.0e-6f) << "at " << i;
    }
}

// Saved before the look-ahead existed: the state plays without one, whatever
// the instance had.
TEST (LatencyChange, StateWithoutItLoadsWithNone)
{
    TolvoAudioProcessor p;
    setParam (p, "lookAhead", 10.0f);
    const juce::String old = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<STATE><PARAM id=\"range\" value=\"9\"/></STATE>";
    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (old), chunk);
    p.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_EQ (p.parameters.getRawParameterValue ("lookAhead")->load(), 0.0f);
    EXPECT_EQ (p.parameters.getRawParameterValue ("range")->load(), 9.0f);
}

#if JUCE_ENABLE_ALLOCATION_HOOKS
TEST (LatencyChange, FollowsAChangeWithoutTouchingTheHeap)
{
    TolvoAudioProcessor p;
    prepare (p, 10.0f, 2);
    juce::AudioBuffer<float> buffer (4, block);
    juce::MidiBuffer midi;
    for (int i = 0; i < block; ++i)
        for (int c = 0; c < 4; ++c)
            buffer.setSample (c, i, signalAt (i + 100 * c));

    setParam (p, "lookAhead", 20.0f);
    pump (150);
    setParam (p, "delta", 1.0f);
    EXPECT_FALSE (AllocationProbe::allocates ([&]
                                              {
                                                  for (int b = 0; b < 20; ++b)
                                                      p.processBlock (buffer, midi);
                                              }));
}
#endif
} // namespace
