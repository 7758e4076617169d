#pragma once

#include <juce_graphics/juce_graphics.h>

/** The house font at `height` pixels, Light or Regular: the system's
    "Helvetica Neue" where it is installed, otherwise the face built into the
    plug-in, so text looks alike on every machine, including one with no fonts. */
juce::Font familyFont (float height, bool light);
