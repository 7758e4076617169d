#pragma once

#include "render/Options.h"
#include "render/Summary.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** A picture of the ride over a whole file, in the plug-in's palette and font:
    the gain as bars around a centre line on top, below it the level plot (voice
    in as a grey area, voice out as a line, the level steered to as a thin
    line, Ignore below as a shaded zone), a time axis and a dB axis. However
    long the file, the points are binned into pixel columns (min/max per
    column), so drawing costs the same for ten seconds as for two hours. */
namespace tolvo::render
{
struct PictureInfo
{
    int width = defaultPictureWidth, height = defaultPictureHeight;
    bool dark = false;
    juce::String title, settings;
    float rangeDb = 6.0f, floorDb = -55.0f;
    double pointSeconds = 0.02;
};

/** What one pixel column shows of the points that fall into it (dB). */
struct Column
{
    float inMax = -120.0f;
    float outMin = 0.0f, outMax = -120.0f;
    float targetMin = 0.0f, targetMax = -120.0f; // targetMax below -100: no target here
    float gainUp = 0.0f, gainDown = 0.0f;
};

/** Bins the points into `columns` columns; a column narrower than a point
    repeats the point it lies on. */
std::vector<Column> binColumns (const std::vector<Point>& points, int columns);

/** Where the picture's parts lie, in pixels. */
struct PictureLayout
{
    juce::Rectangle<float> strip, levels; // gain strip and level plot, same x range
    float gainCentre = 0.0f, gainHalf = 0.0f; // the strip's centre line and ±12 dB

    float levelY (float db) const;
    float gainY (float db) const;
};

PictureLayout pictureLayout (const PictureInfo& info);

/** The gain strip's full scale, as in the plug-in's window. */
constexpr float pictureGainScale = 12.0f;

juce::Image paintRidePicture (const std::vector<Point>& points, const PictureInfo& info);
} // namespace tolvo::render
