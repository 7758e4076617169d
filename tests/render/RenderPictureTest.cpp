// What tolvo-render shows and measures beyond the audio: broadcast loudness,
// the ride picture, the editor shot, many files at once and the JSON summary.
#include "family/Preferences.h"
#include "render/EditorShot.h"
#include "render/Loudness.h"
#include "render/RidePicture.h"
#include "RenderHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace render_testing;

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;

// The samples depend on the index alone, so the channels carry the same wave in phase. The
// amplitude is a linear peak value: 0.1 is -20 dBFS.
juce::AudioBuffer<float> tone (int channels, double seconds, double rate, double amplitude, double freq, double phase = 0.0)
{
    // The cast drops any part sample; 20 s at 48000 gives 960000. A new buffer's contents are
    // undefined, so the loops below have to write all of it.
    juce::AudioBuffer<float> b (channels, (int) (seconds * rate));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (c, i, (float) (amplitude * std::sin (2.0 * pi * freq * i / rate + phase)));
    return b;
}

/** How far apart two colours are, largest channel difference. */
int distance (juce::Colour a, juce::Colour b)
{
    // The unsigned channel bytes are promoted to int before the subtraction, so a negative
    // difference does not wrap. Alpha is not compared. (10, 20, 30) against (13, 18, 30) gives 3.
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()), std::abs (a.getBlue() - b.getBlue()) });
}

// A file that cannot be decoded comes back as a null image of width and height 0, so the callers'
// size checks report it.
juce::Image readPng (const juce::File& file)
{
    return juce::ImageFileFormat::loadFrom (file);
}
} // namespace

//==============================================================================
TEST (RenderLoudness, KnownSignalsReadTheirBroadcastFigures)
{
    constexpr double rate = 48000.0;
    struct Case
    {
        const char* what;
        juce::AudioBuffer<float> signal;
        // The same tone is 3 LU louder in stereo because loudness sums the channels' energy (-23
        // to -20), while the true peak takes the highest channel and stays at -20. A lufs of NAN
        // means the loudness of that case is not checked.
        double lufs, lufsTolerance, truePeak, truePeakTolerance;
    };
    // Sample values ±1 at fs/4 with a 45° offset: the wave between them peaks at √2.
    const Case cases[] = {
        { "1 kHz at -20 dBFS, mono", tone (1, 20.0, rate, 0.1, 1000.0), -23.0, 0.1, -20.0, 0.1 },
        { "1 kHz at -20 dBFS, stereo", tone (2, 20.0, rate, 0.1, 1000.0), -20.0, 0.1, -20.0, 0.1 },
        { "fs/4 with 45 degrees, samples at 0 dBFS", tone (1, 5.0, rate, std::sqrt (2.0), rate / 4.0, pi / 4.0), NAN, 0.0, 3.01, 0.3 },
    };

    for (const auto& c : cases)
    {
        const auto l = tolvo::render::measureLoudness (c.signal, rate);
        // NaN compares false with everything, so EXPECT_NEAR against it would fail whatever was
        // measured.
        if (! std::isnan (c.lufs))
        {
            EXPECT_NEAR (l.integrated, c.lufs, c.lufsTolerance) << c.what;
        }
        // For the fs/4 case 3.01 is 20·log10(√2). A meter that looked at the samples alone would
        // read 0 dB there, far outside the 0.3 tolerance.
        EXPECT_NEAR (l.truePeak, c.truePeak, c.truePeakTolerance) << c.what;
    }

    // Two levels 10 dB apart, alternating every 10 s: the loudness range spans them.
    juce::AudioBuffer<float> alternating (1, (int) (80.0 * rate));
    for (int i = 0; i < alternating.getNumSamples(); ++i)
    {
        // Truncating i / 480000 gives the number of the ten-second stretch: even ones use 0.1, odd
        // ones 0.0316, which is 10 dB lower. Sample 480000 is the first quiet one. The sine runs
        // on i throughout, so its phase does not jump at a switch.
        const double amplitude = ((int) (i / (10.0 * rate)) % 2) == 0 ? 0.1 : 0.1 / std::sqrt (10.0);
        alternating.setSample (0, i, (float) (amplitude * std::sin (2.0 * pi * 1000.0 * i / rate)));
    }
    EXPECT_NEAR (tolvo::render::measureLoudness (alternating, rate).range, 10.0, 0.5);

    // Silence has no loudness and no peak; it must not read as a number.
    juce::AudioBuffer<float> silence (2, (int) rate);
    // Needed because a newly made buffer is not zeroed; without it the test could measure leftover
    // memory instead of silence.
    silence.clear();
    const auto none = tolvo::render::measureLoudness (silence, rate);
    EXPECT_FALSE (none.hasIntegrated());
    EXPECT_FALSE (none.hasTruePeak());
}

