#include "editor/SegmentedControl.h"

SegmentedControl::SegmentedControl (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, juce::StringArray labels)
    : SegmentedSwitch (std::move (labels)),
      attachment (*state.getParameter (parameterId), [this] (float value) { setSelected (juce::roundToInt (value)); }, nullptr)
{
    attachment.sendInitialUpdate();
}

SegmentedControl::~SegmentedControl() = default;

void SegmentedControl::userPicked (int index)
{
    // The selection follows when the parameter's change comes back.
    attachment.setValueAsCompleteGesture ((float) index);
}
