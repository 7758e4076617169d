// The offline renderer: in-process for its results, through its binary for the
// command line, exit codes and what it leaves on disk. Plus the loud-to-quiet
// measure that the renderer and the editor share.
#include "engine/LoudToQuiet.h"
#include "ProcessorHelpers.h"
#include "render/Options.h"
#include "render/Render.h"
#include "render/Text.h"
#include "render/Settings.h"
#include "RenderHelpers.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace render_testing;

namespace
{
// Mean power over the channels together, from start for length samples, in dB. A sine with a peak
// of 0.5 has a mean square of 0.125, so about -9 dB; silence gives minus infinity. The range must
// lie inside the buffer and length must not be zero.
double rmsDb (const juce::AudioBuffer<float>& b, int start, int length)
{
    double sum = 0.0;
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = start; i < start + length; ++i)
            sum += (double) b.getSample (c, i) * b.getSample (c, i);
    return 10.0 * std::log10 (sum / (double) (length * b.getNumChannels()));
}

/** The same buffers through a TolvoAudioProcessor driven directly, a fresh
    buffer per block. */
juce::AudioBuffer<float> rideDirectly (const juce::AudioBuffer<float>& input, double rate, int block)
{
    // A new processor for each call, so nothing learned in one run carries into the next. No
    // parameter is touched, so it matches a render given no --set.
    TolvoAudioProcessor p;
    EXPECT_TRUE (testing_support::setLayout (p, input.getNumChannels(), 0));
    // Layout, rate and block size are in place before prepareToPlay, so the processor prepares for
    // the very blocks it gets below.
    p.setRateAndBufferSizeDetails (rate, block);
    p.prepareToPlay (rate, block);

    // Copied from the input for its size; the loop overwrites every sample.
    juce::AudioBuffer<float> out (input);
    juce::MidiBuffer midi;
    const int channels = input.getNumChannels();
    for (int pos = 0; pos < input.getNumSamples(); pos += block)
    {
        // The last block may be short: 144123 samples in blocks of 512 make 281 full blocks and
        // one of 251.
        const int n = std::min (block, input.getNumSamples() - pos);
        juce::AudioBuffer<float> b (channels, n);
        for (int c = 0; c < channels; ++c)
            b.copyFrom (c, 0, input, c, pos, n);
        p.processBlock (b, midi);
        for (int c = 0; c < channels; ++c)
            out.copyFrom (c, pos, b, c, 0, n);
    }
    return out;
}

// getValue is normalised to 0..1, so it is mapped back to the parameter's own range: dB or ms for
// numbers, the index for choices, 0 or 1 for switches. The id must exist, because the pointer is
// used without a check.
float plainValue (TolvoAudioProcessor& p, const char* id)
{
    auto* param = p.parameters.getParameter (id);
    return param->convertFrom0to1 (param->getValue());
}
} // namespace

//==============================================================================
// The loud-to-quiet measure

namespace
{
// Point i gets in = -49 + i² / 100 (so sorted in[k] is known), out in the reverse
// order of time, so the two lists must be sorted separately.
void squares (int count, std::vector<float>& in, std::vector<float>& out)
{
    in.clear();
    out.clear();
    for (int i = 0; i < count; ++i)
    {
        // The lowest input is -49, above the -50 threshold, so every point made here qualifies.
        in.push_back (-49.0f + (float) (i * i) / 100.0f);
        // The same squares on a steeper scale: sorted out[k] is -60 + k² / 50. The output spread
        // is then twice the input spread, and mixing up the two lists shows.
        out.push_back (-60.0f + (float) ((count - 1 - i) * (count - 1 - i)) / 50.0f);
    }
    // From here both lists run from loudest to quietest. Percentiles taken without sorting would
    // come out with the sign turned round.
    std::reverse (in.begin(), in.end()); // time order is not sorted order
}
} // namespace

// The indices are 9/10 and 1/10 of the count, rounded down. For 41 points 36.9 becomes 36, so
// rounding to nearest would fail; for 40 points, working from count - 1 would give 35 and 3. With
// 40 points the spreads are (1296 - 16) / 100 = 12.8 dB in and 1280 / 50 = 25.6 dB out.
TEST (LoudToQuiet, PercentileIndicesFollowTheCount)
{
    struct Case
    {
        int count;
        int high, low; // the sorted indices that must be used
    };
    for (const auto& c : { Case { 40, 36, 4 }, Case { 41, 36, 4 }, Case { 50, 45, 5 }, Case { 400, 360, 40 } })
    {
        std::vector<float> in, out;
        squares (c.count, in, out);
        const auto r = tolvo::measureLoudToQuiet (in.data(), out.data(), in.size());

        // The sorted value in closed form, so the expected spread does not depend on a sort in the
        // test. Squares make the step between neighbours grow, so an index that is off by one
        // changes the result.
        const auto inAt = [] (int k)
        { return -49.0f + (float) (k * k) / 100.0f; };
        const auto outAt = [] (int k)
        { return -60.0f + (float) (k * k) / 50.0f; };
        EXPECT_FLOAT_EQ (r.in, inAt (c.high) - inAt (c.low)) << c.count << " points";
        EXPECT_FLOAT_EQ (r.out, outAt (c.high) - outAt (c.low)) << c.count << " points";
        EXPECT_TRUE (r.hasVoice());
    }
}

