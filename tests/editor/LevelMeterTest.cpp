/*
 * Steps a level meter by hand and checks its levels, text, click zones and pixels. A test feeds a
 * peak, and where needed a sample count, clip flag or channel count, into a processor's input tap
 * and then calls timerCallback(), which takes the reading and moves bars, hold lines and clip mark
 * on by one tick. The feed has to come before the call. No real time is waited for, so durations
 * are counted in ticks. The true-peak preference is shared between processors, which is why tests
 * set it back.
 */
#include "family/ui/LevelMeter.h"
#include "plugin/PluginProcessor.h"
#include "ShellHelpers.h"
#include "WidgetHelpers.h"

#include <cmath>

using namespace testing_support;

namespace
{
// These positions hold for a meter 520 pixels high built with insets topInset and 14, so the pixel
// tests call setSize (64, 520) first.
constexpr int topInset = 58;
constexpr int inputX0 = 17;   // left edge of the input meter's first bar
constexpr int barTop = 106;   // 58 + 48
constexpr int barBottom = 506; // 520 - 14

float dbOf (float gain) { return 20.0f * std::log10 (gain); }
// Maps -60..0 dB onto the 400 pixels from barBottom up to barTop: 0 dB gives 106, -60 dB gives
// 506, and -6.02 dB gives 506 - 359.9, rounded to 146. Levels outside the range are not clamped
// here.
int yOf (float db) { return (int) std::lround ((float) barBottom - (db + 60.0f) / 60.0f * 400.0f); }

struct LevelMeterTest : ::testing::Test
{
    // The preference lives outside the fixture's processor, so a value left by another test would
    // otherwise carry over.
    void SetUp() override { family::setTruePeakPreferred (false); }

    TolvoAudioProcessor processor;
    // The tap reference and the meter both depend on processor, so they must stay declared after
    // it.
    family::IoStage::MeterTap& tap = processor.ioStage().inTap;
    family::LevelMeter meter { processor, false, topInset, 14 };

    // With the default arguments nothing is measured, so the meter just decays for that many
    // ticks.
    void tick (int times = 1, float peak = 0.0f, int samples = 0)
    {
        for (int i = 0; i < times; ++i)
        {
            feedTap (tap, peak, peak, samples);
            meter.timerCallback();
        }
    }

    void click (int y) { meter.mouseDown (mouseAt (meter, 30.0f, (float) y)); }
};

struct LevelMeterPicture : LevelMeterTest
{
    void SetUp() override
    {
        // Skipping in SetUp() keeps the test body from running. Outside picture mode a full-scale
        // peak is not bent and its clip flag lights the mark, so the expectations there would not
        // hold.
        if (! family::LevelMeter::pictureMode())
            GTEST_SKIP() << "runs with TW_PICTURE set (its own ctest entry)";
    }
};
} // namespace

TEST_F (LevelMeterTest, BarRisesAtOnceAndFalls1Point2DbPerTick)
{
    tick (1, 0.5f, 1600);
    EXPECT_FLOAT_EQ (meter.barDb (0), dbOf (0.5f));

    tick (10);
    EXPECT_NEAR (meter.barDb (0), dbOf (0.5f) - 12.0f, 1.0e-4f);

    // A quieter level in the fall stops the fall there.
    tick (1, 0.1f, 1600);
    EXPECT_NEAR (meter.barDb (0), dbOf (0.5f) - 13.2f, 1.0e-4f);
    tick (5, 0.1f, 1600);
    EXPECT_FLOAT_EQ (meter.barDb (0), -20.0f);
}

TEST_F (LevelMeterTest, HoldLineWaitsSixtyTicksThenFalls0Point6DbPerTick)
{
    tick (1, 1.0f, 1600);

    tick (60);
    EXPECT_FLOAT_EQ (meter.holdLineDb (0), 0.0f);
    tick (1);
    EXPECT_NEAR (meter.holdLineDb (0), -0.6f, 1.0e-4f);
    tick (1);
    EXPECT_NEAR (meter.holdLineDb (0), -1.2f, 1.0e-4f);

    // Never below the level playing now.
    tick (10, 0.5f, 1600);
    EXPECT_FLOAT_EQ (meter.holdLineDb (0), dbOf (0.5f));
}

TEST_F (LevelMeterTest, ClipMarkStaysLitForNinetyTicks)
{
    // The tick that lights the mark counts as the first of the ninety, so the mark is still lit
    // after 89 more and goes out on the next.
    feedTap (tap, 1.0f, 1.0f, 1600, true);
    meter.timerCallback();
    tick (89);
    EXPECT_TRUE (meter.clipLit());
    tick (1);
    EXPECT_FALSE (meter.clipLit());
}

