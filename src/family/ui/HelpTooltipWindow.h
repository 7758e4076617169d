#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace family
{
/** The window's tooltip window: shows tips only while pop-up help is on, except
    the help button's own, which always shows. With TW_TIPS set (to anything) it
    prints a help-text audit of its parent once, shortly after it is built. */
class HelpTooltipWindow : public juce::TooltipWindow
{
public:
    explicit HelpTooltipWindow (juce::Component* parent);
    ~HelpTooltipWindow() override;

    juce::String getTipFor (juce::Component&) override;

    /** Whether `component` may show its tip now: while help is on, and always
        for a component with the property `alwaysShowsTip` (the help button, so
        that help can be found while it is off). */
    static bool tipAllowedFor (juce::Component& component);
    static constexpr const char* alwaysShowsTip = "alwaysShowsTip";

    /** Prints the audit once, after the parent has laid its children out. */
    class Auditor : public juce::Timer
    {
    public:
        ~Auditor() override;
        void timerCallback() override;

        juce::Component::SafePointer<juce::Component> audited;
    };

    Auditor auditor;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpTooltipWindow)
};
} // namespace family
