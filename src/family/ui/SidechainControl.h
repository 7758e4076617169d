#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace family
{
/** The header's "SIDECHAIN" group (232 x 28): the HP chip sets the sidechain
    high-pass by dragging up and down (120 px spans the range, one host gesture
    per drag, double-click for off); the LISTEN chip toggles "scListen". The
    group dims while no sidechain signal is in use; clicks still work. The
    owner's refresh tick keeps it in step with the audio. */
class SidechainControl : public juce::Component,
                         public juce::SettableTooltipClient
{
public:
    SidechainControl (juce::AudioProcessorValueTreeState& state, std::function<bool()> sidechainInUse);
    ~SidechainControl() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** Called on every refresh tick: repaints the group when the sidechain has
        started or stopped feeding the ride since the last tick. */
    void refresh();

    /** The HP chip's text for a high-pass frequency in Hz: below 21 Hz it is off. */
    static juce::String filterLabel (float hz);

private:
    bool active() const;

    std::function<bool()> sidechainInUse;
    juce::RangedAudioParameter* filterParam;
    juce::RangedAudioParameter* listenParam;
    juce::ParameterAttachment filterAttachment;
    juce::ParameterAttachment listenAttachment;
    bool shownActive = false; // as last asked to be drawn
    bool dragging = false;
    int dragStartY = 0;
    float dragStartValue = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SidechainControl)
};
} // namespace family