//==============================================================================
namespace
{
// Ten seconds: the first half turned up 6 dB, the second down 6 dB, the voice at
// -20 in and steered to -20.
std::vector<tolvo::render::Point> upThenDown()
{
    // 500 points over ten seconds is one every 20 ms.
    std::vector<tolvo::render::Point> points (500);
    for (size_t i = 0; i < points.size(); ++i)
    {
        // Points 0 to 249 are turned up and 250 to 499 down. The fields are input, output, gain
        // and target, and they agree with each other: -20 + 6 = -14 and -20 - 6 = -26.
        const bool up = i < points.size() / 2;
        points[i] = { -20.0f, up ? -14.0f : -26.0f, up ? 6.0f : -6.0f, -20.0f };
    }
    return points;
}
} // namespace

// Paints the picture once per theme, then samples single pixels where the layout says a given dB
// value lies. The expected colours are mixed here from the palette with fixed alphas (0.7, 0.4,
// 0.24), so changing those in the painter means changing them here too.
TEST (RidePicture, GainBarsAndLevelPlotWhereTheyBelongInBothThemes)
{
    const auto points = upThenDown();
    for (const bool dark : { false, true })
    {
        tolvo::render::PictureInfo info;
        info.width = 900;
        info.height = 400;
        info.dark = dark;
        info.title = "voice.wav";
        const auto image = tolvo::render::paintRidePicture (points, info);
        ASSERT_EQ (image.getWidth(), 900);
        ASSERT_EQ (image.getHeight(), 400);

        const auto p = dark ? FamilyPalette::dark() : FamilyPalette::light();
        // Must come from the same info that was painted, or the dB-to-pixel positions below would
        // not match the image.
        const auto l = tolvo::render::pictureLayout (info);
        const auto at = [&image] (float x, float y)
        { return image.getPixelAt ((int) x, (int) y); };
        // 20% and 80% across keep well away from the switch in the middle. The x positions come
        // from the level plot but are used for the gain bars too, so both plots have to share one
        // time axis.
        const auto firstHalf = l.levels.getX() + l.levels.getWidth() * 0.2f;
        const auto secondHalf = l.levels.getX() + l.levels.getWidth() * 0.8f;
        const auto what = dark ? "dark" : "light";

        EXPECT_LE (distance (at (2, 2), p.backgroundTop), 3) << what;

        // Gain: up bars in accent above the centre line, down bars below it.
        EXPECT_LE (distance (at (firstHalf, l.gainY (3.0f)), p.panel.overlaidWith (p.accent.withAlpha (0.7f))), 4) << what;
        // 3 dB is halfway up a 6 dB bar, so a pixel there is well inside the bar on one side of
        // the centre line and must be bare panel on the other.
        EXPECT_LE (distance (at (firstHalf, l.gainY (-3.0f)), p.panel), 4) << what;
        EXPECT_LE (distance (at (secondHalf, l.gainY (-3.0f)), p.panel.overlaidWith (p.text.withAlpha (0.4f))), 4) << what;
        EXPECT_LE (distance (at (secondHalf, l.gainY (3.0f)), p.panel), 4) << what;

        // Levels: the grey input area ends at -20 dB; the output line sits at
        // -14 dB, then at -26 dB.
        const auto areaColour = p.panel.overlaidWith (p.textDim.withAlpha (0.24f));
        // -35 dB is under the input level, so it is grey; -17 dB falls between the input at -20
        // and the output line at -14, so it must be empty.
        EXPECT_LE (distance (at (firstHalf, l.levelY (-35.0f)), areaColour), 4) << what;
        EXPECT_LE (distance (at (firstHalf, l.levelY (-17.0f)), p.panel), 4) << what;
        // For the line it is enough that the pixel differs clearly from what lies behind it, so
        // its exact colour is not fixed here.
        EXPECT_GT (distance (at (firstHalf, l.levelY (-14.0f)), p.panel), 60) << what;
        // At -26 dB the output line runs inside the grey area, which reaches up to -20, so it is
        // compared with the area colour rather than the panel.
        EXPECT_GT (distance (at (secondHalf, l.levelY (-26.0f)), areaColour), 60) << what;
        EXPECT_LE (distance (at (secondHalf, l.levelY (-14.0f)), p.panel), 4) << what;
    }
}

