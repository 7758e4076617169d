// tolvo-render --loudness: the written file measured by libebur128 itself, the
// limiter's footprint, what cannot be normalised, and batches on several cores.
#include "family/audio/TruePeak.h"
#include "RenderHelpers.h"
#include "VoiceSignal.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace render_testing;

namespace
{
// Generated voices and tones are rendered by tolvo-render in process, and the written files are
// read back and judged by a separate libebur128 meter, not by the renderer's own figures. The
// helpers build a signal, measure it with either meter and parse the JSON summary. Several tests
// render the same input a second time without loudness options or with another job count, so that
// a sample or byte comparison isolates what the option changed. Helpers and tests share one sample
// rate, and measureReference assumes it whatever buffer it gets.
constexpr double rate = 48000.0;
constexpr double pi = juce::MathConstants<double>::pi;

/** libebur128's own figures (its true peak included), independent of the renderer. */
struct Reference
{
    // Integrated loudness in LUFS, and true peak in dBTP as the largest over the channels.
    double integrated = 0.0, truePeak = 0.0;
};

// Feeds the whole signal in a single call and then asks for the gated global loudness and the
// channel peaks. A signal at another rate than 48 kHz would be weighted and gated wrongly, since
// the meter is told this file's rate.
Reference measureReference (const juce::AudioBuffer<float>& signal)
{
    const int channels = signal.getNumChannels(), length = signal.getNumSamples();
    // ebur128_destroy wants the address of a state pointer, so the deleter passes that of its own
    // copy. Both mode flags are needed: without its flag, the loudness or the true peak query
    // returns an error instead of a figure.
    std::unique_ptr<ebur128_state, void (*) (ebur128_state*)> meter (
        ebur128_init ((unsigned int) channels, (unsigned long) rate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK),
        [] (ebur128_state* s) { ebur128_destroy (&s); });

    // JUCE keeps each channel in its own array, while libebur128 reads whole frames. In stereo,
    // sample 3 of channel 1 lands at 3 * 2 + 1 = 7.
    std::vector<float> interleaved ((size_t) (channels * length));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            interleaved[(size_t) (i * channels + c)] = signal.getSample (c, i);
    // The last argument counts frames, not floats, so it is length and not the size of the vector.
    ebur128_add_frames_float (meter.get(), interleaved.data(), (size_t) length);

    Reference r;
    ebur128_loudness_global (meter.get(), &r.integrated);
    double peak = 0.0, v = 0.0;
    for (int c = 0; c < channels; ++c)
        if (ebur128_true_peak (meter.get(), (unsigned int) c, &v) == EBUR128_SUCCESS)
            peak = std::max (peak, v);
    // The library reports a linear peak where 1.0 is 0 dBTP. A silent signal leaves the peak at 0
    // and gives minus infinity here.
    r.truePeak = 20.0 * std::log10 (peak);
    return r;
}

/** The family detector's largest point over a whole signal, in dBTP. */
double familyTruePeak (const juce::AudioBuffer<float>& signal)
{
    // Kept linear until the return, and shared by the channels, so the result is the loudest point
    // of any of them.
    float peak = 0.0f;
    for (int c = 0; c < signal.getNumChannels(); ++c)
    {
        // A new detector for each channel, so the tail of one channel does not ring into the start
        // of the next.
        family::TruePeak detector;
        peak = std::max (peak, detector.pushBlock (signal.getReadPointer (c), signal.getNumSamples()));
        // The interpolator reads a peak only once the samples around it have moved through its
        // taps. Pushing numTaps zeros lets the last samples of the signal be counted too.
        for (int i = 0; i < family::TruePeak::numTaps; ++i)
            peak = std::max (peak, detector.push (0.0f));
    }
    return 20.0 * std::log10 ((double) peak);
}

/** Speech-like material: phrases at uneven levels with pauses of room noise. */
juce::AudioBuffer<float> speech (double seconds, std::uint32_t seed = 12345)
{
    // The default seed is fixed, so repeated calls ask for the same voice, and tests that need
    // other phrases pass another one. The buffer takes its length from the left side, so the right
    // must hold at least as many samples.
    const auto v = tolvo_bench::VoiceSignal::make (rate, seconds, seed);
    juce::AudioBuffer<float> b (2, (int) v.left.size());
    b.copyFrom (0, 0, v.left.data(), b.getNumSamples());
    b.copyFrom (1, 0, v.right.data(), b.getNumSamples());
    return b;
}

// The same sine in every channel, with linear amplitude and the phase in radians. The amplitude is
// that of the wave, which the samples need not reach.
juce::AudioBuffer<float> tone (int channels, double seconds, double amplitude, double freq, double phase = 0.0)
{
    juce::AudioBuffer<float> b (channels, (int) (seconds * rate));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (c, i, (float) (amplitude * std::sin (2.0 * pi * freq * i / rate + phase)));
    return b;
}

// Text that does not parse gives a void var, whose entries read as false, 0 or an empty string, so
// a broken summary fails the checks that expect true.
juce::var readJson (const juce::File& file)
{
    return juce::JSON::parse (file.loadFileAsString());
}
} // namespace

