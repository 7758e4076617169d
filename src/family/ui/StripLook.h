#pragma once

#include "family/ui/FamilyLookAndFeel.h"

namespace family
{
/** The I/O strip's look: the family's, with a compact linear slider (thinner
    track, smaller thumb) for the little room the strip has. */
class StripLook : public FamilyLookAndFeel
{
public:
    StripLook();
    ~StripLook() override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    int getSliderThumbRadius (juce::Slider&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StripLook)
};
} // namespace family
