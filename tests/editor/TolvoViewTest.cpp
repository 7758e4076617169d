// The history picture, checked where a user would look: probe pixels inside shapes.
#include "editor/RidePainter.h"
#include "editor/TolvoView.h"
#include "WidgetHelpers.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
constexpr int width = 1318, height = 260; // a 1200 px plot: 3 px a history entry

// Geometry of the view, from the view's layout rules.
constexpr float plotWidth = width - 104.0f - 14.0f;                // P
constexpr float step = plotWidth / 400.0f;                          // s
constexpr float stripHeight = 0.38f * height;                       // S
constexpr float barHalf = (0.38f * height - 26.0f) / 2.0f;          // h
constexpr float centre = 18.0f + barHalf;                           // y0
constexpr float plotHeight = height - stripHeight;                  // L

float yOf (float db) { return height - juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 60.0f) * plotHeight; }
float xOf (int i) { return ((float) i + 0.5f) * step; }

class ViewPicture : public ::testing::Test
{
protected:
    ViewPicture()
    {
        view.lookAndFeel = &lf;
        view.setSize (width, height);
        // A quiet, freshly prepared engine: nothing measured, nothing steered to.
        view.history.in.fill (-120.0f);
        view.history.out.fill (-120.0f);
        view.history.target.fill (-120.0f);
    }

    juce::Colour at (float x, float y)
    {
        const auto image = snapshot (view, background());
        return image.getPixelAt (juce::roundToInt (x), juce::roundToInt (y));
    }

    juce::Colour background() const { return lf.palette.panel; }

    // Whether some pixel of the area is close to `colour` (text is anti-aliased).
    bool anyPixelNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (near (image.getPixelAt (x, y), colour, tolerance))
                    return true;
        return false;
    }

    FamilyLookAndFeel lf;
    TolvoView view;
};
} // namespace

TEST (ViewText, FormatDb)
{
    const juce::String minus = juce::String::charToString ((juce::juce_wchar) 0x2212);
    EXPECT_EQ (tolvo::ridepainter::formatDb (-55.0f, false), minus + "55.0 dB");
    EXPECT_EQ (tolvo::ridepainter::formatDb (6.0f, true), "+6.0 dB");
    EXPECT_EQ (tolvo::ridepainter::formatDb (6.0f, false), "6.0 dB");
    EXPECT_EQ (tolvo::ridepainter::formatDb (0.03f, true), "0.0 dB");
    EXPECT_EQ (tolvo::ridepainter::formatDb (-0.03f, true), "0.0 dB");
}

// The strip's full scale is ±12 dB: +15 dB fills the bar area up to its top, and
// anything under 0.12 dB draws no bar at all.
TEST_F (ViewPicture, GainBarsClampAndSkipTinyGains)
{
    const auto bar = over (background(), lf.palette.accent.withAlpha (0.7f));
    const float nearTop = centre - barHalf + 2.0f;

    view.history.gain.fill (15.0f);
    EXPECT_TRUE (near (at (xOf (100), nearTop), bar));
    EXPECT_TRUE (near (at (xOf (100), centre - 3.0f), bar));

    view.history.gain.fill (0.1f);
    EXPECT_TRUE (near (at (xOf (100), nearTop), background()));

    // Turned down: a bar below the centre line in the text colour.
    view.history.gain.fill (-6.0f);
    EXPECT_TRUE (near (at (xOf (100), centre + barHalf / 4.0f), over (background(), lf.palette.text.withAlpha (0.4f))));
    EXPECT_TRUE (near (at (xOf (100), nearTop), background()));
}

