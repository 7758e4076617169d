#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The light / dark switch in the header: a circle with its right half filled.
    Its click is installed by its owner, which flips the theme. */
class ThemeButton : public juce::Button
{
public:
    ThemeButton();
    ~ThemeButton() override;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThemeButton)
};
