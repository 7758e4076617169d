#include "render/Progress.h"

#include <cstdio>
#include <ostream>
#include <string>

namespace tolvo::render
{
Progress::Progress (std::ostream& s, bool on, juce::int64 total, double rate)
    : stream (s), enabled (on && total > 0), totalSamples (total), fileSeconds ((double) total / rate)
{
}

void Progress::update (juce::int64 done, double elapsed)
{
    if (! enabled || elapsed - lastShown < 0.1)
        return;

    lastShown = elapsed;
    const double fraction = (double) done / (double) totalSamples;
    constexpr int width = 30;
    const int filled = juce::jlimit (0, width, (int) (fraction * width));
    const double speed = elapsed > 0.0 ? fraction * fileSeconds / elapsed : 0.0;
    const int secs = (int) elapsed;

    char line[160];
    std::snprintf (line, sizeof (line), "\r[%s%s] %3d%%  %d:%02d elapsed  %.1fx realtime ", std::string ((size_t) filled, '#').c_str(), std::string ((size_t) (width - filled), '-').c_str(), (int) (fraction * 100.0), secs / 60, secs % 60, speed);
    stream << line << std::flush;
    drawn = true;
}

void Progress::finish()
{
    if (drawn)
        stream << "\r" << std::string (79, ' ') << "\r" << std::flush;
    drawn = false;
}
} // namespace tolvo::render