// Two interpolators of different design need not agree exactly, so the family detector is held to
// within 0.2 dB of libebur128 on signals chosen to be hard between the samples.
TEST (RenderLoudness, FamilyTruePeakAgreesWithLibebur128)
{
    struct Case
    {
        const char* what;
        juce::AudioBuffer<float> signal;
    };
    // Tones fade in and out over 10 ms: a tone switched on at full level rings
    // at its onset, and each interpolator rings its own way. Intersample peaks:
    // fs/4 at 45 degrees reads 3 dB over its samples; an isolated pair of
    // large samples of opposite sign rings between them.
    const auto faded = [] (juce::AudioBuffer<float> b)
    {
        // 0.01 s is 480 samples at each end. The buffer comes in by value, so the ramps change a
        // copy that is then returned.
        const int fade = (int) (0.01 * rate), length = b.getNumSamples();
        for (int c = 0; c < b.getNumChannels(); ++c)
        {
            b.applyGainRamp (c, 0, fade, 0.0f, 1.0f);
            b.applyGainRamp (c, length - fade, fade, 1.0f, 0.0f);
        }
        return b;
    };
    // The two large samples are set after the fades, one second into a two second tone at 0.01, so
    // no ramp scales them and the tone around them hardly adds to their peak.
    auto pair = faded (tone (1, 2.0, 0.01, 440.0));
    pair.setSample (0, 48000, 0.9f);
    pair.setSample (0, 48001, -0.9f);
    // The fs/4 tone has samples of only 0.5 (-6 dBFS) under a wave of 0.707 (-3 dBTP). The fs/6
    // tone steps through 30, 90 and 150 degrees, so one of its samples does sit on the crest.
    const Case cases[] = {
        { "1 kHz at -6 dBFS", faded (tone (2, 2.0, 0.5, 1000.0)) },
        { "997 Hz at -0.5 dBFS", faded (tone (1, 2.0, 0.944, 997.0, 0.3)) },
        { "15 kHz at -3 dBFS", faded (tone (1, 2.0, 0.708, 15000.0, 0.1)) },
        { "fs/4 at 45 degrees", faded (tone (1, 2.0, 0.5 * std::sqrt (2.0), rate / 4.0, pi / 4.0)) },
        { "fs/6 at 30 degrees", faded (tone (1, 2.0, 0.9, rate / 6.0, pi / 6.0)) },
        { "a full-scale pair of opposite samples", pair },
        { "speech", speech (20.0) },
        { "speech, other phrases", speech (20.0, 777) },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (familyTruePeak (c.signal), measureReference (c.signal).truePeak, 0.2) << c.what << ": " << familyTruePeak (c.signal) << " " << measureReference (c.signal).truePeak;
}

TEST (RenderLoudness, WrittenFileMeetsTheTargetAndTheCeiling)
{
    struct Case
    {
        juce::StringArray args;
        double lufs, dbtp;
    };
    // Expected target and ceiling for each set of options. A number that begins with a dash must
    // be taken as a value and not as an option, and a preset name is accepted in capitals.
    const Case cases[] = {
        { { "--loudness", "podcast" }, -16.0, -1.0 },
        { { "--loudness", "broadcast" }, -23.0, -1.0 },
        { { "--loudness", "streaming" }, -14.0, -1.0 },
        { { "--loudness", "-19.5", "--true-peak", "-3" }, -19.5, -3.0 },
        { { "--true-peak", "-2", "--loudness", "PODCAST" }, -16.0, -2.0 }, // a ceiling given stays
    };

    TestFolder dir;
    writeAudio (dir["voice.wav"], speech (8.0), rate, 24);

    for (const auto& c : cases)
    {
        const auto what = c.args.joinIntoString (" ");
        auto args = c.args;
        args.addArray ({ "--quiet", "--json", dir["s.json"].getFullPathName(), dir["voice.wav"].getFullPathName(), dir["out.wav"].getFullPathName() });
        const auto o = renderInProcess (args);
        // Every case writes to the same out.wav and s.json. Stopping on a failed render keeps the
        // checks below from reading the files of the case before.
        ASSERT_EQ (o.code, 0) << what << ": " << o.err;

        const auto written = readAudio (dir["out.wav"]);
        // The limiter may neither pad nor trim: 8 s at 48 kHz must come back as 384000 samples, at
        // the 24 bits of the input.
        ASSERT_EQ (written.samples.getNumSamples(), (int) (8.0 * rate)) << what;
        EXPECT_EQ (written.bits, 24) << what;
        const auto measured = measureReference (written.samples);
        // Loudness may miss by 0.1 LU, but the ceiling below has no tolerance and must hold by
        // libebur128's reading.
        EXPECT_NEAR (measured.integrated, c.lufs, 0.1) << what;
        EXPECT_LE (measured.truePeak, c.dbtp) << what;

        const auto json = readJson (dir["s.json"]);
        EXPECT_TRUE ((bool) json["normalised"]) << what;
        EXPECT_EQ ((double) json["target_lufs"], c.lufs) << what;
        EXPECT_EQ ((double) json["ceiling_dbtp"], c.dbtp) << what;
        // A figure rounded to one decimal can be off by 0.05; the extra 0.001 absorbs
        // floating-point error at that edge.
        EXPECT_NEAR ((double) json["loudness_out"]["integrated_lufs"], measured.integrated, 0.051) << what;
        EXPECT_NE (o.out.find ("normalised     "), std::string::npos) << o.out;
        EXPECT_NE (o.out.find ("limiter        "), std::string::npos) << o.out;
    }
}

TEST (RenderLoudness, WithoutLimitingTheOutputIsTheRiddenFileTimesOneGain)
{
    // A quiet voice brought to -23 LUFS keeps its peaks far below -1 dBTP.
    TestFolder dir;
    // Written at 32 bits, because rounding to 24 bits would spoil the exact sample comparison at
    // the end.
    auto voice = unevenVoice (2, (int) (6.0 * rate), rate);
    voice.applyGain (0.1f);
    writeAudio (dir["voice.wav"], voice, rate, 32);

    auto o = renderInProcess ({ "--quiet", dir["voice.wav"].getFullPathName(), dir["ridden.wav"].getFullPathName() });
    ASSERT_EQ (o.code, 0) << o.err;
    o = renderInProcess ({ "--quiet", "--loudness", "broadcast", "--json", dir["s.json"].getFullPathName(), dir["voice.wav"].getFullPathName(), dir["loud.wav"].getFullPathName() });
    ASSERT_EQ (o.code, 0) << o.err;

    const auto ridden = readAudio (dir["ridden.wav"]).samples;
    const auto loud = readAudio (dir["loud.wav"]).samples;
    // The loops below index both files by the length of one, so equal lengths have to be certain
    // first.
    ASSERT_EQ (loud.getNumSamples(), ridden.getNumSamples());

    const auto json = readJson (dir["s.json"]);
    EXPECT_EQ ((double) json["limiter_max_db"], 0.0);
    EXPECT_EQ ((double) json["limiter_active_s"], 0.0);
    EXPECT_NE (o.out.find ("limiter        idle"), std::string::npos) << o.out;

    // One gain, the same float for every sample, close to what the JSON says.
    const float gain = loud.getSample (0, 100) / ridden.getSample (0, 100);
    // The tolerance covers a gain given to one decimal.
    EXPECT_NEAR (20.0 * std::log10 (gain), (double) json["normalisation_gain_db"], 0.05);
    // Both channels are held to the gain taken from channel 0, so a gain worked out per channel
    // would fail.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < loud.getNumSamples(); ++i)
            ASSERT_EQ (loud.getSample (c, i), ridden.getSample (c, i) * gain) << "channel " << c << ", sample " << i;
}

TEST (RenderLoudness, IsolatedIntersamplePeaksAreLimitedOnlyAroundThem)
{
    // A steady quiet voice with three clicks whose true peaks sit far above
    // everything else: a plain gain would push them over the ceiling.
    TestFolder dir;
    // A mono sine at 0.05 reads near -29 LUFS, so reaching -20 takes some 9 dB or more. That would
    // lift a click of 0.6 to about 1.7, well over the ceiling of 0.89 (-1 dBTP).
    auto voice = tone (1, 8.0, 0.05, 300.0);
    const int clicks[] = { 96000, 192000, 288000 };
    for (int at : clicks)
    {
        voice.setSample (0, at, 0.6f);
        voice.setSample (0, at + 1, -0.6f);
    }
    writeAudio (dir["voice.wav"], voice, rate, 32);

    // Both renders share bypass=on, so whatever differs between their outputs comes from the
    // loudness step.
    auto o = renderInProcess ({ "--quiet", "--set", "bypass=on", dir["voice.wav"].getFullPathName(), dir["ridden.wav"].getFullPathName() });
    ASSERT_EQ (o.code, 0) << o.err;
    o = renderInProcess ({ "--quiet", "--set", "bypass=on", "--loudness", "-20", "--json", dir["s.json"].getFullPathName(), dir["voice.wav"].getFullPathName(), dir["out.wav"].getFullPathName() });
    ASSERT_EQ (o.code, 0) << o.err;

    const auto ridden = readAudio (dir["ridden.wav"]).samples;
    const auto out = readAudio (dir["out.wav"]).samples;
    const auto measured = measureReference (out);
    EXPECT_NEAR (measured.integrated, -20.0, 0.1);
    EXPECT_LE (measured.truePeak, -1.0);

    // Far from the clicks every sample is the ridden one times the gain; the
    // limiter works only within a few ms before and a few hundred ms after.
    const auto json = readJson (dir["s.json"]);
    const float gain = out.getSample (0, 48000) / ridden.getSample (0, 48000);
    EXPECT_GT ((double) json["limiter_max_db"], 3.0);
    // Half a second allowed for each of the three clicks, out of 8 s in all.
    EXPECT_LT ((double) json["limiter_active_s"], 3 * 0.5);
    int touched = 0;
    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        // The window opens about 4 ms before a click and closes half a second after it. For the
        // click at 96000 it holds samples 95801 to 119999.
        const bool nearClick = std::any_of (std::begin (clicks), std::end (clicks), [i] (int at)
                                            { return i > at - 200 && i < at + 24000; });
        if (! nearClick)
            ASSERT_EQ (out.getSample (0, i), ridden.getSample (0, i) * gain) << "sample " << i;
        else
            touched += out.getSample (0, i) != ridden.getSample (0, i) * gain ? 1 : 0;
    }
    // Without this, a limiter that did nothing would pass the loop above.
    EXPECT_GT (touched, 0);
}