TEST (RidePicture, ColumnsKeepEveryPeakOfALongFile)
{
    // Two hours of points into 1500 columns: 240 points a column. One loud
    // point and one deep gain dip must survive the binning.
    std::vector<tolvo::render::Point> points (360000, { -120.0f, -120.0f, 0.0f, -120.0f });
    points[123457] = { -3.0f, -9.0f, -11.0f, -20.0f };
    const auto columns = tolvo::render::binColumns (points, 1500);
    ASSERT_EQ (columns.size(), 1500u);

    // Multiplying before dividing keeps the integer result: 185185500 / 360000 = 514. Column 514
    // holds points 123360 to 123599.
    const size_t hit = 123457 * 1500 / 360000;
    EXPECT_FLOAT_EQ (columns[hit].inMax, -3.0f);
    EXPECT_FLOAT_EQ (columns[hit].outMax, -9.0f);
    // The other 239 points in the column are still at -120, so the minimum stays there while the
    // maximum follows the one loud point.
    EXPECT_FLOAT_EQ (columns[hit].outMin, -120.0f);
    EXPECT_FLOAT_EQ (columns[hit].gainDown, -11.0f);
    EXPECT_FLOAT_EQ (columns[hit].targetMax, -20.0f);
    EXPECT_FLOAT_EQ (columns[hit + 1].inMax, -120.0f);
    EXPECT_LT (columns[hit + 1].targetMax, -100.0f); // no target there: a gap

    // Fewer points than columns: every column shows the point it lies on.
    const auto wide = tolvo::render::binColumns (upThenDown(), 1500);
    // 500 points over 1500 columns gives each point three columns: the first column shows point 0
    // (+6 dB) and the last, 1499, shows point 499 (-6 dB).
    EXPECT_FLOAT_EQ (wide.front().gainUp, 6.0f);
    EXPECT_FLOAT_EQ (wide.back().gainDown, -6.0f);
}

//==============================================================================
TEST (EditorShot, TheWindowAfterAVoiceAtAnyScaleAndTheme)
{
    TestFolder dir;
    constexpr double rate = 48000.0;
    writeAudio (dir["voice.wav"], unevenVoice (1, (int) (6.0 * rate), rate), rate, 24);
    // Read before any shot is made, so the check at the end can tell whether a run at scale 1 or 2
    // changed the stored setting.
    const auto scaleBefore = family::readScale();

    struct Case
    {
        const char* scale;
        bool dark;
        int width, height;
    };
    // Scale 2 doubles both sides of the image exactly. Both runs write the same shot.png, so the
    // second size also shows that the earlier picture was replaced.
    for (const auto& c : { Case { "1", false, 828, 598 }, Case { "2", true, 1656, 1196 } })
    {
        juce::StringArray args { "--quiet", "--scale", c.scale, "--editor-shot", dir["shot.png"].getFullPathName(), dir["voice.wav"].getFullPathName(), dir["out.wav"].getFullPathName() };
        // Put at the front so that it cannot come between an option and its value.
        if (c.dark)
            args.insert (0, "--dark");
        const auto o = renderInProcess (args);
        ASSERT_EQ (o.code, 0) << o.err;

        const auto shot = readPng (dir["shot.png"]);
        EXPECT_EQ (shot.getWidth(), c.width) << c.scale;
        EXPECT_EQ (shot.getHeight(), c.height) << c.scale;

        // The panel's background just inside its top edge, beside the meters.
        const auto background = shot.getPixelAt (c.width / 2, 3);
        // The brightness limits are far apart, so the test tells the themes apart without
        // depending on exact palette colours.
        if (c.dark)
        {
            EXPECT_LT (background.getBrightness(), 0.25f) << "dark";
        }
        else
        {
            EXPECT_GT (background.getBrightness(), 0.85f) << "light";
        }
    }
    // A screenshot leaves the user's remembered window size alone.
    EXPECT_EQ (family::readScale(), scaleBefore);
}

