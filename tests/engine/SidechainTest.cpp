/*
 * Exercises the sidechain path at two levels: the filter stage alone, and the whole processor with
 * a main and an optional sidechain bus. StageRig hands the stage parameter values and reads back
 * the filtered channels it returns, where a null result means no sidechain for that block.
 * PluginRig packs main and sidechain channels into one host buffer, and the tests compare that
 * buffer with their inputs after processing it in place. Both kinds of test rely on state that
 * carries over between blocks, so call order matters: parameters and preparation first, then
 * blocks in sequence. Many comparisons are bit-exact, which works only where the expected path
 * does no rounding.
 */
#include "family/audio/SidechainStage.h"
#include "plugin/PluginProcessor.h"
#include "ProcessorHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

using testing_support::noise;

namespace
{
constexpr double pi = 3.14159265358979323846;

double dbToGain (double db) { return std::pow (10.0, db / 20.0); }

/** The stage on its own, with parameter values it owns. */
struct StageRig
{
    // The stage is given the addresses of these values, so they are declared before it: members
    // are built in this order and destroyed in reverse, which keeps them alive for the stage's
    // whole life.
    std::atomic<float> filterHz { 20.0f }, listen { 0.0f }, delta { 0.0f };
    family::SidechainStage stage;

    StageRig (double rate, int maximumBlockSize, float cutoff = 20.0f)
    {
        // The cutoff and the pointers are in place before prepare, so the tests can process their
        // first block with the requested filter and no separate design call.
        filterHz = cutoff;
        stage.setParameters (&filterHz, &listen, &delta);
        stage.prepare (rate, maximumBlockSize);
    }
};

/** A processor with a stereo main bus and, optionally, an enabled sidechain bus. */
struct PluginRig
{
    TolvoAudioProcessor p;
    juce::MidiBuffer midi;

    explicit PluginRig (juce::AudioChannelSet sidechainSet = juce::AudioChannelSet::disabled())
    {
        // A disabled sidechain still takes a slot in inputBuses, because a layout lists every bus.
        // A rejected layout marks the test as failed but does not stop it, since a constructor
        // cannot use the ASSERT macros.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.inputBuses.add (sidechainSet);
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        EXPECT_TRUE (p.setBusesLayout (layout));
    }

    void set (const char* id, float value) { testing_support::setParam (p, id, value); }

    // Counts what remains after the stereo main bus: 0 when the sidechain is disabled, 1 for mono,
    // 2 for stereo.
    int sidechainChannels() const { return p.getTotalNumInputChannels() - 2; }

    /** Host buffer: the main channels, then the sidechain channels. */
    juce::AudioBuffer<float> hostBuffer (const juce::AudioBuffer<float>& main, const juce::AudioBuffer<float>* sidechain)
    {
        const int n = main.getNumSamples();
        // Main must have two channels, and sidechain at least as many as the bus. With a null
        // sidechain the cleared channels stay silent.
        juce::AudioBuffer<float> b (2 + sidechainChannels(), n);
        b.clear();
        for (int c = 0; c < 2; ++c)
            b.copyFrom (c, 0, main, c, 0, n);
        if (sidechain != nullptr)
            for (int c = 0; c < sidechainChannels(); ++c)
                b.copyFrom (2 + c, 0, *sidechain, c, 0, n);
        return b;
    }

    void process (juce::AudioBuffer<float>& block) { p.processBlock (block, midi); }
};

/** Samples [start, start + n) of a sine, on every channel. */
juce::AudioBuffer<float> sine (int channels, int start, int n, double hz, double rate, double amplitude)
{
    juce::AudioBuffer<float> b (channels, n);
    // The phase comes from the absolute index start + i, so blocks requested back to back join
    // into one continuous tone. Restarting at zero for each block would add clicks that disturb
    // the level measurements.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            b.setSample (c, i, (float) (amplitude * std::sin (2.0 * pi * hz * (start + i) / rate)));
    return b;
}

double rms (const std::vector<float>& x, size_t from)
{
    // The sum is kept in double because it runs over tens of thousands of samples. The index from
    // must be below x.size(): an equal value divides zero by zero, and a larger one wraps the
    // unsigned count.
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) (x.size() - from));
}

