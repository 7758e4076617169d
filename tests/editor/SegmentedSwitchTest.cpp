/*
 * Drives a segmented switch with made-up mouse events and probes its pixels, then checks the
 * version bound to a plug-in parameter. The unbound switch turns a mouse position into a segment
 * index, reporting picks through onPick and keeping the selection and hover for painting. The
 * bound control adds the way to and from the host: parameter changes move the selection, and a
 * pick is sent back as a gesture. Sizes are set before the mouse events, since the segment under
 * the mouse follows from the width.
 */
#include "editor/SegmentedControl.h"
#include "family/ui/FamilyLookAndFeel.h"
#include "plugin/PluginProcessor.h"
#include "WidgetHelpers.h"

using namespace testing_support;

TEST (SegmentedSwitch, ReleaseOverASegmentPicksIt)
{
    struct Row
    {
        int width, x, y, picked; // -1: nothing picked
    };

    // Three segments in 240 px are 80 px each, so x = 79 is still segment 0 and x = 80 is segment
    // 1. The height is 30, so y = 30 is already outside. Width 1 is less than one pixel a segment
    // but still holds a point to release over; width 0 holds none.
    const Row rows[] = {
        { 240, 0, 10, 0 },
        { 240, 79, 10, 0 },
        { 240, 80, 10, 1 },
        { 240, 160, 10, 2 },
        { 240, 239, 10, 2 }, // the last pixel column
        { 240, 240, 10, -1 }, // just outside
        { 240, 100, 30, -1 }, // below
        { 240, -1, 10, -1 },
        { 1, 0, 10, 0 },
        { 0, 0, 10, -1 }, // nothing to release over
    };

    for (const auto& row : rows)
    {
        SegmentedSwitch s ({ "Slow", "Medium", "Fast" });
        s.setSize (row.width, 30);
        // -1 stands for "onPick was not called", so a pick of segment 0 can be told from no pick.
        int picked = -1;
        s.onPick = [&] (int index) { picked = index; };

        s.mouseUp (mouseAt (s, (float) row.x, (float) row.y));
        EXPECT_EQ (picked, row.picked) << "width " << row.width << " x " << row.x;
        if (row.picked >= 0)
        {
            EXPECT_EQ (s.getSelected(), row.picked);
        }
    }
}

TEST (SegmentedSwitch, HoverFollowsTheMouseAndNarrowWidthsNeverDivideByZero)
{
    SegmentedSwitch s ({ "Auto", "Manual" });
    // Hover still names segment 0 at width 0, where a release would pick nothing.
    for (int width : { 0, 1 })
    {
        s.setSize (width, 30);
        s.mouseMove (mouseAt (s, 0.0f, 5.0f));
        EXPECT_EQ (s.getHover(), 0);
    }

    s.setSize (200, 30);
    s.mouseMove (mouseAt (s, 150.0f, 5.0f));
    EXPECT_EQ (s.getHover(), 1);
    s.mouseExit (mouseAt (s, 250.0f, 5.0f));
    EXPECT_EQ (s.getHover(), -1);

    // Without labels there is no segment to name, so moving and releasing must leave hover at its
    // idle -1.
    SegmentedSwitch empty ({});
    empty.setSize (100, 30);
    empty.mouseMove (mouseAt (empty, 10.0f, 5.0f));
    empty.mouseUp (mouseAt (empty, 10.0f, 5.0f));
    EXPECT_EQ (empty.getHover(), -1);
}

TEST (SegmentedSwitch, SelectedPillIsTintedAndIdleOneIsNot)
{
    // Three pills in 240 px: 75.33 wide, starting at x = 1, 82.33 and 163.67.
    const auto background = juce::Colour (0xfff8f4ec);
    const auto accent = juce::Colour (0xffef7d2d);
    const auto raised = juce::Colour (0xffffffff);

    FamilyLookAndFeel lf;
    // Empty labels keep text away from the probed pixels.
    SegmentedSwitch s ({ "", "", "" });
    s.setLookAndFeel (&lf);
    s.separateSegments = true;
    s.setSize (240, 30);
    s.onPick = [] (int) {};
    // Segments are 80 px wide for the mouse: x = 100 selects the middle one, then x = 200 hovers
    // the last, which leaves the first idle.
    s.mouseUp (mouseAt (s, 100.0f, 10.0f));
    s.mouseMove (mouseAt (s, 200.0f, 10.0f));

    const auto image = snapshot (s, background);
    EXPECT_TRUE (near (image.getPixelAt (20, 15), background));                                               // idle
    // Alpha 0x2b is 43 / 255, about 17 %: green goes from 244 towards 125 and lands near 224, well
    // outside the tolerance of 3 from the bare background.
    EXPECT_TRUE (near (image.getPixelAt (120, 15), over (background, accent.withAlpha ((juce::uint8) 0x2b)))); // selected
    EXPECT_TRUE (near (image.getPixelAt (200, 15), over (background, raised.withAlpha ((juce::uint8) 0x99)))); // hovered
    // The first pill ends at 1 + 75.33 = 76.33 and the next starts at 82.33, so x = 79 lies
    // between them.
    EXPECT_TRUE (near (image.getPixelAt (79, 15), background));                                                // the gap
    // The switch doesn't own its look and feel, so the link is cut before `lf` goes out of scope.
    s.setLookAndFeel (nullptr);
}