TEST (RenderLoudness, SilenceAndTooShortAreWrittenRiddenButNotNormalised)
{
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> signal;
        const char* why;
    };
    juce::AudioBuffer<float> silence (2, (int) (3.0 * rate));
    // A new AudioBuffer holds undefined samples, so silence has to be written into it.
    silence.clear();
    // Integrated loudness is built from blocks of 400 ms, and a tone of 0.3 s does not fill one.
    const Case cases[] = {
        { "silence.wav", silence, "no, it is silent" },
        { "short.wav", tone (1, 0.3, 0.3, 500.0), "no, too short or too quiet" },
    };

    TestFolder dir;
    for (const auto& c : cases)
    {
        writeAudio (dir[c.name], c.signal, rate, 24);
        const auto o = renderInProcess ({ "--quiet", "--loudness", "podcast", "--json", dir["s.json"].getFullPathName(), dir[c.name].getFullPathName(), dir["out.wav"].getFullPathName() });
        // Having nothing to normalise is not a failure: the file is still written and the exit
        // code stays 0.
        ASSERT_EQ (o.code, 0) << c.name << ": " << o.err;
        EXPECT_NE (o.out.find (std::string ("normalised     ") + c.why), std::string::npos) << o.out;
        EXPECT_EQ (o.out.find ("limiter "), std::string::npos) << o.out;

        const auto json = readJson (dir["s.json"]);
        EXPECT_FALSE ((bool) json["normalised"]) << c.name;
        EXPECT_TRUE (json["not_normalised_because"].toString().isNotEmpty()) << c.name;

        // Written as ridden: what a render without --loudness writes.
        ASSERT_EQ (renderInProcess ({ "--quiet", dir[c.name].getFullPathName(), dir["plain.wav"].getFullPathName() }).code, 0);
        EXPECT_TRUE (identical (readAudio (dir["out.wav"]).samples, readAudio (dir["plain.wav"]).samples)) << c.name;
    }
}

