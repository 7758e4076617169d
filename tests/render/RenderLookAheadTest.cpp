// tolvo-render with Look-ahead: the plug-in then plays its output late by the
// latency it reports, and every file the renderer writes must still lie on top
// of its input: the same length, no offset, in every pass and in batches.
#include "ProcessorHelpers.h"
#include "plugin/FactoryPresets.h"
#include "RenderHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

using namespace render_testing;

namespace
{
/** The look-ahead in samples, as a host counts it. */
int samplesOf (double ms, double rate)
{
    // Rounds to the nearest sample: 0.1 ms at 44100 Hz is 4.41 and gives 4, while 10 ms gives
    // exactly 441.
    return (int) std::lround (ms * rate / 1000.0);
}

/** A quiet tone that steps in level (something to ride) with one loud click
    at `click`, far above everything else in the file. */
juce::AudioBuffer<float> toneWithClick (int channels, int length, double rate, int click)
{
    auto b = unevenVoice (channels, length, rate);
    // Brings the tone's two levels from 0.5 and 0.03 down to 0.025 and 0.0015, so the 0.8 click
    // stands 32 times above the loudest tone peak and can serve as a position marker after the
    // ride has changed the gain.
    b.applyGain (0.05f);
    for (int c = 0; c < channels; ++c)
        b.setSample (c, click, 0.8f);
    return b;
}

/** The processor driven as a host drives it, set up by `setUp` before
    preparing: the voice (and music, silent after its end) and then `latency`
    samples of silence, with the first `latency` samples of the output dropped. */
juce::AudioBuffer<float> rideWithLatencyTakenOff (const juce::AudioBuffer<float>& voice, const juce::AudioBuffer<float>* music,
                                                  double rate, int block, int latency, const std::function<void (TolvoAudioProcessor&)>& setUp)
{
    TolvoAudioProcessor p;
    const int mainChannels = voice.getNumChannels(), musicChannels = music != nullptr ? music->getNumChannels() : 0;
    // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and cannot be used
    // in a function that returns a buffer.
    EXPECT_TRUE (testing_support::setLayout (p, mainChannels, musicChannels));
    setUp (p);
    p.setRateAndBufferSizeDetails (rate, block);
    p.prepareToPlay (rate, block);

    const int length = voice.getNumSamples();
    // The buffer starts with undefined contents, but the loop below writes every index from 0 to
    // length - 1 exactly once per channel, so it needs no clearing.
    juce::AudioBuffer<float> out (mainChannels, length);
    juce::MidiBuffer midi;
    // Runs `latency` samples past the voice so that its delayed tail comes out. With 72123
    // samples, a latency of 480 and blocks of 512, that is 141 full blocks and a last one of 411.
    for (int pos = 0; pos < length + latency; pos += block)
    {
        const int n = std::min (block, length + latency - pos);
        juce::AudioBuffer<float> b (mainChannels + musicChannels, n);
        // Whatever the copies below don't reach must be silence: the tail after the voice, and the
        // music channels once the music has ended.
        b.clear();
        // A block may straddle the voice's end or start beyond it, hence both the clipped count
        // and the check on `pos`.
        for (int c = 0; c < mainChannels; ++c)
            if (pos < length)
                b.copyFrom (c, 0, voice, c, pos, std::min (n, length - pos));
        // Music goes in the channels after the voice's and is read from the same `pos`, with no
        // shift for the latency. Without music the count is zero, so the null pointer is never
        // dereferenced.
        for (int c = 0; c < musicChannels; ++c)
            if (pos < music->getNumSamples())
                b.copyFrom (mainChannels + c, 0, *music, c, pos, std::min (n, music->getNumSamples() - pos));
        p.processBlock (b, midi);

        // Output sample `pos + i` belongs to input sample `pos + i - latency`. With a latency of
        // 882 and blocks of 100, eight whole blocks and 82 samples of the ninth fall before zero
        // and are dropped.
        for (int i = 0; i < n; ++i)
            if (const int at = pos + i - latency; at >= 0 && at < length)
                for (int c = 0; c < mainChannels; ++c)
                    out.setSample (c, at, b.getSample (c, i));
    }
    return out;
}

// The same ride with only the look-ahead parameter set. `latency` is not derived from
// `lookAheadMs`, so the caller must pass a matching pair, such as 10 ms and 240 samples at 24 kHz;
// otherwise the result is shifted.
juce::AudioBuffer<float> rideWithLatencyTakenOff (const juce::AudioBuffer<float>& voice, const juce::AudioBuffer<float>* music,
                                                  double rate, int block, float lookAheadMs, int latency)
{
    return rideWithLatencyTakenOff (voice, music, rate, block, latency, [lookAheadMs] (TolvoAudioProcessor& p)
                                    { testing_support::setParam (p, "lookAhead", lookAheadMs); });
}

// Takes `args` by value, so the caller's list stays untouched. The options go in front, which
// keeps the caller's own options and file paths in their order.
juce::StringArray withLookAhead (float ms, juce::StringArray args)
{
    args.insert (0, "--quiet");
    args.insert (1, "--set");
    args.insert (2, "lookAhead=" + juce::String (ms));
    return args;
}
} // namespace

