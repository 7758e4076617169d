#pragma once

#include <juce_core/juce_core.h>

/** How the renderer writes numbers and paths in its messages and summaries. */
namespace tolvo::render
{
/** "6", "-18", "0.25": whole numbers without decimals. */
juce::String plainNumber (float v);

/** v with exactly `decimals` decimals. */
juce::String fixed (double v, int decimals);

/** "+3.5", "-2.0", "0.0": rounding to one decimal decides the sign. */
juce::String signedDb (double v);

/** A linear magnitude as "+3.5 dBFS", or "-inf dBFS" for nothing. */
juce::String peakText (float magnitude);

/** A plain number, optionally followed by `unit`; false for anything else. */
bool parseNumber (juce::String text, const juce::String& unit, double& result);

juce::String quoted (const juce::String& path);
} // namespace tolvo::render
