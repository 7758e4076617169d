#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace family
{
/** The I/O strip's Bypass pill: filled in the alert colour while bypass is on.
    Its owner sets it up (toggling, focus, tooltip, parameter attachment). */
class BypassToggle : public juce::ToggleButton
{
public:
    BypassToggle();
    ~BypassToggle() override;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BypassToggle)
};
} // namespace family
