/*
 * Shows one on/off parameter as a pill and flips it when the mouse is pressed. The press writes
 * only to the parameter; the attachment's callback then asks for a repaint, and paint reads the
 * value back. The component keeps no copy of the state, so a change made by the host shows in the
 * same way.
 */
#include "family/ui/DeltaControl.h"

#include "family/ui/DeviceGrid.h"
#include "family/ui/FamilyFont.h"
#include "family/ui/FamilyLookAndFeel.h"

namespace family
{
// `state` must hold a "delta" parameter, because `attachment` dereferences `param`. `param` is
// declared first in the class, so it is set before that happens.
DeltaControl::DeltaControl (juce::AudioProcessorValueTreeState& state)
    : param (state.getParameter ("delta")),
      attachment (*param, [this] (float) { repaint(); }, nullptr)
{
    attachment.sendInitialUpdate();
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip ("Delta: hear only what the ride changes (the sound that comes in minus the sound that goes out), to check that it is working on the right thing.");
}

DeltaControl::~DeltaControl() = default;

void DeltaControl::mouseDown (const juce::MouseEvent&)
{
    attachment.setValueAsCompleteGesture (param->getValue() > 0.5f ? 0.0f : 1.0f);
}

void DeltaControl::paint (juce::Graphics& g)
{
    const auto& p = familyPalette (*this);
    const auto pillHeight = (float) std::max (getHeight() - 6, 0);

    if (param->getValue() > 0.5f)
    {
        g.setColour (p.accent);
        g.fillRoundedRectangle (0.0f, 3.0f, 62.0f, pillHeight, pillHeight / 2.0f);
        g.setColour (p.onAccent);
    }
    else
    {
        const DeviceGrid grid (*this, g);
        // Inset by 0.75 on each side of the 62-wide filled shape (62 - 1.5 = 60.5), so the stroke
        // stays inside the same footprint.
        const auto o = grid.outline ({ 0.75f, 3.75f, 60.5f, std::max (pillHeight - 1.5f, 0.0f) }, 1.2f);
        g.setColour (p.textDim);
        g.drawRoundedRectangle (o, pillHeight / 2.0f, grid.thickness (1.2f));
        g.setColour (p.text);
    }

    g.setFont (familyFont (11.5f, false));
    g.drawText ("DELTA", juce::Rectangle<int> (0, 3, 62, juce::roundToInt (pillHeight)), juce::Justification::centred, true);
}
} // namespace family
