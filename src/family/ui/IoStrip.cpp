/*
 * Ties two gain knobs and a bypass toggle to the host's parameters through attachments, so no
 * value is copied by hand here. The constructor wires the controls and starts a timer, which then
 * only watches the host's theme. The destructor cuts the links before the members go.
 */
#include "family/ui/IoStrip.h"

#include "family/audio/IoHost.h"

namespace family
{
IoStrip::IoStrip (IoHost& h)
    : host (h)
{
    bypassToggle.setClickingTogglesState (true);
    bypassToggle.setWantsKeyboardFocus (false);
    bypassToggle.setMouseClickGrabsKeyboardFocus (false);
    bypassToggle.setTooltip ("Bypass: plays the sound as it came in, without this plug-in (it stays in time with the other "
                             "tracks). Your music software's own bypass button for this plug-in does the same.");

    auto& state = host.ioState();
    const auto* outputId = host.ioOutputId();
    inAttachment = std::make_unique<SliderAttachment> (state, "inGain", inSlider);
    outAttachment = std::make_unique<SliderAttachment> (state, outputId != nullptr ? outputId : "", outSlider);

    setLookAndFeel (&look);
    look.setDark (host.ioDark());

    // Comes after the attachments, because a slider attachment sets a double-click value of its
    // own, which setUpKnob replaces with 0 dB.
    setUpKnob (inSlider, "Input gain: turns the sound up or down before this plug-in hears it. Double-click to go back to where it starts.");
    setUpKnob (outSlider, "Output gain: turns what comes out of this plug-in up or down. Double-click for 0 dB.");

    // Replaces the 0 dB just set by setUpKnob. The parameter reports its default as 0 to 1, so it
    // is converted to the knob's own range first.
    if (auto* inGain = state.getParameter ("inGain"))
        inSlider.setDoubleClickReturnValue (true, inGain->convertFrom0to1 (inGain->getDefaultValue()));

    addAndMakeVisible (bypassToggle);
    bypassAttachment = std::make_unique<ButtonAttachment> (state, "bypass", bypassToggle);

    sendLookAndFeelChange();
    startTimer (125);
}

IoStrip::~IoStrip()
{
    // The look is a member and is destroyed before the Component base, which must not be left
    // pointing at it.
    setLookAndFeel (nullptr);
    // The attachments hold on to the controls: they go first.
    bypassAttachment.reset();
    outAttachment.reset();
    inAttachment.reset();
}

void IoStrip::setUpKnob (juce::Slider& knob, const juce::String& tip)
{
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 56, 16);
    knob.setTextValueSuffix (" dB");
    knob.setDoubleClickReturnValue (true, 0.0);
    knob.setNumDecimalPlacesToDisplay (1);
    knob.setWantsKeyboardFocus (false);
    knob.setMouseClickGrabsKeyboardFocus (false);
    knob.setTooltip (tip);
    knob.setMouseCursor (juce::MouseCursor::UpDownResizeCursor); // turned by dragging up and down
    addAndMakeVisible (knob);
}

void IoStrip::paint (juce::Graphics& g)
{
    g.fillAll (look.palette.backgroundBottom);
    g.setColour (look.palette.textDim.withAlpha ((juce::uint8) 0x29));
    g.fillRect (0, 0, getWidth(), 1);
}

void IoStrip::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    // Both knobs keep 4 pixels from their side edge. In a strip 78 high they are 60 high and the
    // toggle starts at y = 25.
    inSlider.setBounds (4, 6, 56, h - 18);
    outSlider.setBounds (w - 60, 6, 56, h - 18);
    bypassToggle.setBounds ((w - 84) / 2, (h - 28) / 2, 84, 28);
}

void IoStrip::timerCallback()
{
    if (host.ioDark() == look.dark)
        return;

    look.setDark (host.ioDark());
    repaint();
    // The child controls take their colours from the look, so they must be told as well as this
    // band repainted.
    sendLookAndFeelChange();
}
} // namespace family
