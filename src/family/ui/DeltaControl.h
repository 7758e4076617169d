#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace family
{
/** The header's "DELTA" pill: each click flips the "delta" parameter as one
    host gesture; filled in the accent colour while it is on. */
class DeltaControl : public juce::Component,
                     public juce::SettableTooltipClient
{
public:
    explicit DeltaControl (juce::AudioProcessorValueTreeState& state);
    ~DeltaControl() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    juce::RangedAudioParameter* param;
    juce::ParameterAttachment attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeltaControl)
};
} // namespace family
