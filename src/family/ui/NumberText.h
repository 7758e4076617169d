#pragma once

#include <juce_core/juce_core.h>

namespace family
{
/** A number with exactly one decimal, as every readout shows it. A value that
    rounds to zero reads "0.0", never "-0.0" or "+0.0"; `minus` is the sign of
    a negative value (ASCII, or U+2212 where the text is typeset), and
    `showPlus` puts "+" before a positive one. */
juce::String oneDecimal (double value, bool showPlus = false, juce::juce_wchar minus = '-');
} // namespace family