// 39 points is one short of the minimum; the case of 40 above shows the other side of the limit.
// Both spreads are then -1, a value no real spread can have, since a spread is never negative.
TEST (LoudToQuiet, FewerThanFortyQualifyingPointsIsNotEnoughVoice)
{
    std::vector<float> in, out;
    squares (39, in, out);
    auto r = tolvo::measureLoudToQuiet (in.data(), out.data(), in.size());
    EXPECT_EQ (r.in, -1.0f);
    EXPECT_EQ (r.out, -1.0f);
    EXPECT_FALSE (r.hasVoice());

    // Null pointers with a count of zero are a valid call and give the same answer as too few
    // points.
    r = tolvo::measureLoudToQuiet (nullptr, nullptr, 0);
    EXPECT_EQ (r.in, -1.0f);
    EXPECT_EQ (r.out, -1.0f);
}

TEST (LoudToQuiet, OnlyPointsStrictlyAboveBothThresholdsCount)
{
    // 39 good points plus one at the edge: the edge point decides between
    // "not enough voice" and a spread.
    struct Case
    {
        float in, out;
        // Whether the edge point is the fortieth that counts, and so whether there is a result.
        bool counts;
    };
    // The limits are -50 dB going in and -90 dB coming out, and a point exactly on either is left
    // out. Each edge case keeps its other value well above the limit, so one threshold at a time
    // decides.
    for (const auto& c : { Case { -50.0f, 0.0f, false },
                           Case { -10.0f, -90.0f, false },
                           Case { -120.0f, -120.0f, false },
                           Case { -49.99f, 0.0f, true },
                           Case { -10.0f, -89.99f, true } })
    {
        std::vector<float> in, out;
        squares (39, in, out);
        // Both lists get the point at the same index, because a pair is matched by position. The
        // middle of the list keeps it away from the ends.
        in.insert (in.begin() + 17, c.in);
        out.insert (out.begin() + 17, c.out);
        const auto r = tolvo::measureLoudToQuiet (in.data(), out.data(), in.size());
        EXPECT_EQ (r.hasVoice(), c.counts) << "in " << c.in << ", out " << c.out;
    }

    // A point that fails one test is dropped from both lists: 40 good points
    // and loud inputs whose outputs are gone give the 40-point spread.
    std::vector<float> in, out, in40, out40;
    squares (40, in40, out40);
    in = in40;
    out = out40;
    // Kept in the lists, these ten would move both results: among 50 points, in[45] would be 0 and
    // in[5] -48.75, a spread of 48.75 dB instead of 12.8.
    for (int i = 0; i < 10; ++i)
    {
        in.push_back (0.0f);
        out.push_back (-95.0f);
    }
    const auto withDropped = tolvo::measureLoudToQuiet (in.data(), out.data(), in.size());
    const auto plain = tolvo::measureLoudToQuiet (in40.data(), out40.data(), in40.size());
    EXPECT_FLOAT_EQ (withDropped.in, plain.in);
    EXPECT_FLOAT_EQ (withDropped.out, plain.out);
}

//==============================================================================
// The renderer

TEST (RenderTool, OutputEqualsTheProcessorRunDirectlyForAnyBlockSize)
{
    // Equality here is sample for sample, with no tolerance. The voice goes through 32-bit files,
    // so the 1.5 peaks and fine detail of float samples are not lost to a smaller word on the way
    // in or out.
    TestFolder dir;
    constexpr double rate = 48000.0;
    constexpr int length = 3 * 48000 + 123; // not a multiple of any block size below; Auto knows the voice after a second
    const auto voice = unevenVoice (2, length, rate);
    writeAudio (dir["voice.wav"], voice, rate, 32);

    for (int block : { 1, 512, 4096 })
    {
        // The same name on each pass, so the second and third renders also replace an existing
        // output.
        const auto output = dir["ridden.wav"];
        const auto o = renderInProcess ({ "--quiet", "--block", juce::String (block), dir["voice.wav"].getFullPathName(), output.getFullPathName() });
        ASSERT_EQ (o.code, 0) << o.err;

        const auto rendered = readAudio (output);
        ASSERT_EQ (rendered.samples.getNumChannels(), 2);
        ASSERT_EQ (rendered.samples.getNumSamples(), length);
        EXPECT_EQ (rendered.rate, rate);
        EXPECT_EQ (rendered.bits, 32);

        // Driven with the renderer's own block size, so the two runs split the voice at the same
        // places and the comparison needs no allowance for block-dependent results.
        const auto expected = rideDirectly (voice, rate, block);
        EXPECT_TRUE (identical (rendered.samples, expected)) << "block " << block;

        // The ride did something, so equality is not a copy of the input.
        juce::AudioBuffer<float> diff (expected);
        // Adding the voice at a gain of -1 leaves just what the ride changed.
        for (int c = 0; c < 2; ++c)
            diff.addFrom (c, 0, voice, c, 0, length, -1.0f);
        EXPECT_GT (diff.getMagnitude (0, length), 1.0e-3f) << "block " << block;
    }
}

