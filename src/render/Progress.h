#pragma once

#include <juce_core/juce_core.h>

#include <iosfwd>

namespace tolvo::render
{
/** The progress bar of one pass over a file, redrawn at most ten times a second. */
class Progress
{
public:
    Progress (std::ostream& stream, bool enabled, juce::int64 totalSamples, double sampleRate);

    void update (juce::int64 done, double elapsed);

    /** Clears the bar's line. */
    void finish();

private:
    std::ostream& stream;
    bool enabled;
    juce::int64 totalSamples;
    double fileSeconds;
    double lastShown = -1.0;
    bool drawn = false;
};
} // namespace tolvo::render