/** Runs a tone through the stage as a stereo sidechain and returns the level of
    filtered channel 0 relative to the tone, in dB, once the filter has settled. */
double filteredToneLevelDb (StageRig& rig, double hz, double rate)
{
    const int blockSize = 512;
    const int total = (int) rate * 2; // 2 s: the last second is measured
    std::vector<float> in, out;

    for (int start = 0; start < total; start += blockSize)
    {
        const auto host = sine (2, start, blockSize, hz, rate, 0.5);
        const auto* filtered = rig.stage.process (host, 0, 2, 1.0f);
        // A missing sidechain becomes a level far outside every tolerance, so the caller's
        // EXPECT_NEAR fails instead of a null pointer being read.
        if (filtered == nullptr)
            return -999.0;

        for (int i = 0; i < blockSize; ++i)
        {
            in.push_back (host.getSample (0, i));
            out.push_back (filtered[0][i]);
        }
    }

    // At 48000 Hz total is 96000 and measuring starts at sample 48000. The loop runs in whole
    // blocks, 188 of them, so the vectors hold 96256 samples and slightly more than a second is
    // measured.
    const auto from = (size_t) (total - (int) rate);
    return 20.0 * std::log10 (rms (out, from) / rms (in, from));
}

/** |H| of the stage's biquad at a frequency, from its coefficients. */
double responseDb (const family::SidechainStage& stage, double hz, double rate)
{
    const auto& c = stage.getCoefficients();
    // This is z^-1 on the unit circle, hence the negative angle. The denominator starts at 1, so
    // the coefficients are taken as already divided by a0, with a1 and a2 added rather than
    // subtracted.
    const auto z1 = std::polar (1.0, -2.0 * pi * hz / rate);
    const auto z2 = z1 * z1;
    const auto h = ((double) c.b0 + (double) c.b1 * z1 + (double) c.b2 * z2) / (1.0 + (double) c.a1 * z1 + (double) c.a2 * z2);
    return 20.0 * std::log10 (std::abs (h));
}
} // namespace

//==============================================================================
TEST (SidechainTest, FilterStaysOffUpTo21Hz)
{
    struct Case
    {
        float cutoff;
        bool filters;
    };

    const double rate = 48000.0;
    // A power of two scales floats without rounding, so the unfiltered cases can demand exact
    // equality while still proving that the gain is applied.
    const float gain = 0.5f;

    for (const auto& tc : { Case { 20.0f, false }, Case { 21.0f, false }, Case { 22.0f, true } })
    {
        SCOPED_TRACE ("scFilter " + std::to_string (tc.cutoff));
        StageRig rig (rate, 512, tc.cutoff);

        std::vector<float> in, out;
        for (int start = 0; start < 96000; start += 512)
        {
            const auto host = sine (2, start, 512, 50.0, rate, 0.5);
            const auto* filtered = rig.stage.process (host, 0, 2, gain);
            ASSERT_NE (filtered, nullptr);

            for (int i = 0; i < 512; ++i)
            {
                // The reference carries the gain too, which leaves only the filter's effect in the
                // level difference.
                in.push_back (host.getSample (0, i) * gain);
                out.push_back (filtered[0][i]);
            }
        }

        if (tc.filters)
        {
            // Butterworth high-pass at 22 Hz: 50 Hz comes out 0.16 dB down.
            const double level = 20.0 * std::log10 (rms (out, 48000) / rms (in, 48000));
            EXPECT_NEAR (level, -0.1598, 0.02);
        }
        else
        {
            for (size_t i = 0; i < in.size(); ++i)
                ASSERT_EQ (out[i], in[i]) << "sample " << i;
        }
    }
}

