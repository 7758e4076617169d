#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tolvo_bench
{
/** Records every repaint a component and its children ask for, in the
    component's own coordinates, with no display: installed as the component's
    cached image it sees each request on its way to the window. It draws
    nothing itself, so paint the component directly (paintEntireComponent or a
    snapshot), never as the child of another. */
class RepaintLog : public juce::CachedComponentImage
{
public:
    /** Installs a log on `c` (which owns it from then on) and makes `c` visible,
        as a window is; requests from hidden components never travel. */
    static RepaintLog& attach (juce::Component& c)
    {
        auto* log = new RepaintLog (c);
        c.setCachedComponentImage (log);
        c.setVisible (true);
        return *log;
    }

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        dirty.add (owner.getLocalBounds());
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        dirty.add (area);
        return true;
    }
    void releaseResources() override {}

    /** Whether anything was asked for inside `area`. */
    bool covers (juce::Rectangle<int> area) const { return dirty.intersects (area); }

    juce::RectangleList<int> dirty;

private:
    explicit RepaintLog (juce::Component& c) : owner (c) {}
    juce::Component& owner;
};
} // namespace tolvo_bench