TEST (RenderBatch, JobsRenderEveryFileAsOneJobDoes)
{
    TestFolder dir;
    writeAudio (dir["a.wav"], speech (6.0, 1), rate, 24);
    // The bad input sits between two good ones, so the file after it shows that the batch carries
    // on.
    dir["b.wav"].replaceWithText ("not audio");
    writeAudio (dir["c.flac"], speech (5.0, 2), rate, 16);

    juce::MemoryBlock first[2];
    for (int run = 0; run < 2; ++run)
    {
        const auto outDir = dir[run == 0 ? "one" : "two"];
        const auto o = renderInProcess ({ "--quiet", "--loudness", "podcast", "--jobs", run == 0 ? "1" : "2", "--json", dir["batch.json"].getFullPathName(), dir["a.wav"].getFullPathName(), dir["b.wav"].getFullPathName(), dir["c.flac"].getFullPathName(), "--out-dir", outDir.getFullPathName() });
        // One failed file makes the whole batch return 1, though the other two are written.
        EXPECT_EQ (o.code, 1);
        EXPECT_NE (o.err.find ("b.wav"), std::string::npos) << o.err;
        EXPECT_EQ (std::count (o.err.begin(), o.err.end(), '\n'), 1) << o.err;

        // In input order, whichever finished first.
        const auto a = o.out.find ("a.wav  6.0 s"), c = o.out.find ("c.flac  5.0 s"), total = o.out.find ("total  3 files, 2 rendered, 1 failed");
        // find returns the largest size_t when the text is absent, so a missing total would pass
        // the order checks below. Presence is therefore asserted first.
        ASSERT_NE (a, std::string::npos) << o.out;
        ASSERT_NE (c, std::string::npos) << o.out;
        ASSERT_NE (total, std::string::npos) << o.out;
        EXPECT_LT (a, c);
        EXPECT_LT (c, total);
        EXPECT_NE (o.out.find ("2 normalised, limiter"), std::string::npos) << o.out;

        const auto json = readJson (dir["batch.json"]);
        // The failed file keeps its place in the list, with an error entry, so indexes still
        // follow the input order.
        ASSERT_EQ (json["files"].size(), 3);
        EXPECT_TRUE (json["files"][0]["input"].toString().endsWith ("a.wav"));
        EXPECT_TRUE (json["files"][1]["error"].toString().isNotEmpty());
        EXPECT_TRUE (json["files"][2]["input"].toString().endsWith ("c.flac"));
        EXPECT_EQ ((int) json["total"]["normalised"], 2);

        // Directories and hidden files count as well, so a leftover temporary or a stub for b.wav
        // would make more than two.
        EXPECT_EQ (outDir.findChildFiles (juce::File::findFilesAndDirectories, false).size(), 2);
        outDir.getChildFile ("a.wav").loadFileAsData (first[run]);
    }

    // Byte for byte.
    ASSERT_GT (first[0].getSize(), 1000u);
    EXPECT_TRUE (first[0] == first[1]);
    juce::MemoryBlock c1, c2;
    dir["one"].getChildFile ("c.flac").loadFileAsData (c1);
    dir["two"].getChildFile ("c.flac").loadFileAsData (c2);
    ASSERT_GT (c1.getSize(), 1000u);
    EXPECT_TRUE (c1 == c2);
}