TEST (SidechainTest, HighPassIsASecondOrderButterworth)
{
    struct Case
    {
        double rate;
        float cutoff;
        double toneHz;
        double expectedDb;
        double toleranceDb;
    };

    // The values include the frequency warping of a digital design. An analogue filter an octave
    // below cutoff gives 10 log10(1 + 2^4) = 12.30 dB of loss; at 48000 Hz with a 1000 Hz cutoff
    // the tangent-warped ratio is about 2.002, giving 12.32 dB.
    const Case cases[] = {
        { 48000.0, 1000.0f, 1000.0, -3.0103, 0.1 }, // half power at the cutoff
        { 48000.0, 1000.0f, 500.0, -12.32, 0.1 }, //   12 dB per octave below it
        { 48000.0, 1000.0f, 250.0, -24.12, 0.2 },
        { 48000.0, 1000.0f, 2000.0, -0.259, 0.05 },
        { 44100.0, 1000.0f, 1000.0, -3.0103, 0.1 },
        { 96000.0, 100.0f, 50.0, -12.30, 0.1 },
        { 48000.0, 5000.0f, 1000.0, -3.0103, 0.1 }, // designed at 1000 Hz
    };

    for (const auto& tc : cases)
    {
        SCOPED_TRACE ("rate " + std::to_string (tc.rate) + ", cutoff " + std::to_string (tc.cutoff) + ", tone " + std::to_string (tc.toneHz));
        StageRig rig (tc.rate, 512, tc.cutoff);
        EXPECT_NEAR (filteredToneLevelDb (rig, tc.toneHz, tc.rate), tc.expectedDb, tc.toleranceDb);
    }
}

TEST (SidechainTest, DesignKeepsTheCutoffBetween20And1000Hz)
{
    struct Case
    {
        float requested;
        double effective;
    };

    const double rate = 48000.0;

    // Values just outside each limit, 19.5 and 1000.5, show that the cutoff is clamped rather than
    // the request ignored. Here 20 Hz still yields a real high-pass design, although processing
    // leaves the signal unfiltered at that setting.
    for (const auto& tc : { Case { 0.0f, 20.0 }, Case { 10.0f, 20.0 }, Case { 19.5f, 20.0 }, Case { 20.0f, 20.0 }, Case { 440.0f, 440.0 }, Case { 1000.0f, 1000.0 }, Case { 1000.5f, 1000.0 }, Case { 2500.0f, 1000.0 }, Case { 24000.0f, 1000.0 } })
    {
        SCOPED_TRACE ("requested " + std::to_string (tc.requested));
        StageRig rig (rate, 512);
        rig.stage.design (tc.requested);

        // One point at the cutoff fixes the frequency; the second, an octave lower, fixes the
        // second-order slope.
        EXPECT_NEAR (responseDb (rig.stage, tc.effective, rate), -3.0103, 0.01);
        EXPECT_NEAR (responseDb (rig.stage, tc.effective / 2.0, rate), -12.3, 0.1);
    }
}

