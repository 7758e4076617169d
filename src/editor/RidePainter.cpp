/*
 * Turns decibel values into pixel heights and draws a ride picture from them, one part per call.
 * The columns come ready binned as minima and maxima; Scales maps them to y positions, clamped so
 * that nothing leaves the strip or the plot. Straight lines go through one shared helper, and the
 * two voice and target lines through one path builder, so the window and file variants differ in
 * few places. Each part sets its own colour before drawing, so the order of calls decides only
 * what covers what.
 */
#include "editor/RidePainter.h"

#include "family/ui/NumberText.h"

#include <cmath>

namespace tolvo::ridepainter
{
juce::String formatDb (float v, bool showPlus)
{
    return family::oneDecimal (v, showPlus, (juce::juce_wchar) 0x2212) + " dB";
}

juce::String floorLabel (float floorDb)
{
    return "LEFT ALONE BELOW " + formatDb (floorDb, false);
}

float Scales::levelY (float db) const
{
    // The fraction is the height above the -60 dB bottom: -15 dB gives 45 / 60 = 0.75 of
    // levelHeight. Screen y grows downwards, hence the subtraction.
    return levelBottom - juce::jlimit (0.0f, 1.0f, (db - lowestDb) / -lowestDb) * levelHeight;
}

float Scales::gainY (float db) const
{
    // A gain of +6 dB lies half of gainHalf above the centre line; anything past ±12 dB stays at
    // the strip's edge.
    return gainCentre - gainFraction (db) * gainHalf;
}

// Graphics, palette and scales are held by reference, so they must outlive the painter.
Painter::Painter (juce::Graphics& graphics, const FamilyPalette& p, const Scales& s, Picture picture)
    : g (graphics), palette (p), scales (s), file (picture == Picture::file)
{
}

void Painter::gainBars (const std::vector<Column>& columns) const
{
    const auto up = palette.accent.withAlpha (0.7f), down = palette.text.withAlpha (0.4f);
    for (size_t c = 0; c < columns.size(); ++c)
    {
        // A window's bar is as tall as its gain on the scale, a file's reaches
        // from its end to the centre line: each as it always was, to the pixel.
        const auto& col = columns[c];
        const float x = scales.columnLeft (c);
        // Gains under a hundredth of full scale, 0.12 dB, get no bar. A column that holds both
        // boost and cut can draw one bar each way.
        if (col.gainUp / gainScaleDb >= 0.01f)
        {
            const float top = scales.gainY (col.gainUp);
            const float height = file ? scales.gainCentre - top : std::abs (gainFraction (col.gainUp)) * scales.gainHalf;
            g.setColour (up);
            g.fillRect (juce::Rectangle<float> (x, top, scales.barWidth, height));
        }
        if (col.gainDown / gainScaleDb <= -0.01f)
        {
            const float height = file ? scales.gainY (col.gainDown) - scales.gainCentre : std::abs (gainFraction (col.gainDown)) * scales.gainHalf;
            g.setColour (down);
            g.fillRect (juce::Rectangle<float> (x, scales.gainCentre, scales.barWidth, height));
        }
    }
}

// A straight line across the columns: the file's on a whole pixel row, the
// window's at its exact height.
void Painter::rule (float y, juce::Colour colour, bool lit) const
{
    g.setColour (lit ? palette.accent : colour);
    // The cast drops the fraction, so y = 41.7 draws on row 41. Here a lit line differs by colour
    // alone, not by thickness.
    if (file)
        g.drawHorizontalLine ((int) y, scales.left, scales.right());
    else
        g.drawLine (scales.left, y, scales.right(), y, lit ? 1.8f : 1.0f);
}

void Painter::centreLine() const
{
    rule (scales.gainCentre, palette.textDim.withAlpha (0.7f), false);
}

void Painter::amountLines (float rangeDb, bool lit) const
{
    const float a = scales.amountOffset (rangeDb);
    rule (scales.gainCentre - a, palette.textDim.withAlpha (0.5f), lit);
    rule (scales.gainCentre + a, palette.textDim.withAlpha (0.5f), lit);
}

void Painter::floorZone (float floorDb, bool lit) const
{
    const float y = scales.levelY (floorDb);
    g.setColour (lit ? palette.accent.withAlpha (0.2f) : palette.textDim.withAlpha (0.12f));
    // At -45 dB the zone fills the lowest quarter of the plot; at -60 dB or below its height is
    // zero and only the line remains.
    g.fillRect (juce::Rectangle<float> (scales.left, y, scales.width, std::max (0.0f, scales.levelBottom - y)));
    rule (y, palette.textDim.withAlpha (0.55f), lit);
}

void Painter::voiceIn (const std::vector<Column>& columns) const
{
    // An area up to each column's loudest point.
    juce::Path area;
    area.startNewSubPath (scales.left, scales.levelBottom);
    // Points sit at column centres, so the outline slopes from the plot's bottom corners over the
    // first and last half column.
    for (size_t c = 0; c < columns.size(); ++c)
        area.lineTo (scales.columnX (c), scales.levelY (columns[c].inMax));
    area.lineTo (scales.right(), scales.levelBottom);
    area.closeSubPath();
    g.setColour (file ? palette.textDim.withAlpha (0.24f) : palette.line.withAlpha (0.15f));
    g.fillPath (area);
}

/** A zig-zag through every column's min and max: a plain line where a
    column holds one point, a band where it holds many. */
template <typename Low, typename High, typename Has>
juce::Path Painter::columnPath (const std::vector<Column>& columns, Low low, High high, Has has) const
{
    juce::Path path;
    bool open = false;
    for (size_t c = 0; c < columns.size(); ++c)
    {
        if (! has (columns[c]))
        {
            // Ends the line here, so the next column with a value starts a new sub-path instead of
            // bridging the gap.
            open = false;
            continue;
        }
        const float x = scales.columnX (c);
        const float yHigh = scales.levelY (high (columns[c])), yLow = scales.levelY (low (columns[c]));
        if (open)
            path.lineTo (x, yHigh);
        else
            path.startNewSubPath (x, yHigh);
        // The low point is added only when it lies more than half a pixel under the high one. With
        // 4 pixels per dB, a 0.1 dB spread stays one point, while 1 dB draws a 4 pixel stroke.
        if (yLow - yHigh > 0.5f)
            path.lineTo (x, yLow);
        open = true;
    }
    return path;
}

juce::Path Painter::targetPath (const std::vector<Column>& columns) const
{
    // The test reads targetMax because binColumns leaves targetMin at its 1000 dB start value in a
    // column without a target.
    return columnPath (
        columns, [] (const Column& c)
        { return c.targetMin; },
        [] (const Column& c)
        { return c.targetMax; },
        [] (const Column& c)
        { return RideFeed::hasLevel (c.targetMax); });
}

void Painter::target (const juce::Path& path, bool lit) const
{
    // In the file picture the line has the accent colour either way, so there lit shows only in
    // the width.
    g.setColour (lit || file ? palette.accent : palette.textDim.withAlpha (0.7f));
    g.strokePath (path, juce::PathStrokeType (lit ? 2.0f : 1.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void Painter::voiceOut (const std::vector<Column>& columns) const
{
    // Every column counts as present, so this line never breaks.
    const auto path = columnPath (
        columns, [] (const Column& c)
        { return c.outMin; },
        [] (const Column& c)
        { return c.outMax; },
        [] (const Column&)
        { return true; });
    g.setColour (palette.text.withAlpha (0.85f));
    g.strokePath (path, juce::PathStrokeType (file ? 1.2f : 1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace tolvo::ridepainter
