#include "editor/SegmentedControl.h"

SegmentedControl::SegmentedControl (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, juce::StringArray labels)
    : SegmentedSwitch (std::move (labels)),
      parameter (*state.getParameter (parameterId)),
      attachment (parameter, [this] (float value) { setSelected (juce::roundToInt (value)); }, nullptr)
{
    attachment.sendInitialUpdate();
}

SegmentedControl::~SegmentedControl() = default;

void SegmentedControl::userPicked (int index)
{
    // Picking the segment already chosen sends the host nothing.
    if (juce::roundToInt (parameter.convertFrom0to1 (parameter.getValue())) == index)
        return;

    // The selection follows when the parameter's change comes back.
    attachment.beginGesture();
    if (onPick)
        onPick (index);
    attachment.setValueAsPartOfGesture ((float) index);
    attachment.endGesture();
}