TEST_F (LevelMeterTest, NothingMeasuredReadsMinus120AndKeepsTheMaximum)
{
    struct Case
    {
        float peak;
        int samples;
    };
    // Either a zero sample count or a zero peak counts as silence, even when the other value is
    // set. Each case gets a new meter, because a used bar falls gradually and would not read -120
    // at once.
    for (const auto c : { Case { 0.5f, 0 }, Case { 0.0f, 1600 } })
    {
        TolvoAudioProcessor p;
        family::LevelMeter m (p, false, topInset, 14);
        feedTap (p.ioStage().inTap, c.peak, c.peak, c.samples);
        m.timerCallback();
        EXPECT_FLOAT_EQ (m.barDb (0), -120.0f) << c.peak << " over " << c.samples;
    }

    tick (1, 0.5f, 1600);
    // A hundred empty ticks are ample for the bar to fall away, yet the maximum stays at -6.02 dB,
    // shown as -6.0.
    tick (100);
    EXPECT_EQ (meter.maximumText(), "-6.0");
}

TEST_F (LevelMeterTest, MaximumReadsOneDecimalOrMinusInf)
{
    struct Case
    {
        float peak;
        const char* text;
    };
    // 0.69 is -3.22 dB and 2.0e-5 is -93.98 dB, both still shown as numbers; 9.0e-6 is -100.9 dB
    // and reads as -inf.
    for (const auto c : { Case { 2.0f, "6.0" }, Case { 1.0f, "0.0" }, Case { 0.69f, "-3.2" }, Case { 2.0e-5f, "-94.0" }, Case { 9.0e-6f, "-inf" } })
    {
        // A new meter for each case, since the maximum keeps its largest value and the first case
        // would hide the quieter ones.
        TolvoAudioProcessor p;
        family::LevelMeter m (p, false, topInset, 14);
        feedTap (p.ioStage().inTap, c.peak, 0.0f);
        m.timerCallback();
        EXPECT_EQ (m.maximumText(), c.text) << c.peak;
    }
}

TEST_F (LevelMeterTest, BarCountFollowsTheTapsChannels)
{
    feedTap (tap, 0.5f, 0.0f, 1600, false, 1);
    meter.timerCallback();
    EXPECT_EQ (meter.bars(), 1);
    feedTap (tap, 0.5f, 0.5f, 1600, false, 2);
    meter.timerCallback();
    EXPECT_EQ (meter.bars(), 2);
}

TEST_F (LevelMeterTest, MeasureWordEndsOneLineAboveTheNumber)
{
    struct Case
    {
        int y;
        bool switches, resets;
    };
    // Counted from topInset, 13 to 26 switches the measure and resets, 27 to 45 only resets, and
    // 12 and 46 lie just outside. The cases sit on both sides of each border.
    for (const auto c : { Case { topInset + 12, false, false }, Case { topInset + 13, true, true }, Case { topInset + 26, true, true },
                          Case { topInset + 27, false, true }, Case { topInset + 45, false, true }, Case { topInset + 46, false, false } })
    {
        // The click flips the setting, so both copies start from off in each case. The loud feed
        // then raises the maximum, hold line and clip mark again, giving a reset something to
        // clear.
        processor.ioStage().truePeakOn = false;
        family::setTruePeakPreferred (false);
        feedTap (tap, 2.0f, 2.0f, 1600, true);
        meter.timerCallback();
        const auto bar = meter.barDb (0);

        click (c.y);

        EXPECT_EQ (processor.ioStage().truePeakOn.load(), c.switches) << "y " << c.y;
        EXPECT_EQ (family::truePeakPreferred(), c.switches) << "y " << c.y;
        EXPECT_EQ (meter.maximumText() == "-inf", c.resets) << "y " << c.y;
        EXPECT_EQ (! meter.clipLit(), c.resets) << "y " << c.y;
        EXPECT_EQ (meter.holdLineDb (0) < -60.0f, c.resets) << "y " << c.y;
        EXPECT_FLOAT_EQ (meter.barDb (0), bar) << "bars are never reset";
    }
}

TEST_F (LevelMeterTest, TruePeakSwitchReachesAnotherInstanceWithinTwentyTicks)
{
    TolvoAudioProcessor other;
    family::LevelMeter otherMeter (other, true, topInset, 14);

    // 20 lies in the zone that switches the measure. The click changes this processor's stage at
    // once, while the other meter picks up the shared preference during its own ticks.
    click (topInset + 20);
    EXPECT_TRUE (processor.ioStage().truePeakOn.load());

    for (int i = 0; i < 20; ++i)
        otherMeter.timerCallback();
    EXPECT_TRUE (other.ioStage().truePeakOn.load());

    // Switching back reaches it the same way.
    click (topInset + 20);
    for (int i = 0; i < 20; ++i)
        otherMeter.timerCallback();
    EXPECT_FALSE (other.ioStage().truePeakOn.load());
}

