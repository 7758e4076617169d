/*
 * Draws the ride of a whole file into one image: a gain strip above a level plot, with title,
 * scales and time axis. paintRidePicture takes its geometry from pictureLayout and reduces the
 * points to one column a pixel with binColumns, then paints from back to front, so that later
 * parts cover earlier ones. The curves are left to the shared painter; the frame, the axes and the
 * caption pills are drawn here from the same layout, which keeps them in line with the curves.
 */
#include "render/RidePicture.h"

#include "family/ui/FamilyFont.h"
#include "family/ui/FamilyPalette.h"

#include <algorithm>
#include <cmath>

namespace tolvo::render
{
namespace
{
    namespace rp = ridepainter;

    // Pixels around the plots: the dB figures stand in the left margin, the title and settings in
    // the top one, the time labels in the bottom one.
    constexpr float marginLeft = 64.0f, marginRight = 24.0f, marginTop = 64.0f, marginBottom = 40.0f;

    juce::String timeLabel (double seconds, double step, bool clock)
    {
        // Steps below a second are 0.1, 0.2 or 0.5, so one decimal tells neighbouring ticks apart.
        if (step < 1.0)
            return juce::String (seconds, 1) + " s";
        const auto s = (int) std::lround (seconds);
        if (! clock)
            return juce::String (s) + " s";
        // As a clock, 75 s reads 1:15 and 3725 s reads 1:02:05; the minutes are padded once there
        // are hours.
        const auto hours = s / 3600, minutes = (s / 60) % 60, secs = s % 60;
        return (hours > 0 ? juce::String (hours) + ":" + juce::String (minutes).paddedLeft ('0', 2) : juce::String (minutes))
               + ":" + juce::String (secs).paddedLeft ('0', 2);
    }

    /** A round tick step that gives at most `maxTicks` ticks over `seconds`. */
    double tickStep (double seconds, int maxTicks)
    {
        // Must stay in rising order, as the first step that fits wins: 95 s with a limit of 8
        // passes over 10 (9.5 steps) and takes 15 (6.3 steps).
        static constexpr double steps[] = { 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 14400 };
        for (auto s : steps)
            if (seconds / s <= maxTicks)
                return s;
        // Beyond 14400 s times maxTicks the table runs out, and the span is divided evenly
        // instead.
        return seconds / maxTicks;
    }

    void caption (juce::Graphics& g, const FamilyPalette& p, const juce::String& text, juce::Rectangle<float> area)
    {
        g.setColour (p.textDim);
        g.setFont (familyFont (11.0f, false).withExtraKerningFactor (0.1f));
        g.drawText (text, area, juce::Justification::centredLeft, true);
    }

    /** A caption on a pill of the panel colour, readable over the curves. */
    void label (juce::Graphics& g, const FamilyPalette& p, const juce::String& text, float x, float y)
    {
        // The 14 extra pixels leave 7 on either side of the text; the corner radius of 8 is half
        // the height, which makes the ends round.
        const auto font = familyFont (11.0f, true).withExtraKerningFactor (0.05f);
        const auto w = (float) font.getStringWidth (text) + 14.0f;
        g.setColour (p.panel.withAlpha (0.92f));
        g.fillRoundedRectangle (x, y, w, 16.0f, 8.0f);
        g.setColour (p.textDim);
        g.setFont (font);
        g.drawText (text, juce::Rectangle<float> (x, y, w, 16.0f), juce::Justification::centred, false);
    }
} // namespace

std::vector<rp::Column> binColumns (const std::vector<Point>& points, int columns)
{
    // The explicit return type hands out references into points; without it the lambda would copy
    // each Point.
    return rp::binColumns (points.size(), columns, [&points] (size_t i) -> const Point&
                           { return points[i]; });
}

PictureLayout pictureLayout (const PictureInfo& info)
{
    PictureLayout l;
    const juce::Rectangle<float> plot (marginLeft, marginTop, (float) info.width - marginLeft - marginRight, (float) info.height - marginTop - marginBottom);
    // Cut from top to bottom, each removal shrinking rest: at 1000 by 600 the plot is 912 by 496,
    // the strip takes 149, the gap 24 and the levels the remaining 323.
    auto rest = plot;
    l.strip = rest.removeFromTop (std::round (plot.getHeight() * 0.3f));
    rest.removeFromTop (24.0f);
    l.levels = rest;
    l.left = l.levels.getX(); // one pixel a column
    l.width = l.levels.getWidth();
    // With these offsets the gain scale starts 14 pixels under the strip's top, the height of the
    // caption, and ends 2 above its bottom. A strip from 64 to 213 gives a centre of 144.5 and a
    // half of 66.5, so 78 to 211.
    l.gainCentre = l.strip.getCentreY() + 6.0f; // below the caption
    l.gainHalf = l.strip.getHeight() / 2.0f - 8.0f;
    l.levelBottom = l.levels.getBottom();
    l.levelHeight = l.levels.getHeight();
    return l;
}

namespace
{
    /** The background, the panel under the plots, and the title line: the
        file, then the settings that shaped the ride. */
    void paintFrame (juce::Graphics& g, const FamilyPalette& p, const PictureInfo& info, const PictureLayout& layout)
    {
        g.setGradientFill (juce::ColourGradient::vertical (p.backgroundTop, 0.0f, p.backgroundBottom, (float) info.height));
        g.fillAll();
        g.setColour (p.panel);
        // The union also covers the gap between the two plots, so they share one panel.
        g.fillRoundedRectangle (layout.strip.getUnion (layout.levels).expanded (10.0f, 8.0f), 8.0f);

        g.setColour (p.text);
        g.setFont (familyFont (19.0f, false));
        g.drawText (info.title, juce::Rectangle<float> (marginLeft - 10.0f, 10.0f, (float) info.width * 0.5f, 24.0f), juce::Justification::centredLeft, true);
        g.setColour (p.textDim);
        g.setFont (familyFont (13.0f, true));
        g.drawText (info.settings, juce::Rectangle<float> (marginLeft - 10.0f, 34.0f, (float) info.width - marginLeft - marginRight + 20.0f, 16.0f), juce::Justification::centredLeft, true);
    }

