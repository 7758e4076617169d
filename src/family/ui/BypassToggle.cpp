#include "family/ui/BypassToggle.h"

#include "family/ui/DeviceGrid.h"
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
        // On whole device pixels, so the thin outline shows its colour at any scale.
        const DeviceGrid grid (*this, g);
        const auto o = grid.outline (r, 1.3f);
        g.setColour (highlighted ? p.textDim : p.line);
        g.drawRoundedRectangle (o, o.getHeight() / 2.0f, grid.thickness (1.3f));
        g.setColour (p.text.withAlpha (0.9f)); // 13 px on the strip: light enough to read as at rest, dark enough to read
    }

    g.setFont (familyFont (13.0f, false));
    g.drawText ("Bypass", r, juce::Justification::centred, true);
}
} // namespace family
