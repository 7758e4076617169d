/*
 * Drives the delta and sidechain controls with simulated mouse events, then checks what the host
 * is told and which colours are painted. Each fixture test starts with its own processor and
 * control. A HostLog counts the gestures of one parameter and keeps the values sent, while
 * snapshot supplies the pixels to probe. Mouse and probe positions are pixels that fit the sizes
 * set here, 62 by 28 and 232 by 28, so a change of layout means new positions.
 */
#include "family/ui/DeltaControl.h"
#include "family/ui/FamilyLookAndFeel.h"
#include "family/ui/SidechainControl.h"
#include "plugin/PluginProcessor.h"
#include "WidgetHelpers.h"

using namespace testing_support;

namespace
{
// The order of the members matters: the references and the control are built from the processor,
// so it must come first and be destroyed last. The control gets inUse through a callback, so a
// test can change it after construction.
struct HeaderControls : ::testing::Test
{
    TolvoAudioProcessor processor;
    juce::RangedAudioParameter& filter = *processor.parameters.getParameter ("scFilter");
    juce::RangedAudioParameter& listen = *processor.parameters.getParameter ("scListen");
    bool inUse = true;
    family::SidechainControl sidechain { processor.parameters, [this] { return inUse; } };

    void SetUp() override { sidechain.setSize (232, 28); }

    // x = 120 lies on the HP chip. y grows downwards, so a toY below fromY is an upward drag.
    void drag (float fromY, float toY)
    {
        sidechain.mouseDown (mouseAt (sidechain, 120.0f, fromY));
        sidechain.mouseDrag (mouseAt (sidechain, 120.0f, toY));
        sidechain.mouseUp (mouseAt (sidechain, 120.0f, toY));
    }
};
} // namespace

TEST_F (HeaderControls, DeltaClickFlipsTheParameterAsOneGesture)
{
    family::DeltaControl delta (processor.parameters);
    delta.setSize (62, 28);
    auto& parameter = *processor.parameters.getParameter ("delta");
    HostLog host (parameter);

    // No mouseUp is sent: the press alone must begin the gesture, set the value and end it.
    delta.mouseDown (mouseAt (delta, 30.0f, 14.0f));
    EXPECT_EQ (host.begins, 1);
    EXPECT_EQ (host.ends, 1);
    EXPECT_EQ (host.values, std::vector<float> { 1.0f });

    delta.mouseDown (mouseAt (delta, 30.0f, 14.0f));
    EXPECT_EQ (parameter.getValue(), 0.0f);
    EXPECT_EQ (host.begins, 2);
}

TEST_F (HeaderControls, DeltaPillIsFilledOnlyWhileOn)
{
    const auto background = juce::Colour (0xfff8f4ec);
    FamilyLookAndFeel lf;
    family::DeltaControl delta (processor.parameters);
    delta.setLookAndFeel (&lf);
    delta.setSize (62, 28);

    // The pill is 22 px high from y = 3; the probe sits left of the text.
    EXPECT_TRUE (near (snapshot (delta, background).getPixelAt (6, 14), background));
    processor.parameters.getParameter ("delta")->setValueNotifyingHost (1.0f);
    EXPECT_TRUE (near (snapshot (delta, background).getPixelAt (6, 14), juce::Colour (0xffef7d2d)));
    // y = 1 is above the pill, so it must keep the background even while the parameter is on.
    EXPECT_TRUE (near (snapshot (delta, background).getPixelAt (6, 1), background));

    // The same control must pick up the new palette at its next paint, in both directions.
    lf.setDark (true);
    EXPECT_TRUE (near (snapshot (delta, background).getPixelAt (6, 14), juce::Colour (0xffff9447)));
    lf.setDark (false);
    EXPECT_TRUE (near (snapshot (delta, background).getPixelAt (6, 14), juce::Colour (0xffef7d2d)));
    delta.setLookAndFeel (nullptr);
}

TEST_F (HeaderControls, ListenClickFlipsScListenEvenWithoutSidechain)
{
    inUse = false;
    HostLog host (listen);
    sidechain.mouseDown (mouseAt (sidechain, 200.0f, 14.0f));
    sidechain.mouseUp (mouseAt (sidechain, 200.0f, 14.0f));
    EXPECT_EQ (host.begins, 1);
    EXPECT_EQ (host.ends, 1);
    EXPECT_EQ (listen.getValue(), 1.0f);
}

TEST_F (HeaderControls, DraggingHpMovesTheNormalisedValueByTravelOver120Pixels)
{
    struct Row
    {
        float dy, expected; // dy > 0: upwards
    };

    // Expected is 0.3 + dy / 120, limited to 0..1: 60 gives 0.8 and -12 gives 0.2, while 200 would
    // give 1.97 and -100 about -0.53.
    const Row rows[] = { { 60.0f, 0.8f }, { -12.0f, 0.2f }, { 200.0f, 1.0f }, { -100.0f, 0.0f } };

    for (const auto& row : rows)
    {
        // The parameter keeps whole hertz, which near the bottom of its skewed
        // range are a few thousandths apart in normalised terms.
        filter.setValueNotifyingHost (0.3f);
        HostLog host (filter);

        drag (14.0f, 14.0f - row.dy);

        EXPECT_NEAR (filter.getValue(), row.expected, 0.005f) << row.dy;
        EXPECT_EQ (host.begins, 1) << row.dy;
        EXPECT_EQ (host.ends, 1) << row.dy;
    }
}

