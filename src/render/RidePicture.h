#pragma once

#include "editor/RidePainter.h"
#include "render/Options.h"
#include "render/Summary.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** A picture of the ride over a whole file, in the plug-in's palette and font,
    drawn by the ride painter the window draws its last eight seconds with (gain
    strip on top, level plot below), plus a title, a time axis and a dB axis.
    However long the file, the points are binned into pixel columns. */
namespace tolvo::render
{
struct PictureInfo
{
    int width = defaultPictureWidth, height = defaultPictureHeight;
    bool dark = false;
    juce::String title, settings;
    float rangeDb = defaultOf ("range"), floorDb = defaultOf ("floor");
    double pointSeconds = 0.02;
};

/** Bins the points into `columns` pixel columns; a column narrower than a
    point repeats the point it lies on. */
std::vector<ridepainter::Column> binColumns (const std::vector<Point>& points, int columns);

/** Where the picture's parts lie, in pixels: the ride painter's scales over
    the columns of `levels`. */
struct PictureLayout : ridepainter::Scales
{
    juce::Rectangle<float> strip, levels; // gain strip and level plot, same x range
};

PictureLayout pictureLayout (const PictureInfo& info);

juce::Image paintRidePicture (const std::vector<Point>& points, const PictureInfo& info);
} // namespace tolvo::render
