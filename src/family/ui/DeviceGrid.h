#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace family
{
/** How a component's pixels fall on the device pixels it is painted into, at
    whatever scale the window is drawn. A thin line placed on it covers whole
    device pixels and so shows its full colour, instead of being spread thinly
    over two lighter pixels. */
class DeviceGrid
{
public:
    /** The grid of `component` as `g` paints it (g is the component's own). */
    DeviceGrid (const juce::Component& component, juce::Graphics& g);

    /** Device pixels per component pixel. */
    float scale() const { return pixelsPerUnit; }

    /** A line `thickness` thick centred on `x` (or `y`) of the component, moved
        and widened to whole device pixels, at least one: its new centre. */
    float lineX (float x, float thickness) const { return snap (x, thickness, phase.x); }
    float lineY (float y, float thickness) const { return snap (y, thickness, phase.y); }

    /** `thickness` as whole device pixels, at least one, in component pixels. */
    float thickness (float thickness) const;

    /** The outline rectangle of a stroke `thickness` thick drawn along `r`'s
        edges, each edge moved onto the grid. */
    juce::Rectangle<float> outline (juce::Rectangle<float> r, float thickness) const;

private:
    float pixelsPerUnit = 1.0f;
    juce::Point<float> phase;

    float snap (float v, float thickness, float offset) const;
};
} // namespace family
