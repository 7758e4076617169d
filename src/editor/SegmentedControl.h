#pragma once

#include "editor/SegmentedSwitch.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** A segmented switch bound to a choice parameter whose values are 0..n-1:
    a pick reaches the host as one complete gesture, and any change of the
    parameter (automation, presets, undo) moves the selection. A pick that
    changes the value calls onPick inside that gesture, so whatever the owner
    changes with it reaches the host as part of the same edit. */
class SegmentedControl : public SegmentedSwitch
{
public:
    SegmentedControl (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, juce::StringArray labels);
    ~SegmentedControl() override;

    void userPicked (int index) override;

private:
    juce::RangedAudioParameter& parameter;
    juce::ParameterAttachment attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SegmentedControl)
};