TEST_F (HeaderControls, ClickOnHpWithoutMovementIsAnEmptyGesture)
{
    filter.setValueNotifyingHost (0.3f);
    // Read back rather than taken as 0.3, since the parameter snaps to whole hertz.
    const auto before = filter.getValue();
    // Attached after the value is set, or that change would be logged and values would not be
    // empty.
    HostLog host (filter);

    drag (14.0f, 14.0f);
    EXPECT_EQ (host.begins, 1);
    EXPECT_EQ (host.ends, 1);
    EXPECT_TRUE (host.values.empty());
    EXPECT_EQ (filter.getValue(), before);
}

TEST_F (HeaderControls, ClicksOutsideTheChipsDoNothing)
{
    // In turn: two points between the chips, one above and one below HP, one below LISTEN, one
    // left of HP and one right of LISTEN.
    const juce::Point<float> misses[] = { { 163.0f, 14.0f }, { 165.5f, 14.0f }, { 120.0f, 2.0f }, { 120.0f, 25.0f }, { 200.0f, 25.0f }, { 40.0f, 14.0f }, { 229.0f, 14.0f } };
    HostLog filterHost (filter), listenHost (listen);

    for (auto p : misses)
    {
        sidechain.mouseDown (mouseAt (sidechain, p.x, p.y));
        // Had the press caught HP, 50 pixels upwards would move the filter by about 0.42, enough
        // to show in the log.
        sidechain.mouseDrag (mouseAt (sidechain, p.x, p.y - 50.0f));
        sidechain.mouseUp (mouseAt (sidechain, p.x, p.y - 50.0f));
        sidechain.mouseDoubleClick (mouseAt (sidechain, p.x, p.y, 2));
    }

    EXPECT_EQ (filterHost.begins + listenHost.begins, 0);
    EXPECT_TRUE (filterHost.values.empty());
    EXPECT_TRUE (listenHost.values.empty());
}

TEST_F (HeaderControls, DoubleClickOnHpTurnsTheFilterOff)
{
    // Starts well away from 20 Hz, the value that stands for off, so the reset is visible.
    filter.setValueNotifyingHost (filter.convertTo0to1 (500.0f));
    sidechain.mouseDoubleClick (mouseAt (sidechain, 120.0f, 14.0f, 2));
    EXPECT_FLOAT_EQ (filter.convertFrom0to1 (filter.getValue()), 20.0f);
}

TEST (SidechainControlLabel, BelowTwentyOneHertzReadsOff)
{
    // 20.6 would round to 21 yet still reads off, so the limit applies before rounding; 999.6
    // shows that the printed figure is rounded.
    const std::pair<float, const char*> rows[] = {
        { 20.0f, "HP  off" }, { 20.6f, "HP  off" }, { 21.0f, "HP  21 Hz" }, { 120.0f, "HP  120 Hz" }, { 999.6f, "HP  1000 Hz" },
    };
    for (const auto& [hz, text] : rows)
        EXPECT_EQ (family::SidechainControl::filterLabel (hz), juce::String (text)) << hz;
}

TEST_F (HeaderControls, WithoutSidechainTheGroupIsDimAndListenNeverLooksEngaged)
{
    const auto background = juce::Colour (0xfff8f4ec);
    const auto accent = juce::Colour (0xffef7d2d);
    FamilyLookAndFeel lf;
    sidechain.setLookAndFeel (&lf);
    // Listen stays on throughout, so the change of colour below can only come from inUse.
    listen.setValueNotifyingHost (1.0f);

    // A probe inside the LISTEN chip, left of its text.
    EXPECT_TRUE (near (snapshot (sidechain, background).getPixelAt (170, 14), accent));

    inUse = false;
    EXPECT_TRUE (near (snapshot (sidechain, background).getPixelAt (170, 14), background));

    // An empty callback must count as no sidechain, not be called.
    family::SidechainControl unknown (processor.parameters, {});
    unknown.setLookAndFeel (&lf);
    unknown.setSize (232, 28);
    EXPECT_TRUE (near (snapshot (unknown, background).getPixelAt (170, 14), background));

    unknown.setLookAndFeel (nullptr);
    // The control belongs to the fixture and outlives the local lf, so it has to let go of it
    // here.
    sidechain.setLookAndFeel (nullptr);
}

TEST_F (HeaderControls, HelpTextsDescribeARideNotACompressor)
{
    family::DeltaControl delta (processor.parameters);
    for (auto tip : { delta.getTooltip(), sidechain.getTooltip() })
        EXPECT_FALSE (tip.containsIgnoreCase ("compressor")) << tip;
}