TEST (RenderBatch, InterruptedJobsLeaveNoPartialOutput)
{
    // Two long files at one sample per block, both rendering when the signal comes.
    TestFolder dir;
    // 300 s at 8000 Hz is 2.4 million samples, hence as many blocks for each file.
    writeAudio (dir["one.wav"], unevenVoice (1, 8000 * 300, 8000.0), 8000.0, 16);
    writeAudio (dir["two.wav"], unevenVoice (1, 8000 * 300, 8000.0), 8000.0, 16);
    dir["out"].createDirectory();

    const auto [sawTemp, status] = interruptOnceWriting ({ "--block", "1", "--jobs", "2", dir["one.wav"].getFullPathName(), dir["two.wav"].getFullPathName(), "--out-dir", dir["out"].getFullPathName() }, dir["out"], ".");

    EXPECT_TRUE (sawTemp);
    // The process has to die of the signal itself, not exit with a code, so that a calling shell
    // can tell it was interrupted.
    ASSERT_TRUE (WIFSIGNALED (status)) << "exit status " << status;
    EXPECT_EQ (WTERMSIG (status), SIGINT);
    // An empty folder proves a clean-up only together with sawTemp; otherwise the signal might
    // have come before anything was written.
    EXPECT_TRUE (dir["out"].findChildFiles (juce::File::findFilesAndDirectories, false).isEmpty());
}