//==============================================================================
TEST (SidechainTest, SidechainCountsFromItsFirstAudibleSampleUntilPrepare)
{
    // One rig serves the whole test, because the subject is what the stage remembers from block to
    // block.
    StageRig rig (48000.0, 512);
    auto silent = juce::AudioBuffer<float> (2, 256);
    silent.clear();

    // Silent, or below 1e-7, since prepare: no sidechain.
    for (const float level : { 0.0f, 5.0e-8f, 0.99e-7f, -0.99e-7f })
    {
        auto quiet = silent;
        // The sample sits in the second channel, so a stage that looked only at the first would
        // miss the audible case below. The negative level shows that magnitude is what counts.
        quiet.setSample (1, 100, level);
        EXPECT_EQ (rig.stage.process (quiet, 0, 2, 1.0f), nullptr) << level;
        EXPECT_FALSE (rig.stage.sidechainInUse.load()) << level;
    }

    auto first = silent;
    // Exactly 1e-7 is enough: the threshold is inclusive.
    first.setSample (1, 200, 1.0e-7f);
    EXPECT_NE (rig.stage.process (first, 0, 2, 1.0f), nullptr);
    EXPECT_TRUE (rig.stage.sidechainInUse.load());

    // Later silence still counts as a connected sidechain.
    for (int block = 0; block < 10; ++block)
    {
        EXPECT_NE (rig.stage.process (silent, 0, 2, 1.0f), nullptr);
        EXPECT_TRUE (rig.stage.sidechainInUse.load());
    }

    // A disabled bus in between feeds nothing.
    EXPECT_EQ (rig.stage.process (silent, 0, 0, 1.0f), nullptr);
    EXPECT_FALSE (rig.stage.sidechainInUse.load());
    // A silent block is accepted again, so the zero-channel block cleared sidechainInUse but not
    // the memory of having heard something. The flag describes the latest block, while that memory
    // lasts until prepare.
    EXPECT_NE (rig.stage.process (silent, 0, 2, 1.0f), nullptr);

    rig.stage.prepare (48000.0, 512);
    EXPECT_FALSE (rig.stage.sidechainInUse.load());
    EXPECT_EQ (rig.stage.process (silent, 0, 2, 1.0f), nullptr);
    EXPECT_FALSE (rig.stage.sidechainInUse.load());
}

TEST (SidechainTest, SilentSidechainMakesListenDoNothing)
{
    PluginRig rig (juce::AudioChannelSet::stereo());
    // With no range the ride changes nothing, so the main signal must come through bit for bit.
    rig.set ("range", 0.0f);
    rig.set ("scListen", 1.0f);
    rig.p.prepareToPlay (48000.0, 512);

    std::mt19937 rng (3);
    juce::AudioBuffer<float> silence (2, 512);
    silence.clear();

    for (int block = 0; block < 10; ++block)
    {
        const auto voice = noise (2, 512, rng);
        auto buffer = rig.hostBuffer (voice, &silence);
        rig.process (buffer);

        EXPECT_FALSE (ProcessorProbe::sidechain (rig.p).sidechainInUse.load());
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (buffer.getSample (c, i), voice.getSample (c, i)) << "block " << block << ", channel " << c << ", sample " << i;
    }

    // Once it plays, listen puts it on the output.
    const auto voice = noise (2, 512, rng);
    const auto music = noise (2, 512, rng, 0.1f);
    auto buffer = rig.hostBuffer (voice, &music);
    rig.process (buffer);

    // Block 11 is the first with sound, and listen must take over from its very first sample.
    // Exact equality also needs the untouched scFilter and inGain to leave the sidechain
    // unaltered.
    EXPECT_TRUE (ProcessorProbe::sidechain (rig.p).sidechainInUse.load());
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (buffer.getSample (c, i), music.getSample (c, i)) << "channel " << c << ", sample " << i;
}

TEST (SidechainTest, MonoSidechainFeedsBothChannels)
{
    // The first cutoff leaves the filter off and the second turns it on, so the mono channel is
    // checked on both paths.
    for (const float cutoff : { 20.0f, 200.0f })
    {
        SCOPED_TRACE ("scFilter " + std::to_string (cutoff));
        PluginRig rig (juce::AudioChannelSet::mono());
        ASSERT_EQ (rig.sidechainChannels(), 1);
        rig.set ("scListen", 1.0f);
        rig.set ("scFilter", cutoff);
        rig.p.prepareToPlay (48000.0, 512);

        std::mt19937 rng (4);
        for (int block = 0; block < 4; ++block)
        {
            const auto voice = noise (2, 512, rng);
            const auto music = noise (1, 512, rng, 0.3f);
            auto buffer = rig.hostBuffer (voice, &music);
            rig.process (buffer);

            ASSERT_TRUE (ProcessorProbe::sidechain (rig.p).sidechainInUse.load());
            for (int i = 0; i < 512; ++i)
            {
                ASSERT_EQ (buffer.getSample (0, i), buffer.getSample (1, i)) << "sample " << i;
                // Only the unfiltered path can be compared with the input; at 200 Hz the test
                // checks just that the two outputs match.
                if (cutoff <= 21.0f)
                {
                    ASSERT_EQ (buffer.getSample (0, i), music.getSample (0, i)) << "sample " << i;
                }
            }
        }
    }
}

