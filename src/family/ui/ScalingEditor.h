#pragma once

#include "family/ui/IoStrip.h"
#include "family/ui/LevelMeter.h"
#include "family/ui/ResizeCorner.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace family
{
/** The plug-in window: a fixed-size panel, with level meters at its sides and
    the I/O strip below when the processor is an IoHost, laid out once at their
    own pixel sizes and scaled together by one transform. The window keeps its
    aspect ratio; its scale is remembered for the next window of any instance. */
class ScalingEditor : public juce::AudioProcessorEditor
{
public:
    ScalingEditor (juce::AudioProcessor& owner, std::unique_ptr<juce::Component> panel);
    ~ScalingEditor() override;

    void resized() override;

    static constexpr int meterWidth = 64;
    static constexpr int stripHeight = 78;

private:
    juce::Component canvas;
    std::unique_ptr<juce::Component> content;
    std::unique_ptr<IoStrip> strip;
    std::unique_ptr<LevelMeter> inMeter;
    std::unique_ptr<LevelMeter> outMeter;
    std::unique_ptr<ResizeCorner> corner;
    int baseWidth = 1;
    int baseHeight = 1;
    int contentHeight = 1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScalingEditor)
};
} // namespace family