// Each row is one --set pair applied to a new processor. Accepted rows check the value that
// results; refused rows check the message and that the parameter did not move. The value in a
// refused row's expected column is not read.
TEST (RenderTool, SettingsFromTheCommandLine)
{
    struct Case
    {
        const char* id;
        const char* value;
        float expected; // plain value (index for choices, 0/1 for switches)
        const char* error; // nullptr when accepted
    };
    // Both ends of a range are accepted (-40 and -6 for target), while a value outside is refused
    // rather than clamped. A number may carry its unit, and a choice is taken by name in any case
    // or by index. Switches take on/off, true/false or 1.
    const Case cases[] = {
        { "target", "-18", -18.0f, nullptr },
        { "target", "-6", -6.0f, nullptr },
        { "target", "-40 dB", -40.0f, nullptr },
        { "range", "0", 0.0f, nullptr },
        { "floor", "-70", -70.0f, nullptr },
        { "over", "12.5", 12.5f, nullptr },
        { "inGain", "-24", -24.0f, nullptr },
        { "scFilter", "120", 120.0f, nullptr },
        { "levelMode", "Manual", 1.0f, nullptr },
        { "levelMode", "auto", 0.0f, nullptr },
        { "levelMode", "1", 1.0f, nullptr },
        { "speed", "FAST", 2.0f, nullptr },
        { "speed", "0", 0.0f, nullptr },
        { "bypass", "on", 1.0f, nullptr },
        { "delta", "true", 1.0f, nullptr },
        { "scListen", "1", 1.0f, nullptr },
        { "bypass", "off", 0.0f, nullptr },
        { "delta", "FALSE", 0.0f, nullptr },
        { "lookAhead", "12.5", 12.5f, nullptr },
        { "lookAhead", "20 ms", 20.0f, nullptr },
        { "lookAhead", "0", 0.0f, nullptr },
        { "target", "-41", 0.0f, "target must be between -40 and -6 dB" },
        { "target", "0", 0.0f, "target must be between -40 and -6 dB" },
        { "range", "12.5", 0.0f, "range must be between 0 and 12 dB" },
        { "scFilter", "10", 0.0f, "scFilter must be between 20 and 1000 Hz" },
        { "lookAhead", "20.5", 0.0f, "lookAhead must be between 0 and 20 ms" },
        { "lookAhead", "-1", 0.0f, "lookAhead must be between 0 and 20 ms" },
        { "over", "loud", 0.0f, "'loud' is not a number; over must be between -12 and 24 dB" },
        { "speed", "Turbo", 0.0f, "speed must be one of Slow, Medium, Fast" },
        { "speed", "3", 0.0f, "speed must be one of Slow, Medium, Fast" },
        { "bypass", "maybe", 0.0f, "bypass must be on or off" },
        { "volume", "3", 0.0f, "unknown parameter 'volume'" },
    };

    for (const auto& c : cases)
    {
        TolvoAudioProcessor p;
        auto* param = p.parameters.getParameter (c.id);

        // Start from a value other than the one expected, so a no-op cannot pass.
        if (param != nullptr && c.error == nullptr)
            param->setValueNotifyingHost (1.0f - param->convertTo0to1 (c.expected));
        // Read after the nudge above, so it is the value that applySetting finds. The unknown id
        // 'volume' has no parameter and gets a dummy 0.
        const float before = param != nullptr ? param->getValue() : 0.0f;

        // An empty string means the setting was taken; otherwise it holds the reason for refusal.
        const auto problem = tolvo::render::applySetting (p, c.id, c.value);
        if (c.error == nullptr)
        {
            EXPECT_TRUE (problem.isEmpty()) << c.id << "=" << c.value << ": " << problem;
            // The value has been through 0..1 and back, so a small rounding error is allowed.
            EXPECT_NEAR (plainValue (p, c.id), c.expected, 1.0e-3f) << c.id << "=" << c.value;
        }
        else
        {
            // Compared from the start, so the message may carry on after the text in the table.
            EXPECT_TRUE (problem.startsWith (c.error)) << c.id << "=" << c.value << ": " << problem;
            if (param != nullptr)
            {
                // Exact equality: a refused setting must not touch the parameter, not even by a
                // rounding step.
                EXPECT_EQ (param->getValue(), before) << c.id << "=" << c.value;
            }
        }
    }
}