//==============================================================================
TEST (SidechainTest, DeltaWithoutRangeIsSilence)
{
    PluginRig rig;
    // Delta is input minus ridden signal. Zero range makes the two identical, so the difference is
    // exactly zero and needs no tolerance.
    rig.set ("range", 0.0f);
    rig.set ("delta", 1.0f);
    rig.p.prepareToPlay (48000.0, 512);

    std::mt19937 rng (5);
    for (int block = 0; block < 20; ++block)
    {
        auto buffer = noise (2, 512, rng, 0.8f);
        rig.process (buffer);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (buffer.getSample (c, i), 0.0f) << "block " << block << ", channel " << c << ", sample " << i;
    }
}

TEST (SidechainTest, DeltaIsWhatTheRideTookAway)
{
    // Two identical instances, one listening to delta: input = ridden + delta.
    PluginRig plain, delta;
    for (auto* rig : { &plain, &delta })
    {
        rig->set ("levelMode", 1.0f); // Manual
        rig->set ("target", -30.0f);
        rig->set ("speed", 2.0f);
        rig->p.prepareToPlay (48000.0, 512);
    }
    // Both instances are prepared alike and only then differ. Delta must act from the first block
    // and must not influence the ride itself, or the subtraction below would not match.
    delta.set ("delta", 1.0f);

    double deltaEnergy = 0.0;
    for (int block = 0; block < 100; ++block)
    {
        const auto input = sine (2, block * 512, 512, 440.0, 48000.0, 0.5);
        auto ridden = input;
        auto difference = input;
        plain.process (ridden);
        delta.process (difference);

        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < 512; ++i)
            {
                ASSERT_FLOAT_EQ (difference.getSample (c, i), input.getSample (c, i) - ridden.getSample (c, i));
                deltaEnergy += (double) difference.getSample (c, i) * difference.getSample (c, i);
            }
        }
    }

    // The tone sits far above the target and is turned down, so delta is not silent.
    EXPECT_GT (deltaEnergy, 1.0);
}

TEST (SidechainTest, ListenWinsOverDelta)
{
    PluginRig rig (juce::AudioChannelSet::stereo());
    // Range keeps its default, so the main path has no special setting that would hide delta; the
    // output must still be the plain sidechain.
    rig.set ("delta", 1.0f);
    rig.set ("scListen", 1.0f);
    rig.p.prepareToPlay (48000.0, 512);

    std::mt19937 rng (6);
    for (int block = 0; block < 10; ++block)
    {
        const auto voice = noise (2, 512, rng);
        const auto music = noise (2, 512, rng, 0.2f);
        auto buffer = rig.hostBuffer (voice, &music);
        rig.process (buffer);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (buffer.getSample (c, i), music.getSample (c, i)) << "channel " << c << ", sample " << i;

        // The sidechain input channels are never written.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (buffer.getSample (2 + c, i), music.getSample (c, i));
    }
}

