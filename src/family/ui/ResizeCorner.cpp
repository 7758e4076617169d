/*
 * Derives the grip's side and its dots from the window scale, in whole pixels with lower limits.
 * place() stores the scale that paint() uses, so it has to run on every change of scale.
 */
#include "family/ui/ResizeCorner.h"

#include "family/ui/FamilyLookAndFeel.h"

#include <cmath>

namespace family
{
ResizeCorner::ResizeCorner (juce::Component& window, juce::ComponentBoundsConstrainer* limits, const juce::Component& source)
    : juce::ResizableCornerComponent (&window, limits), paletteSource (source)
{
    // The dots change colour under the pointer, which needs a repaint as it enters and leaves.
    setRepaintsOnMouseActivity (true);
}

ResizeCorner::~ResizeCorner() = default;

int ResizeCorner::sideAt (float scale)
{
    // 16 of the content's pixels, and never too small to grab.
    return std::max (14, juce::roundToInt (16.0f * scale));
}

std::array<ResizeCorner::Dot, 6> ResizeCorner::dotsAt (float scale, int side)
{
    // At scale 1 with a side of 16 this gives dots of 2, a pitch of 4 and an inset of 2, so
    // columns start at 12, 8 and 4.
    const int dot = std::max (1, juce::roundToInt (1.5f * scale));
    const int pitch = std::max (dot + 2, juce::roundToInt (4.0f * scale));
    const int inset = std::max (2, juce::roundToInt (2.0f * scale));
    const int last = side - inset - dot; // the corner dot's top-left

    std::array<Dot, 6> dots {};
    size_t n = 0;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3 - row; ++column)
            dots[n++] = { last - column * pitch, last - row * pitch, dot };
    return dots;
}

void ResizeCorner::place (juce::Rectangle<int> window, float newScale)
{
    scale = newScale;
    const int side = sideAt (scale);
    setBounds (window.getRight() - side, window.getBottom() - side, side, side);
    // From scale 0.7 to 0.9 the side stays 14 while the pitch grows from 3 to 4, so a change of
    // size cannot be relied on to redraw.
    repaint();
}

void ResizeCorner::paint (juce::Graphics& g)
{
    const auto& p = familyPalette (paletteSource);

    // The ink of the header's icon buttons: dim at rest, full while in use.
    g.setColour (isMouseOverOrDragging() ? p.text : p.textDim);
    for (const auto& d : dotsAt (scale, getWidth()))
        g.fillRect (d.x, d.y, d.size, d.size);
}
} // namespace family
