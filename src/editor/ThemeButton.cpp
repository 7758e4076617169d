/*
 * Draws a half-filled ring centred in the button, which takes no keyboard focus.
 */
#include "editor/ThemeButton.h"

#include "family/ui/FamilyLookAndFeel.h"

ThemeButton::ThemeButton()
    : juce::Button ("theme")
{
    setTooltip ("Switch light / dark");
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

ThemeButton::~ThemeButton() = default;

void ThemeButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto& p = familyPalette (*this);
    const auto ox = (float) (getWidth() - 16) / 2.0f;
    const auto oy = (float) (getHeight() - 16) / 2.0f;

    g.setColour (highlighted || down ? p.text : p.textDim);
    g.drawEllipse (ox + 0.75f, oy + 0.75f, 14.5f, 14.5f, 1.5f);

    juce::Path half;
    // JUCE measures these angles clockwise from the top, so 0 to pi is the right half; the inset
    // leaves one unit clear inside the ring.
    half.addPieSegment (ox + 2.5f, oy + 2.5f, 11.0f, 11.0f, 0.0f, juce::MathConstants<float>::pi, 0.0f);
    g.fillPath (half);
}