TEST (RenderLookAhead, WrittenFileIsTheInputsLengthAndLiesOnTopOfIt)
{
    struct Case
    {
        double rate;
        float ms;
        int block;
        int latency; // ms * rate / 1000, rounded
    };
    const Case cases[] = {
        { 48000.0, 10.0f, 512, 480 },
        { 48000.0, 20.0f, 4096, 960 }, // the whole latency inside one block
        { 44100.0, 10.0f, 512, 441 },
        { 44100.0, 20.0f, 100, 882 }, // the latency's silence spans several blocks
        { 44100.0, 0.1f, 64, 4 }, // 4.41 samples
    };

    // The folder is named after the running test and emptied on construction, so a second
    // TestFolder in the same test would wipe this one.
    TestFolder dir;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.ms << " ms at " << c.rate << " Hz, block " << c.block);
        // Checks the hand-written latency against the rounding rule first, so a wrong table row
        // stops the test before it can look like a rendering error.
        ASSERT_EQ (samplesOf (c.ms, c.rate), c.latency);
        const int length = (int) (1.5 * c.rate) + 123; // no multiple of any block
        const int click = (int) c.rate + 37;
        const auto input = toneWithClick (2, length, c.rate, click);
        // Each case overwrites the same file. 32 bits are needed because the flat render is
        // compared with `input` sample for sample, and a coarser format would already have changed
        // the values.
        writeAudio (dir["in.wav"], input, c.rate, 32);
        const auto in = dir["in.wav"].getFullPathName();
        const auto block = juce::String (c.block);

        // Amount 0 leaves the voice as it is: the file is the input, bit for bit.
        auto o = renderInProcess (withLookAhead (c.ms, { "--set", "range=0", "--block", block, in, dir["flat.wav"].getFullPathName() }));
        ASSERT_EQ (o.code, 0) << o.err;
        const auto flat = readAudio (dir["flat.wav"]).samples;
        EXPECT_EQ (flat.getNumSamples(), length);
        EXPECT_TRUE (identical (flat, input));

        // Ridden: the plug-in's own output with the latency taken off.
        o = renderInProcess (withLookAhead (c.ms, { "--block", block, in, dir["ridden.wav"].getFullPathName() }));
        ASSERT_EQ (o.code, 0) << o.err;
        const auto ridden = readAudio (dir["ridden.wav"]).samples;
        // ASSERT, because the subtraction below runs over `length` samples and would go out of
        // range on a shorter file.
        ASSERT_EQ (ridden.getNumSamples(), length);
        EXPECT_TRUE (identical (ridden, rideWithLatencyTakenOff (input, nullptr, c.rate, c.block, c.ms, c.latency)));
        // Independent of the reference ride: if the file and the reference were both shifted by
        // the same wrong latency, they would still match each other but the click would have
        // moved.
        EXPECT_EQ (testing_support::loudestAt (ridden), click);

        // The ride did something, so lying on top of the input is no copy of it.
        juce::AudioBuffer<float> diff (ridden);
        // Subtracts the input, leaving only what the ride changed. The 0.001 threshold is passed
        // by a gain change of about 0.125 % on the 0.8 click, or 4 % on the 0.025 tone.
        for (int ch = 0; ch < 2; ++ch)
            diff.addFrom (ch, 0, input, ch, 0, length, -1.0f);
        EXPECT_GT (diff.getMagnitude (0, length), 1.0e-3f);
    }
}

