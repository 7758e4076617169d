// The window the host opens: the main panel inside the scaling shell, with the
// level meters and the I/O strip. Kept apart so the processor's own file never
// includes the editor.
#include "editor/PluginEditor.h"
#include "family/ui/ScalingEditor.h"

juce::AudioProcessorEditor* TolvoAudioProcessor::createEditor()
{
    return new family::ScalingEditor (*this, std::make_unique<TolvoAudioProcessorEditor> (*this));
}