    /** The level plot's dB axis and grid, the gain strip's scale and caption. */
    void paintScales (juce::Graphics& g, const FamilyPalette& p, const PictureLayout& layout)
    {
        const auto minus = juce::String::fromUTF8 ("\xe2\x88\x92");
        g.setFont (familyFont (11.0f, true));
        for (int db = 0; db >= (int) rp::lowestDb; db -= 10)
        {
            const auto y = layout.levelY ((float) db);
            g.setColour (p.line);
            g.drawHorizontalLine ((int) y, layout.left, layout.right());
            g.setColour (p.textDim);
            g.drawText (db == 0 ? juce::String ("0 dB") : juce::String (db).replace ("-", minus),
                        juce::Rectangle<float> (0.0f, y - 7.0f, marginLeft - 18.0f, 14.0f),
                        juce::Justification::centredRight,
                        false);
        }

        for (const auto db : { rp::gainScaleDb, 0.0f, -rp::gainScaleDb })
        {
            g.setColour (p.textDim);
            // The sign is put in front by hand, so the number is printed from its absolute value.
            g.drawText (db == 0.0f ? juce::String ("0") : (db > 0.0f ? "+" : minus) + juce::String ((int) std::abs (db)),
                        juce::Rectangle<float> (0.0f, layout.gainY (db) - 7.0f, marginLeft - 18.0f, 14.0f),
                        juce::Justification::centredRight,
                        false);
        }
        caption (g, p, "GAIN RIDE", { layout.left, layout.strip.getY(), 200.0f, 14.0f });
    }

    // span must be above zero, since each tick's x is divided by it; paintRidePicture checks this.
    void paintTimeAxis (juce::Graphics& g, const FamilyPalette& p, const PictureLayout& layout, double span)
    {
        const auto& levels = layout.levels;
        // Steps of 110 pixels or more keep the 80 pixel labels apart: a width of 912 allows 8. The
        // lower limit of 2 applies to narrow plots.
        const auto step = tickStep (span, std::max (2, (int) (levels.getWidth() / 110.0f)));
        const bool clock = span >= 600.0;
        g.setFont (familyFont (11.0f, true));
        // Repeated adding drifts: three steps of 0.1 come to slightly more than 0.3, and without
        // the tolerance the tick at the end of a 0.3 s span would be lost.
        for (double t = 0.0; t <= span + 1.0e-9; t += step)
        {
            const auto x = layout.left + (float) (t / span) * levels.getWidth();
            g.setColour (p.line);
            g.drawVerticalLine ((int) x, levels.getBottom(), levels.getBottom() + 6.0f);
            g.setColour (p.textDim);
            g.drawText (timeLabel (t, step, clock), juce::Rectangle<float> (x - 40.0f, levels.getBottom() + 10.0f, 80.0f, 14.0f), juce::Justification::centred, false);
        }
    }
} // namespace

juce::Image paintRidePicture (const std::vector<Point>& points, const PictureInfo& info)
{
    const auto p = info.dark ? FamilyPalette::dark() : FamilyPalette::light();
    const auto layout = pictureLayout (info);
    const auto columns = binColumns (points, (int) layout.levels.getWidth());

    juce::Image image (juce::Image::RGB, info.width, info.height, true);
    juce::Graphics g (image);
    const rp::Painter painter (g, p, layout, rp::Painter::Picture::file);

    paintFrame (g, p, info, layout);
    paintScales (g, p, layout);

    painter.amountLines (info.rangeDb, false);
    painter.gainBars (columns);
    painter.centreLine();
    painter.floorZone (info.floorDb, false);

    // Nothing to draw of the voice without a single point.
    if (! points.empty())
    {
        painter.voiceIn (columns);
        painter.target (painter.targetPath (columns), false);
        painter.voiceOut (columns);
    }

    const auto floorY = layout.levelY (info.floorDb);
    label (g, p, "VOICE IN (AREA), OUT (LINE), LEVEL STEERED TO (ACCENT)", layout.left + 2.0f, layout.levels.getY() + 3.0f);
    // The pill sits 3 pixels under the floor line, but a low floor must not push its 16 pixels out
    // of the plot: with the bottom at 560 and the floor at 550 it goes to 542, not 553.
    label (g, p, rp::floorLabel (info.floorDb), layout.left + 4.0f, std::min (floorY + 3.0f, layout.levels.getBottom() - 18.0f));

    // 500 points of 0.02 s span 10 s. No points give 0, and the axis is then left out.
    const double span = (double) points.size() * info.pointSeconds;
    if (span > 0.0)
        paintTimeAxis (g, p, layout, span);
    return image;
}
} // namespace tolvo::render
