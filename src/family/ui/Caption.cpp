/*
 * Sets a control group's caption in upper case through familyFont, whose weight rule gives this
 * 10.5-pixel text Medium, and spaces its letters slightly.
 */
#include "family/ui/Caption.h"

#include "family/ui/FamilyFont.h"

namespace family
{
void drawCaption (juce::Graphics& g, const FamilyLookAndFeel& lf, const juce::String& text, juce::Rectangle<int> area)
{
    g.setColour (lf.palette.textDimSmall);
    g.setFont (familyFont (10.5f, false).withExtraKerningFactor (0.12f));
    g.drawText (text.toUpperCase(), area.withHeight (14).toFloat(), juce::Justification::centred, true);
}
} // namespace family
