/*
 * Paints a finished ride as an image with two plots over one time axis, the gain strip above and
 * the levels below. paintRidePicture drives it: pictureLayout places the plots, binColumns
 * condenses the points to one Column per pixel of width, and levelY and gainY turn decibels into
 * heights. Column c is drawn at x0 + c throughout, so the column count must follow the plot's
 * width. Painting runs from back to front, and a step moved earlier may end up covered.
 */
#include "render/RidePicture.h"

#include "editor/TolvoView.h"
#include "family/ui/FamilyFont.h"
#include "family/ui/FamilyPalette.h"

#include <algorithm>
#include <cmath>

namespace tolvo::render
{
namespace
{
    // The left margin holds the dB labels, the top one the two title lines, and the bottom one the
    // time ticks and their labels.
    constexpr float marginLeft = 64.0f, marginRight = 24.0f, marginTop = 64.0f, marginBottom = 40.0f;
    constexpr float lowestDb = -60.0f;

    juce::String timeLabel (double seconds, double step, bool clock)
    {
        // Steps below a second need the decimal and take precedence over clock form. Otherwise 75
        // s reads "75 s" or, as a clock, "1:15", and 3675 s reads "1:01:15".
        if (step < 1.0)
            return juce::String (seconds, 1) + " s";
        const auto s = (int) std::lround (seconds);
        if (! clock)
            return juce::String (s) + " s";
        const auto hours = s / 3600, minutes = (s / 60) % 60, secs = s % 60;
        return (hours > 0 ? juce::String (hours) + ":" + juce::String (minutes).paddedLeft ('0', 2) : juce::String (minutes))
               + ":" + juce::String (secs).paddedLeft ('0', 2);
    }

    /** A round tick step that gives at most `maxTicks` ticks over `seconds`. */
    double tickStep (double seconds, int maxTicks)
    {
        // Must stay in ascending order, as the first step that fits is taken: 90 s with a limit of
        // 13 rejects 5 (18 intervals) and takes 10 (9 intervals).
        static constexpr double steps[] = { 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 14400 };
        for (auto s : steps)
            if (seconds / s <= maxTicks)
                return s;
        // Reached only when even four-hour steps are too many; the step is then no longer round.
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
        const auto font = familyFont (11.0f, true).withExtraKerningFactor (0.05f);
        // The extra 14 leaves 7 pixels on either side of the text, and a corner radius of half the
        // height rounds the ends fully.
        const auto w = (float) font.getStringWidth (text) + 14.0f;
        g.setColour (p.panel.withAlpha (0.92f));
        g.fillRoundedRectangle (x, y, w, 16.0f, 8.0f);
        g.setColour (p.textDim);
        g.setFont (font);
        g.drawText (text, juce::Rectangle<float> (x, y, w, 16.0f), juce::Justification::centred, false);
    }

