#pragma once

#include <juce_graphics/juce_graphics.h>

/** Text this small (in the window's own pixels) is set in Medium. */
constexpr float heavierBelow = 14.0f;

/** The house font at `height` pixels, Light or Regular, and Medium for either
    below `heavierBelow`: the system's "Helvetica Neue" where it is installed,
    otherwise the face built into the plug-in, so text looks alike on every
    machine, including one with no fonts. */
juce::Font familyFont (float height, bool light);
