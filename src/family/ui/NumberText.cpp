#include "family/ui/NumberText.h"

#include <cmath>

namespace family
{
juce::String oneDecimal (double value, bool showPlus, juce::juce_wchar minus)
{
    if (! std::isfinite (value) || std::abs (value) > 1.0e15)
        return juce::String (value, 1);

    // Rounded once, in tenths, so the sign always agrees with the digits shown.
    const auto tenths = (long long) std::llround (value * 10.0);
    const auto magnitude = std::abs (tenths);

    juce::String text;
    if (tenths < 0)
        text << juce::String::charToString (minus);
    else if (tenths > 0 && showPlus)
        text << "+";

    text << juce::String (magnitude / 10) << "." << juce::String ((int) (magnitude % 10));
    return text;
}
} // namespace family