// Every parameter a host sees is in --help with what --set takes of it, so a
// parameter added to the plug-in cannot be missing from the renderer's help.
TEST (RenderTool, HelpListsWhatSetTakesOfEveryParameter)
{
    const auto help = juce::StringArray::fromLines (tolvo::render::usage());
    // The description must stand on the same line as the id and after it. When the id is missing
    // the remainder is an empty string, which cannot contain a description. The match is
    // case-sensitive.
    const auto lineWith = [&help] (const juce::String& id, const juce::String& what)
    {
        for (const auto& line : help)
            if (line.fromFirstOccurrenceOf (id, false, false).contains (what))
                return true;
        return false;
    };

    TolvoAudioProcessor p;
    for (auto* parameter : p.getParameters())
    {
        // The id and the range come from RangedAudioParameter, so a parameter of another kind
        // stops the test here rather than being skipped.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        ASSERT_NE (ranged, nullptr);
        const auto id = ranged->getParameterID();
        juce::String what;
        // Choices and switches are ranged parameters too, so they are tried first; otherwise they
        // would be looked for as a numeric range. For speed the text is "Slow, Medium, Fast".
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
            what = choice->choices.joinIntoString (", ");
        else if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
            what = "on/off";
        else
            what = tolvo::render::plainNumber (ranged->getNormalisableRange().start) + " .. "
                   + tolvo::render::plainNumber (ranged->getNormalisableRange().end) + " " + ranged->getLabel();
        EXPECT_TRUE (lineWith (id, what)) << id << ": no help line with " << what;
    }
}

// Three renders of one voice: a with settings from the command line, b with those settings from
// the saved state alone, and one with the defaults. Then the state files are loaded into
// processors directly.
TEST (RenderTool, SavedStateReproducesTheSettingsAndTheOutput)
{
    TestFolder dir;
    constexpr double rate = 24000.0;
    writeAudio (dir["voice.wav"], unevenVoice (1, 24000, rate), rate, 32);
    const auto in = dir["voice.wav"].getFullPathName();

    // This one call both renders and saves the state.
    auto o = renderInProcess ({ "--quiet", "--set", "levelMode=Manual", "--set", "target=-30", "--set", "speed=Fast", "--set", "range=12", "--save-state", dir["preset.state"].getFullPathName(), in, dir["a.wav"].getFullPathName() });
    ASSERT_EQ (o.code, 0) << o.err;
    o = renderInProcess ({ "--quiet", "--state", dir["preset.state"].getFullPathName(), in, dir["b.wav"].getFullPathName() });
    ASSERT_EQ (o.code, 0) << o.err;
    o = renderInProcess ({ "--quiet", in, dir["default.wav"].getFullPathName() });
    ASSERT_EQ (o.code, 0) << o.err;

    const auto a = readAudio (dir["a.wav"]).samples;
    EXPECT_TRUE (identical (a, readAudio (dir["b.wav"]).samples));
    // Without this check, settings that had no effect at all would make a and b equal as well.
    EXPECT_FALSE (identical (a, readAudio (dir["default.wav"]).samples));

    // The chunk is the plug-in's own: a fresh processor takes the settings from it.
    juce::MemoryBlock chunk;
    ASSERT_TRUE (dir["preset.state"].loadFileAsData (chunk));
    TolvoAudioProcessor fresh;
    fresh.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_EQ (plainValue (fresh, "levelMode"), 1.0f);
    EXPECT_EQ (plainValue (fresh, "target"), -30.0f);
    EXPECT_EQ (plainValue (fresh, "speed"), 2.0f);
    EXPECT_EQ (plainValue (fresh, "range"), 12.0f);

    // Without files only the state is written.
    o = renderInProcess ({ "--set", "target=-25", "--save-state", dir["only.state"].getFullPathName() });
    ASSERT_EQ (o.code, 0) << o.err;
    // loadFileAsData appends to the block it is given, so the first state must be cleared out or
    // it would be read again in place of the second.
    chunk.reset();
    ASSERT_TRUE (dir["only.state"].loadFileAsData (chunk));
    TolvoAudioProcessor other;
    other.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_EQ (plainValue (other, "target"), -25.0f);
}

