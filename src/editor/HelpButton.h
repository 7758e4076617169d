#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The pop-up help switch in the header: a question-mark badge, filled while
    help is on. A click flips the shared "help" preference, and every window in
    the process shows the change on its next refresh, other processes within
    the half second the preference cache allows. Its own tip shows even with help off. */
class HelpButton : public juce::Button
{
public:
    HelpButton();
    ~HelpButton() override;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    /** Called on every refresh tick: repaints the badge when help was switched
        in another window or instance since the last tick. */
    void refresh();

private:
    bool shownOn = true; // as last asked to be drawn

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpButton)
};