TEST (SidechainTest, InputGainScalesTheFilteredSidechain)
{
    PluginRig unity (juce::AudioChannelSet::stereo()), raised (juce::AudioChannelSet::stereo());
    for (auto* rig : { &unity, &raised })
    {
        // Listen makes the filtered sidechain visible at the output, which is how the gain
        // reaching it can be measured.
        rig->set ("scListen", 1.0f);
        rig->set ("scFilter", 150.0f);
    }
    raised.set ("inGain", 6.0f);
    unity.p.prepareToPlay (48000.0, 512);
    raised.p.prepareToPlay (48000.0, 512);

    // The expected factor comes from the value the parameter really stores, and the next check
    // confirms that it is 6 dB: 10^(6/20) = 1.99526.
    const double expected = dbToGain (raised.p.parameters.getRawParameterValue ("inGain")->load());
    EXPECT_NEAR (expected, 1.99526, 1.0e-4);

    std::mt19937 rng (12);
    double energyUnity = 0.0, energyRaised = 0.0;

    for (int block = 0; block < 20; ++block)
    {
        const auto voice = noise (2, 512, rng);
        const auto music = noise (2, 512, rng, 0.2f);
        auto a = unity.hostBuffer (voice, &music);
        auto b = raised.hostBuffer (voice, &music);
        unity.process (a);
        raised.process (b);

        // Sample by sample up to the float rounding of the recursive filter.
        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < 512; ++i)
            {
                ASSERT_NEAR (b.getSample (c, i), expected * a.getSample (c, i), 1.0e-4) << "block " << block << ", sample " << i;
                energyUnity += (double) a.getSample (c, i) * a.getSample (c, i);
                energyRaised += (double) b.getSample (c, i) * b.getSample (c, i);
            }
        }
    }

    // Comparing from the first block with no settling time means a gain that ramped up after
    // prepareToPlay would fail. Summed over all samples, rounding errors largely cancel, so this
    // tolerance is tighter than the one per sample.
    EXPECT_NEAR (std::sqrt (energyRaised / energyUnity), expected, 1.0e-5);
}

//==============================================================================
TEST (SidechainTest, BlockLongerThanCapacityGetsNoSidechain)
{
    struct Case
    {
        int maximumBlockSize;
        int blockSize;
        bool fed;
    };

    // The capacity is the larger of 4096 and the prepared size: preparing for 512 still accepts
    // 4096 samples, and preparing for 8192 accepts exactly 8192.
    for (const auto& tc : { Case { 512, 4096, true }, Case { 512, 4097, false }, Case { 8192, 8192, true }, Case { 8192, 8193, false } })
    {
        SCOPED_TRACE ("prepared for " + std::to_string (tc.maximumBlockSize) + ", block of " + std::to_string (tc.blockSize));
        StageRig rig (48000.0, tc.maximumBlockSize, 100.0f);

        std::mt19937 rng (13);
        const auto heard = noise (2, 256, rng);
        // An audible block comes first, so a later null can only be due to the block length and
        // not to a sidechain that was never heard.
        ASSERT_NE (rig.stage.process (heard, 0, 2, 1.0f), nullptr);

        const auto block = noise (2, tc.blockSize, rng);
        EXPECT_EQ (rig.stage.process (block, 0, 2, 1.0f) != nullptr, tc.fed);
        EXPECT_EQ (rig.stage.sidechainInUse.load(), tc.fed);
    }
}

TEST (SidechainTest, OversizedBlockGetsDeltaOnlyOverTheCapacity)
{
    PluginRig rig (juce::AudioChannelSet::stereo());
    rig.set ("range", 0.0f);
    rig.set ("delta", 1.0f);
    rig.p.prepareToPlay (48000.0, 512);

    std::mt19937 rng (14);
    const auto voice = noise (2, 5000, rng);
    const auto music = noise (2, 5000, rng);
    auto buffer = rig.hostBuffer (voice, &music);
    rig.process (buffer);

    EXPECT_FALSE (ProcessorProbe::sidechain (rig.p).sidechainInUse.load());
    // The block of 5000 exceeds the capacity of 4096 for a preparation of 512. The first 4096
    // samples become delta, which is zero without range, and the remaining 904 keep the main
    // signal unchanged.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 5000; ++i)
            ASSERT_EQ (buffer.getSample (c, i), i < 4096 ? 0.0f : voice.getSample (c, i)) << "channel " << c << ", sample " << i;
}