// --even first, then --loudness: the parts end close together and the file meets the delivery.
TEST (RenderEvenAndLoudness, EvenedFileMeetsThePodcastDelivery)
{
    TestFolder dir;
    // Neighbouring parts lie 14 or 15 dB apart. One gain for the whole file could not close that
    // gap, so the small spread asked for below has to come from --even.
    const std::vector<float> levels { -18.0f, -32.0f, -17.0f, -31.0f };
    const auto voice = VoiceInParts::make (levels, 8.0, rate, { 1u, 2u, 3u, 4u });
    writeAudio (dir["parts.wav"], voice.audio, rate, 24);

    const auto o = renderInProcess ({ "--quiet", "--even", "--loudness", "podcast", "--json", dir["s.json"].getFullPathName(), dir["parts.wav"].getFullPathName(), dir["out.wav"].getFullPathName() });
    ASSERT_EQ (o.code, 0) << o.err;

    const auto written = readAudio (dir["out.wav"]);
    const auto measured = measureReference (written.samples);
    EXPECT_NEAR (measured.integrated, -16.0, 0.1);
    EXPECT_LE (measured.truePeak, -1.0);
    EXPECT_LT (voice.spread (written.samples), 3.0);

    const auto json = readJson (dir["s.json"]);
    EXPECT_TRUE ((bool) json["normalised"]);
    EXPECT_TRUE ((bool) json["even"]["evened"]);
}

// Each file of a batch learns its own level, whether one job renders them or two.
TEST (RenderEvenAndLoudness, EvenBatchWithTwoJobsEqualsOneJob)
{
    TestFolder dir;
    // One file falls in level and the other rises, so a level carried over from one to the other
    // would show up in the bytes.
    writeAudio (dir["a.wav"], VoiceInParts::make ({ -18.0f, -32.0f }, 6.0, rate, { 5u, 6u }).audio, rate, 24);
    writeAudio (dir["b.wav"], VoiceInParts::make ({ -30.0f, -16.0f }, 6.0, rate, { 7u, 8u }).audio, rate, 24);

    // Indexed by run first, then by file.
    juce::MemoryBlock out[2][2];
    for (int run = 0; run < 2; ++run)
    {
        const auto outDir = dir[run == 0 ? "one" : "two"];
        const auto o = renderInProcess ({ "--quiet", "--even", "--jobs", run == 0 ? "1" : "2", dir["a.wav"].getFullPathName(), dir["b.wav"].getFullPathName(), "--out-dir", outDir.getFullPathName() });
        ASSERT_EQ (o.code, 0) << o.err;
        EXPECT_NE (o.out.find ("evened to"), std::string::npos) << o.out;
        outDir.getChildFile ("a.wav").loadFileAsData (out[run][0]);
        outDir.getChildFile ("b.wav").loadFileAsData (out[run][1]);
    }

    for (int f = 0; f < 2; ++f)
    {
        ASSERT_GT (out[0][f].getSize(), 1000u);
        EXPECT_TRUE (out[0][f] == out[1][f]) << "file " << f;
    }
    // Guards the comparison above: it would also hold if the same audio had been written under
    // both names.
    EXPECT_FALSE (out[0][0] == out[0][1]);
}