// Ignore below at -80 dB lies under the plot's -60 dB floor: no shaded zone.
TEST_F (ViewPicture, IgnoreBelowZone)
{
    const juce::Point<float> inZone (xOf (250), height - 5.0f);

    view.floorDb = -55.0f;
    EXPECT_TRUE (near (at (inZone.x, inZone.y), over (background(), lf.palette.textDim.withAlpha (0.12f))));

    view.highlight = 3;
    EXPECT_TRUE (near (at (inZone.x, inZone.y), over (background(), lf.palette.accent.withAlpha (0.2f))));

    view.highlight = 0;
    view.floorDb = -80.0f;
    EXPECT_TRUE (near (at (inZone.x, inZone.y), background()));

    // ...but its line is still drawn, along the bottom edge (the voice lines are
    // moved out of the way to see it).
    view.history.out.fill (-30.0f);
    EXPECT_FALSE (near (at (inZone.x, height - 1.0f), background(), 6));
    view.floorDb = -55.0f;
    EXPECT_TRUE (near (at (inZone.x, height - 1.0f), over (background(), lf.palette.textDim.withAlpha (0.12f))));
}

// Gaps in the steered-to history leave the line in pieces, with nothing joining them.
TEST_F (ViewPicture, TargetHistoryWithGapsDrawsSeparatePieces)
{
    view.autoMode = true;
    for (int i = 0; i < 400; ++i)
        view.history.target[(size_t) i] = i < 100 ? -30.0f : (i < 200 ? -200.0f : -10.0f);

    const auto image = snapshot (view, background());
    const auto lineColour = over (background(), lf.palette.textDim.withAlpha (0.7f));

    EXPECT_TRUE (near (image.getPixelAt ((int) xOf (50), (int) yOf (-30.0f)), lineColour, 40));
    EXPECT_TRUE (near (image.getPixelAt ((int) xOf (300), (int) yOf (-10.0f)), lineColour, 40));

    // Where a joining segment would cross the middle of the gap there is nothing.
    const float midY = (yOf (-30.0f) + yOf (-10.0f)) / 2.0f;
    const juce::Rectangle<int> gap ((int) xOf (140), (int) midY - 6, (int) (xOf (160) - xOf (140)), 12);
    EXPECT_FALSE (anyPixelNear (image, gap, lineColour, 40));
}

// Over the Level card with a sidechain in use, the "KEPT ... OVER THE MUSIC"
// label and the target line turn to the accent colour.
TEST_F (ViewPicture, OverMusicLabelTurnsAccentUnderHighlight)
{
    view.sidechainActive = true;
    view.history.target.fill (-20.0f);

    // The label's pill: right-anchored at P - 2, 11 px over the line.
    const float labelY = std::max (yOf (-20.0f) - 11.0f, stripHeight + 22.0f);
    const juce::Rectangle<int> pill ((int) plotWidth - 160, (int) labelY - 5, 156, 10);

    view.highlight = 0;
    auto image = snapshot (view, background());
    EXPECT_FALSE (anyPixelNear (image, pill, lf.palette.accent, 40));

    view.highlight = 4;
    image = snapshot (view, background());
    EXPECT_TRUE (anyPixelNear (image, pill, lf.palette.accent, 40));
    EXPECT_TRUE (near (image.getPixelAt ((int) xOf (100), (int) yOf (-20.0f)), lf.palette.accent, 40));
}

// The right column: the gain bar grows up from the track's centre in accent.
TEST_F (ViewPicture, GainNowColumn)
{
    const float bx = (width - 104.0f) + 52.0f - 6.0f;
    const float yc = 88.0f + (height - 96.0f) / 2.0f;
    const float hc = (height - 96.0f) / 2.0f;

    view.gainNowDb = 6.0f;
    view.live = true;
    EXPECT_TRUE (near (at (bx + 6.0f, yc - hc / 4.0f), lf.palette.accent));
    EXPECT_TRUE (near (at (bx + 6.0f, yc + hc / 4.0f), lf.palette.line));

    view.gainNowDb = -6.0f;
    EXPECT_TRUE (near (at (bx + 6.0f, yc + hc / 4.0f), over (lf.palette.line, lf.palette.text.withAlpha (0.55f))));
}

// A view narrower than the column has no plot, and a tiny one draws without failing.
TEST_F (ViewPicture, NarrowViews)
{
    for (const auto& size : { juce::Point<int> (110, 260), juce::Point<int> (1, 1), juce::Point<int> (600, 20) })
    {
        view.setSize (size.x, size.y);
        const auto image = snapshot (view, background());
        EXPECT_EQ (image.getWidth(), size.x);
    }
}
