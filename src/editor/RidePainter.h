#pragma once

#include "engine/RideFeed.h"
#include "family/ui/FamilyPalette.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <vector>

/** The picture of the ride, drawn by the window for its last eight seconds and
    by the renderer for a whole file: the gain as bars around a centre line in
    a strip on top, below it the level plot (voice in as an area, voice out as a
    line, the level steered to, Ignore below as a shaded zone). Each caller lays
    out its own rectangles and adds its own text; the parts, their colours and
    scales are drawn here. */
namespace tolvo::ridepainter
{
/** The gain strip's full scale, either way of its centre line. */
constexpr float gainScaleDb = 12.0f;

/** The level plot's bottom; its top is 0 dB. */
constexpr float lowestDb = -60.0f;

/** Where a gain falls on the strip's scale, -1 .. 1. */
inline float gainFraction (float db) { return juce::jlimit (-1.0f, 1.0f, db / gainScaleDb); }

/** How far Amount reaches on the strip's scale, 0 .. 1. */
inline float amountFraction (float rangeDb) { return juce::jlimit (0.0f, 1.0f, rangeDb / gainScaleDb); }

/** "+6.0 dB", "−55.0 dB" (with U+2212), and "0.0 dB" for anything that
    rounds to zero. */
juce::String formatDb (float v, bool showPlus);

/** The label of the zone below Ignore below. */
juce::String floorLabel (float floorDb);

/** What one column shows of the points that fall into it (dB). */
struct Column
{
    float inMax = RideFeed::noLevel;
    float outMin = 0.0f, outMax = RideFeed::noLevel;
    float targetMin = 0.0f, targetMax = RideFeed::noLevel; // targetMax no level: no target here
    float gainUp = 0.0f, gainDown = 0.0f;
};

/** Bins `count` points into `columns` columns, min/max per column, so a
    picture costs the same for ten seconds as for two hours; a column narrower
    than a point repeats the point it lies on, and as many columns as points
    keep every point as it is. `pointAt (i)` gives point i: anything with `in`,
    `out`, `gain` and `target`. */
template <typename PointAt>
std::vector<Column> binColumns (size_t count, int columns, PointAt&& pointAt)
{
    std::vector<Column> result ((size_t) std::max (0, columns));
    const auto n = (juce::int64) count;
    if (n == 0)
        return result;

    for (int c = 0; c < columns; ++c)
    {
        const auto first = std::min (n - 1, (juce::int64) c * n / columns);
        const auto last = std::max (first + 1, (juce::int64) (c + 1) * n / columns);
        auto& col = result[(size_t) c];
        col.outMin = 1000.0f;
        col.targetMin = 1000.0f;
        for (auto i = first; i < last; ++i)
        {
            const auto& p = pointAt ((size_t) i);
            col.inMax = std::max (col.inMax, p.in);
            col.outMin = std::min (col.outMin, p.out);
            col.outMax = std::max (col.outMax, p.out);
            if (RideFeed::hasLevel (p.target))
            {
                col.targetMin = std::min (col.targetMin, p.target);
                col.targetMax = std::max (col.targetMax, p.target);
            }
            col.gainUp = std::max (col.gainUp, p.gain);
            col.gainDown = std::min (col.gainDown, p.gain);
        }
    }
    return result;
}

/** Where the parts lie, in pixels: the columns side by side from `left`, the
    strip's centre line and its full scale, the level plot from `levelBottom`
    (-60 dB) up `levelHeight` (0 dB). */
struct Scales
{
    float left = 0.0f, width = 0.0f; // the columns' x range, shared by strip and plot
    float columnWidth = 1.0f, barWidth = 1.0f; // a column's step and its gain bar's width
    float gainCentre = 0.0f, gainHalf = 0.0f; // the centre line and ±gainScaleDb from it
    float levelBottom = 0.0f, levelHeight = 0.0f;

    float right() const { return left + width; }
    float columnLeft (size_t c) const { return left + (float) c * columnWidth; }
    float columnX (size_t c) const { return left + ((float) c + 0.5f) * columnWidth; }
    float levelY (float db) const;
    float gainY (float db) const;
    float amountOffset (float rangeDb) const { return gainHalf * amountFraction (rangeDb); }
};

/** Draws the parts of a ride picture, each a call, in the order the caller
    needs. The window and the file picture draw a few things differently (the
    window's lines at their exact height and anti-aliased, the file's on whole
    pixel rows; the window's voice in fainter and its out line bolder, its
    level line grey where the file's is the accent); `Picture` keeps each as it
    is. A lit part (the control under the pointer) is drawn in the accent. */
class Painter
{
public:
    enum class Picture
    {
        window,
        file
    };

    Painter (juce::Graphics&, const FamilyPalette&, const Scales&, Picture);

    void gainBars (const std::vector<Column>&) const;
    void centreLine() const;
    void amountLines (float rangeDb, bool lit) const;
    void floorZone (float floorDb, bool lit) const;
    void voiceIn (const std::vector<Column>&) const;

    /** The level steered to through every column that has one, a break where
        none has; `target` strokes it or any other line of that level. */
    juce::Path targetPath (const std::vector<Column>&) const;
    void target (const juce::Path&, bool lit) const;

    void voiceOut (const std::vector<Column>&) const;

private:
    void rule (float y, juce::Colour, bool lit) const;
    template <typename Low, typename High, typename Has>
    juce::Path columnPath (const std::vector<Column>&, Low, High, Has) const;

    juce::Graphics& g;
    const FamilyPalette& palette;
    const Scales& scales;
    const bool file;
};
} // namespace tolvo::ridepainter