TEST_F (LevelMeterTest, OutputTooltipNamesOnlyWhatThisPlugInHas)
{
    family::LevelMeter output (processor, true, topInset, 14);
    EXPECT_TRUE (output.getTooltip().startsWith ("Output level: the sound this plug-in sends out (after Out). The bar is"));
    EXPECT_FALSE (output.getTooltip().contains ("Gain Match"));
    EXPECT_TRUE (meter.getTooltip().startsWith ("Input level: the sound this plug-in hears (after the In knob). The bar"));
}

TEST_F (LevelMeterTest, SnapshotShowsBarHoldLineAndClipMarkInBothThemes)
{
    for (const bool dark : { false, true })
    {
        if (processor.ioDark() != dark)
            processor.themeState().toggle();

        // A new meter for each theme, so no clip mark or hold line from the first pass is left in
        // the second picture.
        family::LevelMeter m (processor, false, topInset, 14);
        m.setSize (64, 520);
        const auto p = paletteOf (processor);

        // One loud tick with a clip, then ten quiet ones: the bar has fallen 12 dB below the hold line.
        feedTap (tap, 0.5f, 0.5f, 1600, true);
        m.timerCallback();
        for (int i = 0; i < 10; ++i)
        {
            feedTap (tap, 0.0f, 0.0f, 0);
            m.timerCallback();
        }

        const auto image = snapshot (m, juce::Colours::magenta);
        // x 21 lies inside the first bar and x + 11 inside the second. The bar's top is at y 226
        // (-18.02 dB) and the hold line still at y 146 (-6.02 dB), as ten ticks are fewer than its
        // sixty of waiting.
        const auto x = inputX0 + 4;
        const auto bar = dbOf (0.5f) - 12.0f;
        EXPECT_TRUE (near (image.getPixelAt (x, yOf (bar) + 3), p.accent)) << "bar, dark " << dark;
        EXPECT_TRUE (near (image.getPixelAt (x, yOf (bar) - 3), p.line)) << "slot above the bar, dark " << dark;
        EXPECT_TRUE (near (image.getPixelAt (x, yOf (dbOf (0.5f))), over (p.line, p.text.withAlpha ((juce::uint8) 0xe6)), 6)) << "hold line, dark " << dark;
        EXPECT_TRUE (near (image.getPixelAt (x + 11, yOf (bar) + 3), p.accent)) << "second bar, dark " << dark;
        EXPECT_TRUE (near (image.getPixelAt (x, barTop - 5), p.alert)) << "clip mark, dark " << dark;

        // A peak of 2.0 fills the bar to its top; the clip mark goes dark after 90 ticks.
        for (int i = 0; i < 90; ++i)
        {
            // No clip flag is passed, so the mark runs out even at a peak of 2.0: it follows the
            // flag, not the level. 6 dB would map to y 66, so the bar has to stop at barTop.
            feedTap (tap, 2.0f, 2.0f);
            m.timerCallback();
        }
        const auto full = snapshot (m, juce::Colours::magenta);
        EXPECT_TRUE (near (full.getPixelAt (x, barTop + 1), p.accent)) << "full bar, dark " << dark;
        EXPECT_FALSE (near (full.getPixelAt (x, barTop - 5), p.alert, 30)) << "clip mark out, dark " << dark;
        EXPECT_EQ (m.maximumText(), "6.0");
    }
}

TEST_F (LevelMeterTest, MonoTapDrawsOneBar)
{
    meter.setSize (64, 520);
    feedTap (tap, 0.5f, 0.5f, 1600, false, 1);
    meter.timerCallback();
    const auto image = snapshot (meter, juce::Colours::magenta);
    const auto p = paletteOf (processor);
    // At -6 dB the bar reaches up to y 146, so y 300 is well inside it. Where a second bar would
    // stand, neither bar nor empty slot may be drawn.
    EXPECT_TRUE (near (image.getPixelAt (inputX0 + 4, 300), p.accent));
    EXPECT_FALSE (near (image.getPixelAt (inputX0 + 15, 300), p.accent, 30));
    EXPECT_FALSE (near (image.getPixelAt (inputX0 + 15, 300), p.line, 10));
}

TEST_F (LevelMeterPicture, BendsLoudLevelsAndNeverLightsTheClipMark)
{
    // Here 0 dB lies 14 dB above -14, and 14 / 10 gives the exponent 1.4: -14 + 10 * (1 - 0.2466)
    // = -6.47. The maximum's text shows the bent value too.
    const float bent = -14.0f + 10.0f * (1.0f - std::exp (-1.4f));
    feedTap (tap, 1.0f, 1.0f, 1600, true);
    meter.timerCallback();
    EXPECT_NEAR (meter.barDb (0), bent, 1.0e-4f);
    EXPECT_NEAR (bent, -6.47f, 0.01f);
    EXPECT_EQ (meter.maximumText(), "-6.5");
    EXPECT_FALSE (meter.clipLit());

    // Quiet levels stay as they are.
    tick (100, 0.1f, 1600);
    EXPECT_FLOAT_EQ (meter.barDb (0), -20.0f);
}
