/*
 * Draws and flips the help switch. The shared preference holds the real state; shownOn only
 * remembers the state last requested for drawing, so refresh() can run on each tick and repaint
 * just on a change.
 */
#include "editor/HelpButton.h"

#include "family/ui/FamilyFont.h"
#include "family/ui/FamilyLookAndFeel.h"
#include "family/ui/Help.h"
#include "family/ui/HelpTooltipWindow.h"

HelpButton::HelpButton()
    : juce::Button ("help")
{
    setTooltip ("Pop-up help: on or off");
    getProperties().set (family::HelpTooltipWindow::alwaysShowsTip, true);
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);

    onClick = [this]
    {
        family::setHelpOn (! family::helpOn());
        // Recorded here so that the next refresh() does not ask for a second repaint.
        shownOn = family::helpOn();
        repaint();
    };
}

HelpButton::~HelpButton() = default;

void HelpButton::refresh()
{
    const bool on = family::helpOn();
    if (on != shownOn)
    {
        shownOn = on;
        repaint();
    }
}

void HelpButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto& p = familyPalette (*this);
    const auto ox = (float) (getWidth() - 18) / 2.0f;
    const auto oy = (float) (getHeight() - 18) / 2.0f;
    const auto ink = highlighted || down ? p.text : p.textDim;

    if (family::helpOn())
    {
        g.setColour (p.accent);
        g.fillEllipse (ox, oy, 18.0f, 18.0f);
        g.setColour (p.onAccent);
    }
    else
    {
        g.setColour (ink);
        // Half of the 1.5 stroke lies outside the path, so the ring measures 0.75 + 16.5 + 0.75 =
        // 18 across, like the filled badge.
        g.drawEllipse (ox + 0.75f, oy + 0.75f, 16.5f, 16.5f, 1.5f);
    }

    g.setFont (familyFont (13.0f, false));
    g.drawText ("?", juce::Rectangle<int> (juce::roundToInt (ox), juce::roundToInt (oy), 18, 18), juce::Justification::centred, false);
}