// The voice is rendered twice, with and without the music as sidechain, and the last second of
// each is compared. By then the learning at the start is over.
TEST (RenderTool, SidechainMusicLiftsTheVoice)
{
    TestFolder dir;
    constexpr double rate = 24000.0;
    constexpr int length = 4 * 24000;
    // A steady quiet voice (peak -30 dBFS); loud music, longer than the voice.
    writeAudio (dir["voice.wav"], sine (1, length, rate, 0.0316f, 300.0), rate, 32);
    // Five seconds of stereo music against four of mono voice, so the channel counts differ as
    // well as the lengths.
    writeAudio (dir["music.wav"], sine (2, length + 24000, rate, 0.5f, 1000.0), rate, 32);

    const auto in = dir["voice.wav"].getFullPathName();
    auto o = renderInProcess ({ "--quiet", "--json", dir["over.json"].getFullPathName(), "--sidechain", dir["music.wav"].getFullPathName(), in, dir["over.wav"].getFullPathName() });
    ASSERT_EQ (o.code, 0) << o.err;
    // The music steers once its level is known (within a second) and to the end.
    const double steered = juce::JSON::parse (dir["over.json"].loadFileAsString())["music_steered_seconds"];
    // Four seconds of voice less up to one second of learning must leave more than three steered.
    EXPECT_GT (steered, 3.0);
    // The fifth second of music lies past the voice's end and must not be counted.
    EXPECT_LE (steered, 4.0);
    o = renderInProcess ({ "--quiet", in, dir["alone.wav"].getFullPathName() });
    ASSERT_EQ (o.code, 0) << o.err;

    const auto over = readAudio (dir["over.wav"]).samples;
    const auto alone = readAudio (dir["alone.wav"]).samples;
    ASSERT_EQ (over.getNumChannels(), 1);
    ASSERT_EQ (over.getNumSamples(), length); // the longer music is cut at the voice's end

    // Music far above the voice asks for more than Range allows: the ride goes up
    // by most of its 6 dB, and never further.
    const int lastSecond = length - 24000;
    // Measured against the render without music, so whatever the ride does to this voice by itself
    // is not taken for lift.
    const double lift = rmsDb (over, lastSecond, 24000) - rmsDb (alone, lastSecond, 24000);
    EXPECT_GT (lift, 4.0);
    const auto voice = readAudio (dir["voice.wav"]).samples;
    // Measured against the untouched input, since Range limits the total gain; the extra 0.05 dB
    // is room for measuring error.
    EXPECT_LT (rmsDb (over, lastSecond, 24000) - rmsDb (voice, lastSecond, 24000), 6.05);
}

// Each log row covers 960 samples, 20 ms at 48 kHz. The tone has 48 samples to a cycle, so each
// row sees 20 whole cycles and the same peak. The 500 samples past the first second hold no whole
// point and give no row.
TEST (RenderTool, LogHasOnePointPerTwentyMilliseconds)
{
    TestFolder dir;
    constexpr double rate = 48000.0;
    // 1 kHz at 48 kHz hits its crest on a sample: every point peaks at 0.5 (-6.02 dBFS).
    writeAudio (dir["tone.wav"], sine (1, 48000 + 500, rate, 0.5f, 1000.0), rate, 32);

    const auto o = renderInProcess ({ "--quiet", "--log", dir["ride.csv"].getFullPathName(), dir["tone.wav"].getFullPathName(), dir["out.wav"].getFullPathName() });
    ASSERT_EQ (o.code, 0) << o.err;

    juce::StringArray lines;
    lines.addLines (dir["ride.csv"].loadFileAsString());
    // The line break at the end of the file must not count as a row.
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), 1 + 50); // 48500 samples hold 50 whole points of 960
    EXPECT_EQ (lines[0], "time_s,in_db,out_db,gain_db,target_db");

    for (int i = 1; i < lines.size(); ++i)
    {
        juce::StringArray cells;
        cells.addTokens (lines[i], ",", {});
        ASSERT_EQ (cells.size(), 5) << lines[i];
        // A row is stamped with the start of its point: row 1 is at 0 and row 50 at 0.98 s.
        EXPECT_NEAR (cells[0].getDoubleValue(), 0.02 * (i - 1), 1.0e-9) << lines[i];
        // 20 log10 (0.5) = -6.0206.
        EXPECT_NEAR (cells[1].getDoubleValue(), -6.0206, 0.001) << lines[i];
        EXPECT_LE (std::abs (cells[3].getDoubleValue()), 6.0) << lines[i]; // within Range
    }

    // A steady tone has no loud-to-quiet spread going in.
    EXPECT_NE (o.out.find ("loud to quiet  0.0 dB in -> "), std::string::npos) << o.out;
}