TEST (RenderLookAhead, MusicOnTheSidechainStaysInStepWithTheVoice)
{
    TestFolder dir;
    constexpr double rate = 24000.0;
    constexpr int length = 3 * 24000 + 11, latency = 240; // 10 ms
    const auto voice = toneWithClick (1, length, rate, 36000);
    writeAudio (dir["voice.wav"], voice, rate, 32);

    // Music shorter than the voice (silent after its end) and longer (cut at the voice's end).
    for (const int musicLength : { 2 * 24000 + 5, length + 24000 })
    {
        SCOPED_TRACE (musicLength);
        // Two music channels over a mono voice, so the reference runs three channels. The short
        // music has 48005 samples against the voice's 72011, leaving 24006 samples of silence at
        // the end.
        const auto music = sine (2, musicLength, rate, 0.3f, 700.0);
        writeAudio (dir["music.wav"], music, rate, 32);

        const auto o = renderInProcess (withLookAhead (10.0f, { "--block", "256", "--sidechain", dir["music.wav"].getFullPathName(), dir["voice.wav"].getFullPathName(), dir["over.wav"].getFullPathName() }));
        ASSERT_EQ (o.code, 0) << o.err;
        const auto over = readAudio (dir["over.wav"]).samples;
        ASSERT_EQ (over.getNumSamples(), length);
        // The reference reads voice and music from the same position, so an offset between them
        // that alters the ride shows up as a sample difference.
        EXPECT_TRUE (identical (over, rideWithLatencyTakenOff (voice, &music, rate, 256, 10.0f, latency)));
    }
}

TEST (RenderLookAhead, LoudnessAndEvenPassesKeepTheLengthAndTheClickInPlace)
{
    TestFolder dir;
    constexpr double rate = 48000.0;
    constexpr int length = 5 * 48000 + 77, click = 3 * 48000 + 5;
    const auto input = toneWithClick (2, length, rate, click);
    writeAudio (dir["in.wav"], input, rate, 32);
    const auto in = dir["in.wav"].getFullPathName();

    const juce::StringArray passes[] = { { "--loudness", "podcast" }, { "--even" }, { "--even", "--loudness", "podcast" } };
    for (const auto& pass : passes)
    {
        SCOPED_TRACE (pass.joinIntoString (" "));
        // `pass` is copied into the call, so the trace above keeps showing only the options under
        // test.
        auto args = withLookAhead (10.0f, pass);
        args.addArray ({ in, dir["out.wav"].getFullPathName() });
        const auto o = renderInProcess (args);
        ASSERT_EQ (o.code, 0) << o.err;
        const auto out = readAudio (dir["out.wav"]).samples;
        // The reference ride applies neither the loudness nor the even pass, so these files are
        // judged by length and click position instead of sample equality.
        EXPECT_EQ (out.getNumSamples(), length);
        EXPECT_EQ (testing_support::loudestAt (out), click);
    }
}

TEST (RenderLookAhead, LoudnessWithAnIdleLimiterIsTheRiddenFileTimesOneGain)
{
    // Quiet enough that the delivery gain leaves every peak under the ceiling:
    // the measuring pass and the written one must see the same aligned ride.
    TestFolder dir;
    constexpr double rate = 48000.0;
    constexpr int length = 6 * 48000 + 300;
    auto input = unevenVoice (2, length, rate);
    input.applyGain (0.1f);
    writeAudio (dir["in.wav"], input, rate, 32);
    const auto in = dir["in.wav"].getFullPathName();

    auto o = renderInProcess (withLookAhead (10.0f, { in, dir["plain.wav"].getFullPathName() }));
    ASSERT_EQ (o.code, 0) << o.err;
    o = renderInProcess (withLookAhead (10.0f, { "--loudness", "podcast", in, dir["loud.wav"].getFullPathName() }));
    ASSERT_EQ (o.code, 0) << o.err;

    const auto plain = readAudio (dir["plain.wav"]).samples, loud = readAudio (dir["loud.wav"]).samples;
    ASSERT_EQ (plain.getNumSamples(), length);
    // No `--block` is given, so the 512 here has to agree with the block size the renderer uses by
    // default.
    EXPECT_TRUE (identical (plain, rideWithLatencyTakenOff (input, nullptr, rate, 512, 10.0f, 480)));
    ASSERT_EQ (loud.getNumSamples(), length);
    // Takes the gain as the ratio of the two peaks in the first channel, which holds for the whole
    // file only if no peak was limited.
    const double gain = (double) loud.getMagnitude (0, 0, length) / plain.getMagnitude (0, 0, length);
    ASSERT_GT (gain, 1.5); // it was turned up
    int off = 0;
    // The gain is itself a ratio of rounded samples, so a tolerance scaled by it is allowed. A
    // misalignment still shows: the 220 Hz input tone at 0.05 moves by up to 0.0014 per sample,
    // well above 0.0001. Counting gives one failure instead of up to 576600.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            off += std::abs (loud.getSample (c, i) - gain * plain.getSample (c, i)) > 1.0e-4 * gain ? 1 : 0;
    EXPECT_EQ (off, 0);
}

