#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <iosfwd>

namespace tolvo::render
{
/** One progress bar on a terminal line, redrawn at most ten times a second:
    how much is done, what is happening, the time spent and the time left.

    A file's bar runs once across all its passes: the work is counted in
    units (a pass over the file is one), each stage takes its share, and the
    bar never goes back. A batch's bar counts files. */
class Progress
{
public:
    Progress (std::ostream& stream, bool enabled);
    ~Progress() { clear(); }

    /** The work the bar stands for, in units. */
    void setTotal (double units);

    /** Starts a stage of `units` ("measuring", "riding"); what an earlier
        stage left undone counts as done. */
    void beginStage (const juce::String& label, double units);

    /** How far the current stage is, 0 to 1. */
    void update (double fractionOfStage);

    /** A batch's bar: `done` of `total` files. */
    void updateFiles (int done, int total);

    /** Clears the bar's line, so a message can take it; the next update draws it again. */
    void clear();

    /** Clears the bar for good. */
    void finish();

private:
    std::ostream& stream;
    bool enabled;
    double total = 1.0, doneBefore = 0.0, stageUnits = 0.0, stageDone = 0.0;
    juce::String label;
    std::chrono::steady_clock::time_point started;
    double lastShown = -1.0;
    bool drawn = false;

    void draw (double fraction, const juce::String& what, bool force);
    double elapsed() const;
};
} // namespace tolvo::render
