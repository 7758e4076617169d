#pragma once

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace testing_support
{
/** Paints one widget over an opaque backdrop, as it sits in a window. */
struct Backdrop : juce::Component
{
    explicit Backdrop (juce::Colour c) : colour (c) {}
    void paint (juce::Graphics& g) override { g.fillAll (colour); }
    juce::Colour colour;
};

/** The widget drawn over `background` at its own size, with no display. */
inline juce::Image snapshot (juce::Component& widget, juce::Colour background)
{
    Backdrop backdrop (background);
    backdrop.setBounds (widget.getLocalBounds());
    auto* oldParent = widget.getParentComponent();
    const auto oldPosition = widget.getPosition();
    backdrop.addAndMakeVisible (widget);
    widget.setTopLeftPosition (0, 0);
    auto image = backdrop.createComponentSnapshot (backdrop.getLocalBounds(), true, 1.0f);
    backdrop.removeChildComponent (&widget);
    if (oldParent != nullptr)
        oldParent->addChildComponent (widget);
    widget.setTopLeftPosition (oldPosition);
    return image;
}

/** Colours equal within `tolerance` per channel (anti-aliasing, blending). */
inline ::testing::AssertionResult near (juce::Colour actual, juce::Colour expected, int tolerance = 3)
{
    const auto off = [&] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b) > tolerance; };
    if (off (actual.getRed(), expected.getRed()) || off (actual.getGreen(), expected.getGreen())
        || off (actual.getBlue(), expected.getBlue()) || off (actual.getAlpha(), expected.getAlpha()))
        return ::testing::AssertionFailure() << "got " << actual.toDisplayString (true) << ", expected " << expected.toDisplayString (true);
    return ::testing::AssertionSuccess();
}

/** What the user sees where a colour is laid over the background. */
inline juce::Colour over (juce::Colour background, juce::Colour top) { return background.overlaidWith (top); }

/** A real mouse event from the main mouse source at (x, y) of `c`. */
inline juce::MouseEvent mouseAt (juce::Component& c, float x, float y, int clicks = 1, juce::Point<float> down = {})
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), { x, y }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, down, now, clicks, false };
}

/** What reaches the host from one parameter: gestures and values (normalised). */
struct HostLog : juce::AudioProcessorParameter::Listener
{
    explicit HostLog (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~HostLog() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float value) override { values.push_back (value); }
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

    juce::AudioProcessorParameter& parameter;
    int begins = 0, ends = 0;
    std::vector<float> values;
};
} // namespace testing_support
