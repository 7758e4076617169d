// The audio thread and the threads that read what it publishes, at the same
// time, as in a host with the window open. Run under ThreadSanitizer by
// `make test-tsan`; in the ordinary suite they check what the readers see.
#include "ProcessorHelpers.h"
#include "VoiceSignal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace testing_support;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

// Plays `seconds` of voice with music on the sidechain, block after block, on a
// thread of its own.
class AudioThread
{
public:
    AudioThread (TolvoAudioProcessor& processor, double seconds)
        : p (processor), voice (tolvo_bench::VoiceSignal::make (rate, seconds, 31))
    {
        thread = std::thread ([this] { run(); });
    }

    ~AudioThread() { join(); }

    void join()
    {
        if (thread.joinable())
            thread.join();
    }

    bool running() const { return ! finished.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> block (4, blockSize);
        juce::MidiBuffer midi;
        const int total = (int) voice.left.size();

        for (int start = 0; start + blockSize <= total; start += blockSize)
        {
            block.copyFrom (0, 0, voice.left.data() + start, blockSize);
            block.copyFrom (1, 0, voice.right.data() + start, blockSize);
            block.copyFrom (2, 0, voice.musicLeft.data() + start, blockSize);
            block.copyFrom (3, 0, voice.musicRight.data() + start, blockSize);
            p.processBlock (block, midi);
        }

        finished = true;
    }

    TolvoAudioProcessor& p;
    const tolvo_bench::VoiceSignal voice;
    std::atomic<bool> finished { false };
    std::thread thread;
};

void prepare (TolvoAudioProcessor& p)
{
    setLayout (p, 2, 2);
    setParam (p, "levelMode", 0.0f);
    p.prepareToPlay (rate, blockSize);
}
} // namespace

// What the window reads while the audio runs: the history rings, the values
// published with them, and the two meter taps.
TEST (Threads, FeedAndMetersAreReadWhileTheAudioRuns)
{
    TolvoAudioProcessor p;
    prepare (p);
    p.ioStage().truePeakOn = true;

    AudioThread audio (p, 4.0);
    tolvo::RideFeed::Rings history;
    int reads = 0, meterSamples = 0;

    while (audio.running() || reads == 0)
    {
        p.rideFeed().copy (history);
        for (size_t i = 0; i < history.gain.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (history.in[i]));
            ASSERT_LE (std::abs (history.gain[i]), 6.0f);
        }

        ASSERT_LE (std::abs (p.rideFeed().gainNow()), 6.0f);
        (void) p.rideFeed().learnedLevel();
        (void) ProcessorProbe::sidechain (p).sidechainInUse.load();
        (void) p.updates();

        for (auto* tap : { &p.ioStage().inTap, &p.ioStage().outTap })
        {
            const auto reading = tap->drain();
            ASSERT_EQ (reading.channels, 2);
            ASSERT_GE (reading.peak[0], 0.0f);
            meterSamples += tap == &p.ioStage().inTap ? reading.samples : 0;
        }

        ++reads;
        std::this_thread::yield();
    }

    audio.join();
    meterSamples += p.ioStage().inTap.drain().samples;

    // A drain between the audio thread's load and store of the count can let a
    // block be counted twice (the meter accepts that); none is ever lost.
    EXPECT_GE (meterSamples, (int) (4.0 * rate) / blockSize * blockSize);
}

// A host saves and restores the state on its own thread while the audio runs and
// the window asks for the theme.
TEST (Threads, StateSaveAndRestoreDuringProcessing)
{
    TolvoAudioProcessor p;
    prepare (p);
    p.parameters.state.setProperty ("darkMode", true, nullptr);
    setParam (p, "target", -31.0f);

    AudioThread audio (p, 3.0);

    std::atomic<int> restores { 0 };
    std::thread host ([&]
    {
        while (audio.running() || restores.load() == 0)
        {
            juce::MemoryBlock chunk;
            p.getStateInformation (chunk);
            p.setStateInformation (chunk.getData(), (int) chunk.getSize());
            ++restores;
        }
    });

    while (audio.running() || restores.load() == 0)
    {
        ASSERT_TRUE (p.ioDark());
        std::this_thread::yield();
    }

    host.join();
    audio.join();

    EXPECT_TRUE (p.themeState().isDark());
    EXPECT_EQ (p.parameters.getRawParameterValue ("target")->load(), -31.0f);
    EXPECT_LE (std::abs (p.rideFeed().gainNow()), 6.0f);
}

// The window reads "sidechain in use" at any moment: while music plays on the
// sidechain block after block, it never reads "no" between two blocks. Short
// blocks make the moments between blocks many.
TEST (Threads, SidechainFlagNeverDropsWhileTheMusicPlays)
{
    TolvoAudioProcessor p;
    prepare (p);

    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (4, 8);
        juce::MidiBuffer midi;
        for (int b = 0; b < 100000 && ! done.load(); ++b)
        {
            for (int c = 0; c < 4; ++c)
                for (int i = 0; i < 8; ++i)
                    block.setSample (c, i, 0.1f * std::sin (0.3f * (float) (b * 8 + i + c)));
            p.processBlock (block, midi);
            ++blocks;
        }
        done = true;
    });

    while (! ProcessorProbe::sidechain (p).sidechainInUse.load() && ! done.load())
        std::this_thread::yield();

    int drops = 0;
    long reads = 0;
    while (! done.load())
    {
        drops += ProcessorProbe::sidechain (p).sidechainInUse.load() ? 0 : 1;
        ++reads;
    }
    audio.join();

    EXPECT_GT (blocks.load(), 1000);
    EXPECT_GT (reads, 1000);
    EXPECT_EQ (drops, 0);
}

// The theme button writes the parameter tree on the message thread while the
// host saves and restores the state on its own.
TEST (Threads, ThemeToggleWhileTheHostSavesAndRestores)
{
    TolvoAudioProcessor p;
    prepare (p);

    std::atomic<bool> done { false };
    std::atomic<int> restores { 0 };
    std::thread host ([&]
    {
        while (! done.load() || restores.load() == 0)
        {
            juce::MemoryBlock chunk;
            p.getStateInformation (chunk);
            p.setStateInformation (chunk.getData(), (int) chunk.getSize());
            ++restores;
        }
    });

    for (int i = 0; i < 200; ++i)
        p.themeState().toggle();
    done = true;
    host.join();

    // Whatever the host restored in between, the theme the window shows is
    // the one the host saves.
    EXPECT_GT (restores.load(), 0);
    juce::MemoryBlock chunk;
    p.getStateInformation (chunk);
    TolvoAudioProcessor reloaded;
    reloaded.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_EQ (reloaded.themeState().isDark(), p.themeState().isDark());
}
