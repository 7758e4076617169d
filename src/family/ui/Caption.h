#pragma once

#include "family/ui/FamilyLookAndFeel.h"

namespace family
{
/** The small upper-case caption above a control group: one 14-pixel line at the
    top of `area`, centred, in the dim text colour of `lf`. */
void drawCaption (juce::Graphics& g, const FamilyLookAndFeel& lf, const juce::String& text, juce::Rectangle<int> area);
} // namespace family