TEST (SegmentedSwitch, UnderAPlainLookAndFeelItPaintsTheLightPalette)
{
    const auto background = juce::Colour (0xff808080);
    juce::LookAndFeel_V4 plain;
    SegmentedSwitch s ({ "", "" });
    s.setLookAndFeel (&plain);
    s.separateSegments = true;
    s.setSize (200, 30);

    const auto image = snapshot (s, background);
    // A stock JUCE look and feel carries no family palette, yet the tint is the same accent and
    // alpha as in the test above. Nothing was clicked: segment 0 starts out selected.
    EXPECT_TRUE (near (image.getPixelAt (50, 15), over (background, juce::Colour (0x2bef7d2d))));
    s.setLookAndFeel (nullptr);
}

TEST (SegmentedSwitch, JoinedBarRaisesTheSelectedFace)
{
    const auto background = juce::Colour (0xfff8f4ec);
    FamilyLookAndFeel lf;
    lf.setDark (true);
    SegmentedSwitch s ({ "", "" });
    s.setLookAndFeel (&lf);
    s.setSize (200, 30);

    const auto image = snapshot (s, background);
    // The face is opaque, so its colour is expected as it is, while the well is translucent and
    // has to be blended with the background first.
    EXPECT_TRUE (near (image.getPixelAt (50, 15), juce::Colour (0xff403c36)));                        // raised face
    EXPECT_TRUE (near (image.getPixelAt (150, 15), over (background, juce::Colour (0x731b1a17))));    // the well
    s.setLookAndFeel (nullptr);
}

namespace
{
// GoogleTest builds a new fixture for each test, so parameters start from their defaults.
struct BoundControl : ::testing::Test
{
    TolvoAudioProcessor processor;
};
} // namespace

TEST_F (BoundControl, ParameterValuesMoveTheSelection)
{
    // "inGain" spans -24..24 in 0.1 steps, so values a choice would never carry reach the control.
    SegmentedControl control (processor.parameters, "inGain", { "A", "B", "C" });
    auto* parameter = processor.parameters.getParameter ("inGain");

    // Values round to the nearest index and are then limited to the labels: 1.6 gives 2, 0.3 gives
    // 0, 7.0 stops at the last index 2 and -1.0 at 0.
    const std::pair<float, int> rows[] = { { 1.6f, 2 }, { 7.0f, 2 }, { -1.0f, 0 }, { 1.0f, 1 }, { 0.3f, 0 } };
    for (const auto& [value, expected] : rows)
    {
        // The host-side call takes a normalised value, hence the conversion. The selection is read
        // straight after, with no messages pumped in between.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        EXPECT_EQ (control.getSelected(), expected) << value;
    }
}

TEST_F (BoundControl, OpensShowingTheParameterAndPicksReachTheHostAsOneGesture)
{
    SegmentedControl speed (processor.parameters, "speed", { "Slow", "Medium", "Fast" });
    speed.setSize (240, 30);
    EXPECT_EQ (speed.getSelected(), 1); // the default, Medium

    auto& parameter = *processor.parameters.getParameter ("speed");
    // Attached after the control is built, so the log holds just what the clicks cause.
    HostLog host (parameter);

    // x = 200 falls in segment 2 of 0 to 2, which is 2 / 2 = 1.0 once normalised.
    speed.mouseUp (mouseAt (speed, 200.0f, 10.0f));
    EXPECT_EQ (host.begins, 1);
    EXPECT_EQ (host.ends, 1);
    ASSERT_EQ (host.values.size(), 1u);
    EXPECT_FLOAT_EQ (host.values[0], 1.0f);
    EXPECT_EQ (speed.getSelected(), 2);

    // The selected segment again: the host hears nothing.
    speed.mouseUp (mouseAt (speed, 220.0f, 10.0f));
    EXPECT_EQ (host.begins, 1);
    EXPECT_EQ (host.ends, 1);
    EXPECT_EQ (host.values.size(), 1u);
}