TEST (EditorShot, ShowsTheLevelLearnedFromTheVoice)
{
    constexpr double rate = 48000.0;
    TolvoAudioProcessor processor;
    ASSERT_TRUE (testing_support::setLayout (processor, 1, 0));
    processor.prepareToPlay (rate, 512);

    // Made before any audio is processed, so the later readout has to come from an update and not
    // from construction.
    tolvo::render::EditorShot shot (processor, false, 1.0);
    EXPECT_EQ (shot.panel().cardTexts().readout, "--"); // nothing learned yet

    auto voice = unevenVoice (1, (int) (4.0 * rate), rate);
    juce::MidiBuffer midi;
    for (int pos = 0; pos < voice.getNumSamples(); pos += 512)
    {
        // This buffer refers to the voice's own memory, so processBlock works on it in place. No
        // block may exceed the 512 samples promised to prepareToPlay; std::min shortens a last
        // partial block, though 192000 samples divide into exactly 375.
        juce::AudioBuffer<float> block (voice.getArrayOfWritePointers(), 1, pos, std::min (512, voice.getNumSamples() - pos));
        processor.processBlock (block, midi);
    }
    shot.tick();

    // Taken from the engine itself, which gives the panel's text and value something independent
    // to be compared with.
    const auto learned = ProcessorProbe::engine (processor).getFeed().learnedLevel();
    ASSERT_GT (learned, -100.0f);
    EXPECT_EQ (shot.panel().cardTexts().readout, juce::String (learned, 1));
    EXPECT_FLOAT_EQ (shot.panel().view.learnedDb, learned);
}

//==============================================================================
TEST (RenderBatch, OneBadInputIsNamedAndSkipped)
{
    TestFolder dir;
    constexpr double rate = 44100.0;
    writeAudio (dir["first.wav"], unevenVoice (1, 44100, rate), rate, 16);
    writeAudio (dir["third.aiff"], unevenVoice (2, 44100, rate), rate, 24);
    // The name passes as audio but the content does not. It sits between two good inputs, so the
    // third file shows that the batch carries on after a failure.
    dir["second.wav"].replaceWithText ("not audio");

    const auto o = renderInProcess ({ "--quiet", "--format", "flac", "--json", dir["batch.json"].getFullPathName(), dir["first.wav"].getFullPathName(), dir["second.wav"].getFullPathName(), dir["third.aiff"].getFullPathName(), "--out-dir", dir["out"].getFullPathName() });
    EXPECT_NE (o.code, 0);
    EXPECT_NE (o.err.find ("second.wav"), std::string::npos) << o.err;
    EXPECT_EQ (std::count (o.err.begin(), o.err.end(), '\n'), 1) << o.err;

    juce::StringArray made;
    for (const auto& f : dir["out"].findChildFiles (juce::File::findFiles, false))
        made.add (f.getFileName());
    // The order in which a directory is listed is not guaranteed, so the names are sorted before
    // the comparison.
    made.sort (false);
    EXPECT_EQ (made, juce::StringArray ({ "first.flac", "third.flac" }));
    EXPECT_EQ (readAudio (dir["out"].getChildFile ("third.flac")).samples.getNumChannels(), 2);

    EXPECT_NE (o.out.find ("first.wav  1.0 s"), std::string::npos) << o.out;
    EXPECT_NE (o.out.find ("third.aiff  1.0 s"), std::string::npos) << o.out;
    EXPECT_NE (o.out.find ("total  3 files, 2 rendered, 1 failed"), std::string::npos) << o.out;

    const auto json = juce::JSON::parse (dir["batch.json"].loadFileAsString());
    ASSERT_TRUE (json.isObject());
    const auto* files = json["files"].getArray();
    // getArray returns null when the value is not an array, so this has to stop the test before
    // the pointer is used.
    ASSERT_NE (files, nullptr);
    ASSERT_EQ (files->size(), 3);
    EXPECT_TRUE ((*files)[1]["error"].toString().contains ("not a WAV, AIFF or FLAC file"));
    EXPECT_EQ ((int) json["total"]["failed"], 1);
}

