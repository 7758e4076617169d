#pragma once

#include "family/ui/FamilyPalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Draws JUCE's stock widgets in the house style and carries the palette the
    custom widgets paint with. A new instance shows the light palette; owners
    call setDark whenever the theme changes, then repaint. Two component
    properties change the drawing: "quiet" on a button (outlined pill) and
    "leaf" on a rotary slider (value arc in the positive green). */
class FamilyLookAndFeel : public juce::LookAndFeel_V4
{
public:
    FamilyLookAndFeel();
    ~FamilyLookAndFeel() override;

    void setDark (bool shouldBeDark);

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool highlighted, bool down) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    juce::Font getLabelFont (juce::Label&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float startAngle, float endAngle, juce::Slider&) override;
    int getSliderThumbRadius (juce::Slider&) override;

    FamilyPalette palette;
    bool dark = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FamilyLookAndFeel)
};

/** The palette of the look and feel `component` draws with; the light palette
    when that is not a FamilyLookAndFeel. */
const FamilyPalette& familyPalette (const juce::Component& component);