    /** A zig-zag through every column's min and max: a plain line where a
        column holds one point, a band where it holds many. */
    template <typename Low, typename High, typename Has>
    juce::Path columnPath (const std::vector<Column>& columns, float x0, const PictureLayout& layout, Low low, High high, Has has)
    {
        juce::Path path;
        bool open = false;
        for (size_t c = 0; c < columns.size(); ++c)
        {
            if (! has (columns[c]))
            {
                // Ends the current line, so the next column with data starts a new one and nothing
                // is drawn across the gap.
                open = false;
                continue;
            }
            const float x = x0 + (float) c + 0.5f;
            // y grows downwards, so the high value has the smaller y and yLow - yHigh is the
            // height of the column's band.
            const float yHigh = layout.levelY (high (columns[c])), yLow = layout.levelY (low (columns[c]));
            if (open)
                path.lineTo (x, yHigh);
            else
                path.startNewSubPath (x, yHigh);
            // A band of half a pixel or less gets no second point, which keeps a column of one
            // point a plain line.
            if (yLow - yHigh > 0.5f)
                path.lineTo (x, yLow);
            open = true;
        }
        return path;
    }
} // namespace

std::vector<Column> binColumns (const std::vector<Point>& points, int columns)
{
    std::vector<Column> result ((size_t) std::max (0, columns));
    const auto n = (juce::int64) points.size();
    // Returns before the loop, where n - 1 would be -1 and index out of range.
    if (n == 0)
        return result;

    for (int c = 0; c < columns; ++c)
    {
        // Neighbouring columns share their bounds, so no point is skipped: 10 points in 4 columns
        // give 0-2, 2-5, 5-7 and 7-10, the end excluded. With fewer points than columns, first + 1
        // makes each column take one point, so 2 points in 4 columns are each used twice. The
        // 64-bit product does not overflow on long files.
        const auto first = std::min (n - 1, (juce::int64) c * n / columns);
        const auto last = std::max (first + 1, (juce::int64) (c + 1) * n / columns);
        auto& col = result[(size_t) c];
        // The minimums start far above any real level so that the first point replaces them.
        col.outMin = 1000.0f;
        col.targetMin = 1000.0f;
        for (auto i = first; i < last; ++i)
        {
            const auto& p = points[(size_t) i];
            col.inMax = std::max (col.inMax, p.in);
            col.outMin = std::min (col.outMin, p.out);
            col.outMax = std::max (col.outMax, p.out);
            // A target of -100 or lower stands for no target and stays out of the range. The
            // painter uses the same limit on targetMax to leave a gap in the target line.
            if (p.target > -100.0f)
            {
                col.targetMin = std::min (col.targetMin, p.target);
                col.targetMax = std::max (col.targetMax, p.target);
            }
            // Raise and cut are kept apart, so a column that holds both shows a bar on each side
            // of the centre line.
            col.gainUp = std::max (col.gainUp, p.gain);
            col.gainDown = std::min (col.gainDown, p.gain);
        }
    }
    return result;
}

float PictureLayout::levelY (float db) const
{
    // -60 dB lies on the bottom edge, 0 dB on the top and -30 dB halfway. Levels outside are held
    // at the edges, so no curve leaves the plot.
    return levels.getBottom() - juce::jlimit (0.0f, 1.0f, (db - lowestDb) / -lowestDb) * levels.getHeight();
}

float PictureLayout::gainY (float db) const
{
    // A raise goes up from the centre, and gains beyond the scale stop at its end.
    return gainCentre - juce::jlimit (-1.0f, 1.0f, db / pictureGainScale) * gainHalf;
}

PictureLayout pictureLayout (const PictureInfo& info)
{
    PictureLayout l;
    const juce::Rectangle<float> plot (marginLeft, marginTop, (float) info.width - marginLeft - marginRight, (float) info.height - marginTop - marginBottom);
    auto rest = plot;
    // The default 1600 x 600 picture has a plot of 1512 x 496: the strip takes 149 rows, the gap
    // 24 and the levels the remaining 323.
    l.strip = rest.removeFromTop (std::round (plot.getHeight() * 0.3f));
    rest.removeFromTop (24.0f);
    l.levels = rest;
    l.gainCentre = l.strip.getCentreY() + 6.0f; // below the caption
    // At the default size the centre is 64 + 74.5 + 6 = 144.5 and the half height 66.5, so the
    // tallest bar starts at 78, just where the 14-pixel caption ends.
    l.gainHalf = l.strip.getHeight() / 2.0f - 8.0f;
    return l;
}

juce::Image paintRidePicture (const std::vector<Point>& points, const PictureInfo& info)
{
    const auto p = info.dark ? FamilyPalette::dark() : FamilyPalette::light();
    const auto layout = pictureLayout (info);
    const auto& strip = layout.strip;
    const auto& levels = layout.levels;
    const float x0 = levels.getX(), x1 = levels.getRight();
    const auto columns = binColumns (points, (int) levels.getWidth());

    juce::Image image (juce::Image::RGB, info.width, info.height, true);
    juce::Graphics g (image);

    g.setGradientFill (juce::ColourGradient::vertical (p.backgroundTop, 0.0f, p.backgroundBottom, (float) info.height));
    g.fillAll();
    g.setColour (p.panel);
    // The union includes the gap between the plots, so a single panel lies behind both.
    g.fillRoundedRectangle (strip.getUnion (levels).expanded (10.0f, 8.0f), 8.0f);

    // Title line: the file, then the settings that shaped the ride.
    g.setColour (p.text);
    g.setFont (familyFont (19.0f, false));
    g.drawText (info.title, juce::Rectangle<float> (marginLeft - 10.0f, 10.0f, (float) info.width * 0.5f, 24.0f), juce::Justification::centredLeft, true);
    g.setColour (p.textDim);
    g.setFont (familyFont (13.0f, true));
    g.drawText (info.settings, juce::Rectangle<float> (marginLeft - 10.0f, 34.0f, (float) info.width - marginLeft - marginRight + 20.0f, 16.0f), juce::Justification::centredLeft, true);

    // dB axis and grid of the level plot.
    g.setFont (familyFont (11.0f, true));
    for (int db = 0; db >= (int) lowestDb; db -= 10)
    {
        const auto y = layout.levelY ((float) db);
        g.setColour (p.line);
        g.drawHorizontalLine ((int) y, x0, x1);
        g.setColour (p.textDim);
        g.drawText (db == 0 ? juce::String ("0 dB") : juce::String (db).replace ("-", juce::String::fromUTF8 ("\xe2\x88\x92")),
                    juce::Rectangle<float> (0.0f, y - 7.0f, marginLeft - 18.0f, 14.0f),
                    juce::Justification::centredRight,
                    false);
    }

    // Gain strip: scale, centre line, Amount lines, bars.
    for (const auto db : { pictureGainScale, 0.0f, -pictureGainScale })
    {
        g.setColour (p.textDim);
        g.drawText (db == 0.0f ? juce::String ("0") : (db > 0.0f ? "+" : juce::String::fromUTF8 ("\xe2\x88\x92")) + juce::String ((int) std::abs (db)),
                    juce::Rectangle<float> (0.0f, layout.gainY (db) - 7.0f, marginLeft - 18.0f, 14.0f),
                    juce::Justification::centredRight,
                    false);
    }
    caption (g, p, "GAIN RIDE", { x0, strip.getY(), 200.0f, 14.0f });
    // Held to the scale, so a wider range puts its lines at the ends of the strip; a range of 0
    // puts both on the centre line.
    const auto range = juce::jlimit (0.0f, pictureGainScale, info.rangeDb);
    g.setColour (p.textDim.withAlpha (0.5f));
    g.drawHorizontalLine ((int) layout.gainY (range), x0, x1);
    g.drawHorizontalLine ((int) layout.gainY (-range), x0, x1);

    const auto up = p.accent.withAlpha (0.7f), down = p.text.withAlpha (0.4f);
    for (size_t c = 0; c < columns.size(); ++c)
    {
        const float x = x0 + (float) c;
        const auto& col = columns[c];
        // Gains under 1% of the scale get no bar. The two tests are independent, as one column may
        // need both bars.
        if (col.gainUp / pictureGainScale >= 0.01f)
        {
            g.setColour (up);
            // The rectangle runs from its top edge down: a raise starts at its own height and ends
            // at the centre, a cut starts at the centre. Both heights stay positive that way.
            g.fillRect (x, layout.gainY (col.gainUp), 1.0f, layout.gainCentre - layout.gainY (col.gainUp));
        }
        if (col.gainDown / pictureGainScale <= -0.01f)
        {
            g.setColour (down);
            g.fillRect (x, layout.gainCentre, 1.0f, layout.gainY (col.gainDown) - layout.gainCentre);
        }
    }
    // Drawn after the bars so that they do not cover it.
    g.setColour (p.textDim.withAlpha (0.7f));
    g.drawHorizontalLine ((int) layout.gainCentre, x0, x1);

    // Ignore below: the zone the ride leaves alone.
    const auto floorY = layout.levelY (info.floorDb);
    g.setColour (p.textDim.withAlpha (0.12f));
    g.fillRect (juce::Rectangle<float> (x0, floorY, levels.getWidth(), std::max (0.0f, levels.getBottom() - floorY)));
    g.setColour (p.textDim.withAlpha (0.55f));
    g.drawHorizontalLine ((int) floorY, x0, x1);

    // The voice going in, as an area up to each column's loudest point.
    if (! points.empty())
    {
        // The area starts and ends on the bottom edge, which lets closeSubPath close it along the
        // base. It is filled before the two lines are stroked, so they stay visible on top.
        juce::Path in;
        in.startNewSubPath (x0, levels.getBottom());
        for (size_t c = 0; c < columns.size(); ++c)
            in.lineTo (x0 + (float) c + 0.5f, layout.levelY (columns[c].inMax));
        in.lineTo (x1, levels.getBottom());
        in.closeSubPath();
        g.setColour (p.textDim.withAlpha (0.24f));
        g.fillPath (in);

        const auto target = columnPath (
            columns, x0, layout, [] (const Column& c)
            { return c.targetMin; },
            [] (const Column& c)
            { return c.targetMax; },
            [] (const Column& c)
            { return c.targetMax > -100.0f; });
        g.setColour (p.accent);
        g.strokePath (target, juce::PathStrokeType (1.2f));

        const auto out = columnPath (
            columns, x0, layout, [] (const Column& c)
            { return c.outMin; },
            [] (const Column& c)
            { return c.outMax; },
            [] (const Column&)
            { return true; });
        g.setColour (p.text.withAlpha (0.85f));
        g.strokePath (out, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    label (g, p, "VOICE IN (AREA), OUT (LINE), LEVEL STEERED TO (ACCENT)", x0 + 2.0f, levels.getY() + 3.0f);
    // The second limit holds the 16-pixel label inside the plot, 2 pixels above its bottom, when
    // the floor is close to the lowest level.
    label (g, p, "LEFT ALONE BELOW " + TolvoView::formatDb (info.floorDb, false), x0 + 4.0f, std::min (floorY + 3.0f, levels.getBottom() - 18.0f));

    // Time axis.
    const double span = (double) points.size() * info.pointSeconds;
    // Rules out an empty ride, which has no time to label and would divide by zero below.
    if (span > 0.0)
    {
        // Allows about 110 pixels per label: a plot 1512 wide gives a limit of 13, and a narrow
        // one at least 2.
        const auto step = tickStep (span, std::max (2, (int) (levels.getWidth() / 110.0f)));
        const bool clock = span >= 600.0;
        g.setFont (familyFont (11.0f, true));
        // The small tolerance keeps the last tick when repeated adding of a step such as 0.1 lands
        // a hair past the span.
        for (double t = 0.0; t <= span + 1.0e-9; t += step)
        {
            const auto x = x0 + (float) (t / span) * levels.getWidth();
            g.setColour (p.line);
            g.drawVerticalLine ((int) x, levels.getBottom(), levels.getBottom() + 6.0f);
            g.setColour (p.textDim);
            g.drawText (timeLabel (t, step, clock), juce::Rectangle<float> (x - 40.0f, levels.getBottom() + 10.0f, 80.0f, 14.0f), juce::Justification::centred, false);
        }
    }
    return image;
}
} // namespace tolvo::render
