#pragma once

#include "family/ui/BypassToggle.h"
#include "family/ui/StripLook.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace family
{
class IoHost;

/** The band along the bottom of the window: In gain knob at the left, Out gain
    knob at the right, the Bypass toggle in the middle. It reaches the processor
    only through its parameters and follows the theme every 125 ms. */
class IoStrip : public juce::Component,
                public juce::Timer
{
public:
    explicit IoStrip (IoHost& host);
    ~IoStrip() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    IoHost& host;
    StripLook look;
    juce::Slider inSlider, outSlider;
    BypassToggle bypassToggle;
    std::unique_ptr<SliderAttachment> inAttachment;
    std::unique_ptr<SliderAttachment> outAttachment;
    std::unique_ptr<ButtonAttachment> bypassAttachment;

    void setUpKnob (juce::Slider&, const juce::String& tip);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IoStrip)
};
} // namespace family
