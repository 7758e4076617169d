#include "family/ui/DeviceGrid.h"

#include <cmath>

namespace family
{
DeviceGrid::DeviceGrid (const juce::Component& component, juce::Graphics& g)
    : pixelsPerUnit (std::max (g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0e-3f))
{
    // The top-level component starts on a whole device pixel; everything
    // between it and this component (scales, positions) can move this one
    // between pixels.
    const auto* top = component.getTopLevelComponent();
    if (top == &component)
        return;

    const auto origin = top->getLocalPoint (&component, juce::Point<float>());
    const float unitInTop = top->getLocalPoint (&component, juce::Point<float> (1.0f, 0.0f)).getDistanceFrom (origin);
    if (unitInTop <= 0.0f)
        return;

    const auto device = origin * (pixelsPerUnit / unitInTop);
    phase = { device.x - std::floor (device.x), device.y - std::floor (device.y) };
}

float DeviceGrid::thickness (float t) const
{
    return std::max (1.0f, std::round (t * pixelsPerUnit)) / pixelsPerUnit;
}

float DeviceGrid::snap (float v, float t, float offset) const
{
    const float width = std::max (1.0f, std::round (t * pixelsPerUnit));
    const float centre = offset + v * pixelsPerUnit;
    // An odd width centres on a pixel's middle, an even one on its edge.
    const bool odd = std::fmod (width, 2.0f) > 0.5f;
    const float snapped = odd ? std::floor (centre) + 0.5f : std::round (centre);
    return (snapped - offset) / pixelsPerUnit;
}

juce::Rectangle<float> DeviceGrid::outline (juce::Rectangle<float> r, float t) const
{
    const auto left = lineX (r.getX(), t), right = lineX (r.getRight(), t);
    const auto top = lineY (r.getY(), t), bottom = lineY (r.getBottom(), t);
    return { left, top, std::max (right - left, 0.0f), std::max (bottom - top, 0.0f) };
}
} // namespace family
