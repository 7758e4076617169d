#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace family
{
/** The window's bottom-right grip: JUCE's corner resizer, drawn as a small
    triangle of dots in the house colours of `paletteSource`. The grip lies in
    window pixels (it must not scale with the content it resizes); its owner
    sizes it with the window's scale and keeps it in the strip's empty corner. */
class ResizeCorner : public juce::ResizableCornerComponent
{
public:
    ResizeCorner (juce::Component& window, juce::ComponentBoundsConstrainer* limits, const juce::Component& paletteSource);
    ~ResizeCorner() override;

    void paint (juce::Graphics&) override;

    /** Sits in the bottom-right corner of `window` (the owner's bounds), sized
        for the window's scale. */
    void place (juce::Rectangle<int> window, float scale);

    /** The side of the grip, in window pixels, at a window scale. */
    static int sideAt (float scale);

    /** Where the dots sit, in the grip's own pixels: a triangle of six against
        its bottom-right corner, each `dot` pixels square, whole pixels at every
        scale so they reach their colour. */
    struct Dot
    {
        int x, y, size;
    };
    static std::array<Dot, 6> dotsAt (float scale, int side);

private:
    const juce::Component& paletteSource;
    float scale = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ResizeCorner)
};
} // namespace family
