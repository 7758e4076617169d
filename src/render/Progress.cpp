/*
 * Converts finished work into a fraction and draws it as a bar that overwrites itself with a
 * carriage return. setTotal and beginStage fix the scale, update moves within the current stage,
 * and everything shown passes through draw, which alone limits the rate and notes that a line
 * needs clearing.
 */
#include "render/Progress.h"

#include <algorithm>
#include <ostream>
#include <string>

namespace tolvo::render
{
namespace
{
    juce::String clock (double seconds)
    {
        // Fractions are cut off and minutes run past the hour: 75.9 gives 1:15, 3700 gives 61:40.
        const auto s = (int) std::max (0.0, seconds);
        return juce::String (s / 60) + ":" + juce::String (s % 60).paddedLeft ('0', 2);
    }
} // namespace

Progress::Progress (std::ostream& s, bool on) : stream (s), enabled (on), started (std::chrono::steady_clock::now())
{
}

double Progress::elapsed() const
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
}

void Progress::setTotal (double units)
{
    // Keeps the divisions by total away from zero.
    total = std::max (units, 1.0e-9);
}

void Progress::beginStage (const juce::String& what, double units)
{
    // Adds the earlier stage's full share, however far it came. With a total of 3 and stages of 1
    // and 2 units, the second starts at 1/3 and stands at 2/3 when half done.
    doneBefore += stageUnits;
    stageUnits = units;
    stageDone = 0.0;
    label = what;
    draw (doneBefore / total, label, true);
}

void Progress::update (double fractionOfStage)
{
    // The lower limit is the progress already reached, so a smaller fraction cannot pull the bar
    // back.
    stageDone = juce::jlimit (stageDone, 1.0, fractionOfStage);
    draw ((doneBefore + stageDone * stageUnits) / total, label, false);
}

void Progress::updateFiles (int done, int files)
{
    draw (files > 0 ? (double) done / files : 1.0, juce::String (done) + "/" + juce::String (files) + " files", true);
}

void Progress::draw (double fraction, const juce::String& what, bool force)
{
    const double now = elapsed();
    if (! enabled || (! force && now - lastShown < 0.1))
        return;
    lastShown = now;

    fraction = juce::jlimit (0.0, 1.0, fraction);
    constexpr int width = 30;
    const int filled = (int) (fraction * width);
    // Assumes a steady pace: 25% after 10 s leaves 10 * 0.75 / 0.25 = 30 s. Very early values
    // would swing too much to show.
    const auto left = fraction > 0.01 && now > 0.5 ? clock (now * (1.0 - fraction) / fraction) + " left" : juce::String ("--:-- left");

    const auto line = "[" + juce::String::repeatedString ("#", filled) + juce::String::repeatedString ("-", width - filled) + "] "
                      + juce::String ((int) (fraction * 100.0)).paddedLeft (' ', 3) + "%  " + what.paddedRight (' ', 10) + "  "
                      + clock (now) + " elapsed  " + left;
    stream << "\r" << line.paddedRight (' ', 78).toStdString() << std::flush;
    drawn = true;
}

void Progress::clear()
{
    if (drawn)
        stream << "\r" << std::string (79, ' ') << "\r" << std::flush;
    drawn = false;
}

void Progress::finish()
{
    clear();
    enabled = false;
}
} // namespace tolvo::render