// Checks the printed summary against two inputs whose figures are known beforehand: a tone with
// planted overs, passed through unchanged, and pure silence.
TEST (RenderTool, SummaryOfWhatHappened)
{
    TestFolder dir;
    constexpr double rate = 48000.0;

    // Bypassed from the start the output is the input, so the float file keeps
    // the overs: 15 samples above 0 dBFS, the highest at 1.5 (+3.5 dBFS).
    auto hot = sine (1, 24000, rate, 0.5f, 1000.0);
    // The ten peaks lie at 1000 to 1333 and the five below at 9000 to 9212, so none overwrites
    // another. The tone stays within 0.5, which makes the count exactly 15.
    for (int i = 0; i < 10; ++i)
        hot.setSample (0, 1000 + 37 * i, 1.5f);
    // Negative overs must count too, so the measure has to use the absolute value.
    for (int i = 0; i < 5; ++i)
        hot.setSample (0, 9000 + 53 * i, -1.25f);
    writeAudio (dir["hot.wav"], hot, rate, 32);

    auto o = renderInProcess ({ "--quiet", "--set", "bypass=on", dir["hot.wav"].getFullPathName(), dir["hot-out.wav"].getFullPathName() });
    ASSERT_EQ (o.code, 0) << o.err;
    // Bypass must hand every sample through bit for bit; the peak and clip figures below rest on
    // that.
    EXPECT_TRUE (identical (readAudio (dir["hot-out.wav"]).samples, hot));
    EXPECT_NE (o.out.find ("clips          15 samples over 0 dBFS"), std::string::npos) << o.out;
    EXPECT_NE (o.out.find ("peak           in +3.5 dBFS, out +3.5 dBFS"), std::string::npos) << o.out;
    EXPECT_NE (o.out.find ("duration       0.50 s (mono, 48000 Hz)"), std::string::npos) << o.out;

    // Silence: nothing learned, nothing to measure.
    juce::AudioBuffer<float> zero (2, 48000);
    // A new AudioBuffer does not clear its samples, so silence has to be written.
    zero.clear();
    writeAudio (dir["silence.wav"], zero, rate, 16);
    o = renderInProcess ({ "--quiet", dir["silence.wav"].getFullPathName(), dir["silence-out.wav"].getFullPathName() });
    ASSERT_EQ (o.code, 0) << o.err;
    EXPECT_NE (o.out.find ("learned level  waiting for the voice"), std::string::npos) << o.out;
    // A peak of zero has no finite level in dB, so the summary prints -inf.
    EXPECT_NE (o.out.find ("peak           in -inf dBFS, out -inf dBFS"), std::string::npos) << o.out;
    EXPECT_NE (o.out.find ("loud to quiet  not enough voice"), std::string::npos) << o.out;
    EXPECT_NE (o.out.find ("gain used      0.0 dB up, 0.0 dB down"), std::string::npos) << o.out;
}

// The output's extension picks the format and an unknown one, as in e-out.take1, keeps the
// input's. The bit depth follows the input where the format can hold it: 32 bits become 24 in
// FLAC, which has no 32-bit float samples.
TEST (RenderTool, OutputFormatFollowsTheInputUnlessTheExtensionSaysOtherwise)
{
    struct Case
    {
        const char* input;
        int inputBits;
        const char* output;
        const char* format;
        int bits;
    };
    const Case cases[] = {
        { "a.wav", 16, "a-out.wav", "WAV file", 16 },
        { "b.wav", 32, "b-out.flac", "FLAC file", 24 },
        { "c.flac", 24, "c-out.aiff", "AIFF file", 24 },
        { "d.aiff", 16, "d-out.wav", "WAV file", 16 },
        { "e.wav", 24, "e-out.take1", "WAV file", 24 },
    };

    TestFolder dir;
    constexpr double rate = 44100.0;
    // A tenth of a second is enough, as the test looks at the file's properties and not at the
    // sound.
    const auto voice = unevenVoice (2, 4410, rate);
    for (const auto& c : cases)
    {
        writeAudio (dir[c.input], voice, rate, c.inputBits);
        const auto o = renderInProcess ({ "--quiet", dir[c.input].getFullPathName(), dir[c.output].getFullPathName() });
        ASSERT_EQ (o.code, 0) << c.input << ": " << o.err;

        const auto result = readAudio (dir[c.output]);
        EXPECT_EQ (result.format, c.format) << c.output;
        EXPECT_EQ (result.bits, c.bits) << c.output;
        EXPECT_EQ (result.rate, rate) << c.output;
        EXPECT_EQ (result.samples.getNumChannels(), 2) << c.output;
        EXPECT_EQ (result.samples.getNumSamples(), 4410) << c.output;
    }
}

