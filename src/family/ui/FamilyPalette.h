#pragma once

#include <juce_graphics/juce_graphics.h>

/** The colours every window of the family is painted with, in a light and a
    dark column. Colours are 0xAARRGGBB. */
struct FamilyPalette
{
    juce::Colour backgroundTop, backgroundBottom, panel, overlay, text, textDim, line,
        accent, alert, onAccent, knob, well, raised, positive;

    /** The ink of secondary text under `heavierBelow` pixels: further from the
        backgrounds than textDim, because the thin stems of small glyphs are
        spread over lighter pixels and never reach their own colour. */
    juce::Colour textDimSmall;

    /** The accent as the ink of small text (a button's word, a lit label): on
        the light backgrounds the accent itself is too light for thin glyphs. */
    juce::Colour accentText;

    /** Multiplies every drop-shadow alpha (shadows must read on dark too). */
    float shadowStrength = 1.0f;

    static FamilyPalette light();
    static FamilyPalette dark();

    /** Black for a drop shadow of strength k: alpha k × shadowStrength, at most `cap`. */
    juce::Colour shadow (float k, float cap) const { return juce::Colours::black.withAlpha (std::min (k * shadowStrength, cap)); }
};
