#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A row of labelled segments of which exactly one is selected. Segments are
    equal slices of the width; a release over one picks it. Two looks: separate
    pills side by side, or one joined bar with a raised face (the default). */
class SegmentedSwitch : public juce::Component,
                        public juce::SettableTooltipClient
{
public:
    explicit SegmentedSwitch (juce::StringArray labels);
    ~SegmentedSwitch() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** The user released the mouse over segment `index`. */
    virtual void userPicked (int index);

    /** The segment under component x, or -1 when there are no segments. */
    int segmentAt (int x) const;

    int getSelected() const noexcept { return selected; }
    int getHover() const noexcept { return hover; }
    const juce::StringArray& getChoices() const noexcept { return choices; }

    std::function<void (int)> onPick;
    bool separateSegments = false;

protected:
    void setSelected (int index);

private:
    void paintSeparate (juce::Graphics&);
    void paintJoined (juce::Graphics&);

    juce::StringArray choices;
    int selected = 0;
    int hover = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SegmentedSwitch)
};