// Each command line must fail with a non-zero exit code and exactly one line on stderr, and leave
// the folder as it was. It goes through the binary because exit code and stderr belong to the
// process.
TEST (RenderTool, FailuresSayWhyAndLeaveNoOutput)
{
    TestFolder dir;
    writeAudio (dir["voice.wav"], unevenVoice (1, 9600, 48000.0), 48000.0, 32);
    // Differs from the voice in rate, 44100 against 48000 Hz, so it is refused as a sidechain for
    // that reason.
    writeAudio (dir["music44.wav"], sine (2, 9600, 44100.0, 0.3f, 500.0), 44100.0, 16);
    writeAudio (dir["three.wav"], sine (3, 4800, 48000.0, 0.3f, 500.0), 48000.0, 16);
    dir["notes.wav"].replaceWithText ("these are not samples");

    const auto path = [&dir] (const char* name)
    { return dir[name].getFullPathName(); };
    const auto voice = path ("voice.wav");
    const auto out = path ("out.wav");

    struct Case
    {
        juce::StringArray args;
        const char* message;
        juce::File protectedFile; // must come through byte for byte
    };
    // protectedFile is out.wav except where OUTPUT leads back to INPUT. There the path goes
    // through sub/.., so comparing the two names as text would miss that they are the same file.
    const std::vector<Case> cases = {
        { { path ("missing.wav"), out }, "cannot read the input", dir["out.wav"] },
        { { path ("notes.wav"), out }, "not a WAV, AIFF or FLAC file", dir["out.wav"] },
        { { "--set", "volume=3", voice, out }, "unknown parameter 'volume'", dir["out.wav"] },
        { { "--set", "target=-41", voice, out }, "target must be between -40 and -6 dB", dir["out.wav"] },
        { { "--sidechain", path ("music44.wav"), voice, out }, "44100 Hz", dir["out.wav"] },
        { { "--sidechain", path ("three.wav"), voice, out }, "has 3 channels", dir["out.wav"] },
        { { path ("three.wav"), out }, "has 3 channels", dir["out.wav"] },
        { { voice, dir.getFolder().getFullPathName() + "/sub/../voice.wav" }, "same file as INPUT", dir["voice.wav"] },
        { { "--state", path ("notes.wav"), voice, out }, "is not a state saved by TW Tolvo", dir["out.wav"] },
        { { "--block", "0", voice, out }, "--block must be", dir["out.wav"] },
        { { "--set", "target", voice, out }, "--set needs ID=VALUE", dir["out.wav"] },
        { { "--even", "--set", "target=-20", voice, out }, "--even sets the level itself", dir["out.wav"] },
        { { voice }, "expected INPUT and OUTPUT", dir["out.wav"] },
        // Fails after the temporary output exists: it must go too.
        { { "--log", path ("no-such-folder/ride.csv"), voice, out }, "cannot write the log", dir["out.wav"] },
        { { "--picture", path ("no-such-folder/ride.png"), voice, out }, "cannot write the picture", dir["out.wav"] },
        { { "--json", path ("no-such-folder/s.json"), voice, out }, "cannot write the JSON", dir["out.wav"] },
        { { "--editor-shot", path ("sub"), voice, out }, "cannot write the editor shot", dir["out.wav"] },
        { { "--picture-size", "300x600", "--picture", path ("ride.png"), voice, out }, "width 400 to 8000 and height 200 to 4000", dir["out.wav"] },
        { { "--picture-size", "big", voice, out }, "--picture-size must be WIDTHxHEIGHT", dir["out.wav"] },
        { { "--scale", "3", "--editor-shot", path ("shot.png"), voice, out }, "--scale must be a number between 0.7 and 2.5", dir["out.wav"] },
        { { "--scale", "nan", voice, out }, "between 0.7 and 2.5", dir["out.wav"] },
        { { "--format", "mp3", voice, "--out-dir", path ("sub") }, "--format must be wav, aiff or flac", dir["out.wav"] },
        { { "--picture", path ("ride.png"), voice, "--out-dir", path ("sub") }, "not with --out-dir", dir["out.wav"] },
        { { "--set", "volume=3", voice, "--out-dir", path ("ridden") }, "unknown parameter 'volume'", dir["out.wav"] },
        { { "--loudness", "-40", voice, out }, "--loudness must be a number between -36 and -5 LUFS", dir["out.wav"] },
        { { "--loudness", "loud", voice, out }, "or podcast, broadcast or streaming", dir["out.wav"] },
        { { "--loudness", "podcast", "--true-peak", "0.5", voice, out }, "--true-peak must be a number between -9 and 0 dBTP", dir["out.wav"] },
        { { "--true-peak", "-1", voice, out }, "give --loudness too", dir["out.wav"] },
        { { "--jobs", "0", voice, "--out-dir", path ("sub") }, "--jobs must be a whole number between 1 and 32", dir["out.wav"] },
    };
    // The folder has to exist before the renders: as the directory in the sub/.. path, and as an
    // editor shot target that cannot be written because it is a folder. no-such-folder is left
    // uncreated so that writing into it fails.
    dir["sub"].createDirectory();
    // Next to the test folder and not inside it, so it does not show up in the listing compared
    // below.
    const auto errFile = dir.getFolder().getSiblingFile ("stderr.txt");

    for (const auto& c : cases)
    {
        // Once with no output beforehand, where none may appear, and once with an earlier render,
        // which must survive.
        for (bool outputExists : { false, true })
        {
            // In the same-file case voice.wav is the input itself, so it must not be deleted or
            // replaced between passes.
            const bool isInput = c.protectedFile == dir["voice.wav"];
            if (! isInput)
            {
                dir["out.wav"].deleteFile();
                if (outputExists)
                    dir["out.wav"].replaceWithText ("an earlier render");
            }

            juce::MemoryBlock before;
            c.protectedFile.loadFileAsData (before);
            // Taken after out.wav has been put in place or removed, so any difference later comes
            // from the render.
            const auto listing = dir.listing();

            const auto o = renderBinary (c.args, errFile);
            const auto what = c.args.joinIntoString (" ");
            EXPECT_NE (o.code, 0) << what;
            // rfind with position 0 tests for a prefix: it can match at the very start or not at
            // all.
            EXPECT_EQ (o.err.rfind ("tolvo-render: ", 0), 0u) << what << "\n"
                                                              << o.err;
            EXPECT_NE (o.err.find (c.message), std::string::npos) << what << "\n"
                                                                  << o.err;
            // One line break means one line, so a second message or a usage text would fail.
            EXPECT_EQ (std::count (o.err.begin(), o.err.end(), '\n'), 1) << what << "\n"
                                                                         << o.err;

            // The bytes compared below are empty both for a missing file and for an empty one; the
            // listing tells the two apart.
            EXPECT_EQ (dir.listing(), listing) << what; // no OUTPUT, no temporary left behind
            juce::MemoryBlock after;
            c.protectedFile.loadFileAsData (after);
            // Byte for byte (MemoryBlock's own == hands memcmp a null pointer when empty).
            const auto bytes = [] (const juce::MemoryBlock& b) {
                return b.isEmpty() ? std::string() : std::string (static_cast<const char*> (b.getData()), b.getSize());
            };
            EXPECT_EQ (bytes (after), bytes (before)) << what;
        }
    }
}