//==============================================================================
namespace
{
/** The number after `label` in the printed summary. */
double printed (const std::string& summary, const std::string& label, const std::string& after = {})
{
    // Finds the label, then optionally the first `after` text past it, and reads the number that
    // follows. The second search does not stop at the end of the line, so `after` must occur on
    // the label's own line. strtod skips leading spaces and stops at the first character that is
    // not part of a number.
    auto at = summary.find (label);
    EXPECT_NE (at, std::string::npos) << label;
    at += label.size();
    if (! after.empty())
        at = summary.find (after, at) + after.size();
    return std::strtod (summary.c_str() + at, nullptr);
}
} // namespace

// EXPECT_DOUBLE_EQ leaves no room for rounding, so the JSON must carry the figures as rounded for
// print; a value stored at full precision would fail.
TEST (RenderJson, HoldsTheNumbersOfThePrintedSummary)
{
    TestFolder dir;
    constexpr double rate = 48000.0;
    writeAudio (dir["voice.wav"], unevenVoice (1, (int) (6.0 * rate), rate), rate, 24);

    const auto o = renderInProcess ({ "--quiet", "--json", dir["s.json"].getFullPathName(), dir["voice.wav"].getFullPathName(), dir["out.wav"].getFullPathName() });
    ASSERT_EQ (o.code, 0) << o.err;
    const auto json = juce::JSON::parse (dir["s.json"].loadFileAsString());
    ASSERT_TRUE (json.isObject()) << dir["s.json"].loadFileAsString();

    const auto& s = o.out;
    EXPECT_DOUBLE_EQ ((double) json["duration_s"], printed (s, "duration"));
    EXPECT_DOUBLE_EQ ((double) json["learned_level_db"], printed (s, "learned level"));
    EXPECT_DOUBLE_EQ ((double) json["gain_up_db"], printed (s, "gain used"));
    EXPECT_DOUBLE_EQ ((double) json["gain_down_db"], printed (s, "gain used", "up, "));
    // The run of spaces is part of the label, so changing the column layout of the summary breaks
    // this lookup.
    EXPECT_DOUBLE_EQ ((double) json["peak_in_dbfs"], printed (s, "peak           in"));
    EXPECT_DOUBLE_EQ ((double) json["loud_to_quiet_in_db"], printed (s, "loud to quiet"));
    EXPECT_DOUBLE_EQ ((double) json["loud_to_quiet_out_db"], printed (s, "loud to quiet", "in -> "));
    for (const auto* way : { "in", "out" })
    {
        // The same word builds both names: "in" gives the printed label "loudness in" and the JSON
        // key "loudness_in".
        const auto label = std::string ("loudness ") + way;
        const auto& l = json[juce::Identifier (juce::String ("loudness_") + way)];
        EXPECT_DOUBLE_EQ ((double) l["integrated_lufs"], printed (s, label)) << way;
        EXPECT_DOUBLE_EQ ((double) l["lra_lu"], printed (s, label, "LRA ")) << way;
        EXPECT_DOUBLE_EQ ((double) l["true_peak_dbtp"], printed (s, label, "true peak ")) << way;
    }
}
