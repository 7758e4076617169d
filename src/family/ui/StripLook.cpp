/*
 * Draws a linear slider in layers, back to front: track, value bar, anchor tick, then the thumb
 * with its shadow and centre dot. The geometry is horizontal whatever style is passed.
 */
#include "family/ui/StripLook.h"

namespace family
{
StripLook::StripLook() = default;
StripLook::~StripLook() = default;

void StripLook::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float, float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    const auto cy = (float) y + (float) height / 2.0f;
    const auto left = (float) x + 8.0f;
    const auto right = (float) (x + width) - 8.0f;

    // A range across zero grows its bar from the true zero, wherever the skew puts it.
    const bool bipolar = slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0;
    // An unskewed -12 to 24 range puts zero a third of the way along; a range starting at 0 uses
    // the left end.
    const auto anchor = bipolar ? left + (right - left) * (float) slider.valueToProportionOfLength (0.0) : left;

    g.setColour (palette.line);
    // Widths under 8 px would turn negative here, hence the clamp.
    g.fillRoundedRectangle (left - 4.0f, cy - 2.0f, std::max (right - left + 8.0f, 0.0f), 4.0f, 2.0f);

    g.setColour (palette.accent.withAlpha ((juce::uint8) (dark ? 0xcc : 0xb2)));
    // Taking the smaller edge and the absolute distance lets the bar grow either way.
    g.fillRoundedRectangle (std::min (sliderPos, anchor), cy - 2.0f, std::abs (sliderPos - anchor), 4.0f, 2.0f);

    g.setColour (palette.textDim.withAlpha ((juce::uint8) 0x80));
    g.fillRect (anchor - 0.5f, cy - 6.0f, 1.0f, 12.0f);

    juce::Path thumb;
    thumb.addEllipse (sliderPos - 8.0f, cy - 8.0f, 16.0f, 16.0f);
    juce::DropShadow (palette.shadow (0.18f, 0.6f), 5, { 0, 1 }).drawForPath (g, thumb);
    g.setColour (palette.knob);
    g.fillPath (thumb);

    g.setColour (palette.accent);
    g.fillEllipse (sliderPos - 3.0f, cy - 3.0f, 6.0f, 6.0f);
}

int StripLook::getSliderThumbRadius (juce::Slider&)
{
    // Matches the 16 px thumb drawn above; change both together.
    return 8;
}
} // namespace family