// A state from someone else's project, built to run the XML parser out of
// stack: one clear line and no output, as for any file that is not a state.
TEST (RenderTool, DeeplyNestedStateIsRefusedWithOneLine)
{
    // 50000 opening tags with none closed make the nesting as deep as the text is long.
    TestFolder dir;
    writeAudio (dir["voice.wav"], unevenVoice (1, 4800, 48000.0), 48000.0, 16);

    juce::MemoryOutputStream text;
    text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    for (int i = 0; i < 50000; ++i)
        text << "<STATE>";
    juce::MemoryOutputStream state;
    // A leading word, the text's length in bytes, the text and a zero byte. The length leaves out
    // the closing zero.
    state.writeInt (0x21324356);
    state.writeInt ((int) text.getDataSize());
    state.write (text.getData(), text.getDataSize());
    state.writeByte (0);
    ASSERT_TRUE (dir["deep.state"].replaceWithData (state.getData(), state.getDataSize()));

    // Run as a separate process, so running out of stack would end that process and not the tests.
    // It would then show as a missing message.
    const auto o = renderBinary ({ "--state", dir["deep.state"].getFullPathName(), dir["voice.wav"].getFullPathName(), dir["out.wav"].getFullPathName() },
                                 dir.getFolder().getSiblingFile ("stderr.txt"));
    EXPECT_NE (o.code, 0) << o.err;
    EXPECT_NE (o.err.find ("is not a state saved by TW Tolvo"), std::string::npos) << o.err;
    EXPECT_FALSE (dir["out.wav"].exists());
}

// The renderer writes to a temporary file beside the output. Interrupted while that file exists,
// it must remove it, leave the old output as it was and still end by the signal.
TEST (RenderTool, InterruptedRenderLeavesTheOldOutput)
{
    TestFolder dir;
    // Long enough at one sample per block that the render is still running
    // when the signal comes.
    writeAudio (dir["long.wav"], unevenVoice (1, 8000 * 600, 8000.0), 8000.0, 16);
    dir["out.wav"].replaceWithText ("an earlier render");

    const auto [sawTemp, status] = interruptOnceWriting ({ "--block", "1", dir["long.wav"].getFullPathName(), dir["out.wav"].getFullPathName() }, dir.getFolder(), ".out.wav.tolvo-render-");

    // If no temporary file was seen, the signal did not arrive in mid-write and the checks below
    // would prove little.
    EXPECT_TRUE (sawTemp);
    // WTERMSIG has a meaning only when a signal ended the process, so this check has to stop the
    // test. A renderer that cleaned up and then exited with a code would fail here.
    ASSERT_TRUE (WIFSIGNALED (status)) << "exit status " << status;
    EXPECT_EQ (WTERMSIG (status), SIGINT);
    EXPECT_EQ (dir["out.wav"].loadFileAsString(), "an earlier render");
    EXPECT_EQ (dir.listing(), juce::StringArray ({ "long.wav", "out.wav" }));
}