TEST (RenderLookAhead, BatchRendersEachFileAsItsOwnRenderDoes)
{
    TestFolder dir;
    constexpr double rate = 44100.0;
    const std::map<juce::String, int> clicks { { "a.wav", 20000 }, { "b.wav", 70000 } };
    // The two inputs differ in length, channel count and bit depth, so settings carried over from
    // one job to the other would show.
    writeAudio (dir["a.wav"], toneWithClick (1, 44100 + 13, rate, clicks.at ("a.wav")), rate, 32);
    writeAudio (dir["b.wav"], toneWithClick (2, 2 * 44100 + 999, rate, clicks.at ("b.wav")), rate, 24);

    auto o = renderInProcess (withLookAhead (10.0f, { "--jobs", "2", dir["a.wav"].getFullPathName(), dir["b.wav"].getFullPathName(), "--out-dir", dir["out"].getFullPathName() }));
    ASSERT_EQ (o.code, 0) << o.err;

    for (const auto* name : { "a.wav", "b.wav" })
    {
        SCOPED_TRACE (name);
        // `alone.wav` is replaced on each turn, so it must be compared before the next one.
        o = renderInProcess (withLookAhead (10.0f, { dir[name].getFullPathName(), dir["alone.wav"].getFullPathName() }));
        ASSERT_EQ (o.code, 0) << o.err;
        const auto batch = readAudio (dir["out"].getChildFile (name)).samples;
        EXPECT_EQ (batch.getNumSamples(), readAudio (dir[name]).samples.getNumSamples());
        EXPECT_TRUE (identical (batch, readAudio (dir["alone.wav"]).samples));
        EXPECT_EQ (testing_support::loudestAt (batch), clicks.at (name));
    }
}

TEST (RenderLookAhead, SavedStateCarriesTheLookAhead)
{
    TestFolder dir;
    constexpr double rate = 48000.0;
    constexpr int length = 2 * 48000;
    const auto input = toneWithClick (1, length, rate, 60000);
    writeAudio (dir["in.wav"], input, rate, 32);
    const auto in = dir["in.wav"].getFullPathName();

    auto o = renderInProcess (withLookAhead (20.0f, { "--save-state", dir["ahead.state"].getFullPathName(), in, dir["set.wav"].getFullPathName() }));
    ASSERT_EQ (o.code, 0) << o.err;
    // Look-ahead is not given on this command line, so it can only come from the saved state.
    o = renderInProcess ({ "--quiet", "--state", dir["ahead.state"].getFullPathName(), in, dir["state.wav"].getFullPathName() });
    ASSERT_EQ (o.code, 0) << o.err;
    o = renderInProcess ({ "--quiet", in, dir["none.wav"].getFullPathName() });
    ASSERT_EQ (o.code, 0) << o.err;

    const auto set = readAudio (dir["set.wav"]).samples;
    EXPECT_TRUE (identical (set, readAudio (dir["state.wav"]).samples));
    EXPECT_TRUE (identical (set, rideWithLatencyTakenOff (input, nullptr, rate, 512, 20.0f, 960)));
    // The control: if look-ahead made no difference to the output, the state comparison above
    // would pass without proving anything.
    EXPECT_FALSE (identical (set, readAudio (dir["none.wav"]).samples));
}

TEST (RenderLookAhead, FactoryPresetsThatListenAheadRenderInLine)
{
    TestFolder dir;
    constexpr double rate = 44100.0;
    constexpr int length = 3 * 44100 + 5, click = 2 * 44100 + 17;
    const auto input = toneWithClick (2, length, rate, click);
    writeAudio (dir["in.wav"], input, rate, 32);

    int ahead = 0;
    for (const auto& preset : tolvo::factoryPresets())
    {
        if (preset.lookAhead <= 0.0f)
            continue;
        SCOPED_TRACE (preset.name);
        ++ahead;
        // Goes without `withLookAhead`, since the preset itself has to bring the setting.
        const auto o = renderInProcess ({ "--quiet", "--preset", preset.name, dir["in.wav"].getFullPathName(), dir["out.wav"].getFullPathName() });
        ASSERT_EQ (o.code, 0) << o.err;
        const auto out = readAudio (dir["out.wav"]).samples;
        ASSERT_EQ (out.getNumSamples(), length);
        EXPECT_EQ (testing_support::loudestAt (out), click);
        // The reference loads the preset as a state chunk before preparing, and its latency is
        // worked out from the preset's own milliseconds. Capturing `preset` by reference is fine
        // because the callback runs within this call.
        const auto expected = rideWithLatencyTakenOff (input, nullptr, rate, 512, samplesOf (preset.lookAhead, rate), [&preset] (TolvoAudioProcessor& p)
                                                       {
            const auto chunk = tolvo::factoryPresetState (preset);
            p.setStateInformation (chunk.getData(), (int) chunk.getSize()); });
        EXPECT_TRUE (identical (out, expected));
    }
    EXPECT_GT (ahead, 0); // the renderer's presets are the plug-in's
}
