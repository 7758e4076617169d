#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace family
{
/** The window's tooltip window: shows tips only while pop-up help is on, except
    the help button's own, which always shows. */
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

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpTooltipWindow)
};

/** Pop-up help for a window. A tooltip window asks where the pointer is several
    times a second for as long as it exists, so one exists (as a child of
    `parent`) only while the pointer is inside the whole window `parent` sits
    in: a window the user is not pointing at costs nothing. With TW_TIPS set
    (to anything) it prints a help-text audit of `parent` once, shortly after
    it is built. */
class HelpTips : public juce::MouseListener,
                 private juce::ComponentListener,
                 private juce::AsyncUpdater
{
public:
    explicit HelpTips (juce::Component& parent);
    ~HelpTips() override;

    /** The tooltip window while the pointer is inside, else null. */
    HelpTooltipWindow* window() const noexcept { return tips.get(); }

    /** Prints the audit once, after the parent has laid its children out. */
    class Auditor : public juce::Timer
    {
    public:
        ~Auditor() override;
        void timerCallback() override;

        juce::Component::SafePointer<juce::Component> audited;
    };

    Auditor auditor;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

private:
    void handleAsyncUpdate() override;
    void componentParentHierarchyChanged (juce::Component&) override;
    void watchWindow();

    juce::Component& parent;
    juce::Component::SafePointer<juce::Component> watched;
    std::unique_ptr<HelpTooltipWindow> tips;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpTips)
};
} // namespace family
