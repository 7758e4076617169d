#include "family/ui/BypassToggle.h"

#include "family/ui/FamilyFont.h"
#include "family/ui/FamilyLookAndFeel.h"

namespace family
{
BypassToggle::BypassToggle()
    : juce::ToggleButton ("Bypass")
{
}

BypassToggle::~BypassToggle() = default;

void BypassToggle::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto& p = familyPalette (*this);
    const juce::Rectangle<float> r (1.0f, 1.0f, (float) std::max (getWidth() - 2, 0), (float) std::max (getHeight() - 2, 0));

    if (getToggleState())
    {
        g.setColour (p.alert);
        g.fillRoundedRectangle (r, r.getHeight() / 2.0f);
        g.setColour (p.onAccent);
    }
    else
    {
        g.setColour (highlighted ? p.textDim : p.line);
        g.drawRoundedRectangle (r, r.getHeight() / 2.0f, 1.3f);
        g.setColour (p.text.withAlpha (0.75f));
    }

    g.setFont (familyFont (13.0f, false));
    g.drawText ("Bypass", r, juce::Justification::centred, true);
}
} // namespace family
