/*
 * Formats numbers and paths for messages, and reads numbers back from text. The level functions
 * build on each other: peakText converts to decibels, signedDb rounds and picks the sign, and
 * fixed prints the digits.
 */
#include "render/Text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tolvo::render
{
juce::String plainNumber (float v)
{
    if (std::abs (v - std::round (v)) < 1.0e-6f)
        return juce::String ((int) std::round (v));

    // %g keeps six significant digits, so 0.1f, slightly off once widened to double, still prints
    // as "0.1".
    char text[32];
    std::snprintf (text, sizeof (text), "%g", (double) v);
    return text;
}

juce::String fixed (double v, int decimals)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%.*f", decimals, v);
    return text;
}

juce::String signedDb (double v)
{
    // -0.04 rounds to -0.0, which equals 0.0 and so prints without a sign.
    const auto tenths = std::round (v * 10.0);
    if (tenths == 0.0)
        return "0.0";
    return (tenths > 0.0 ? "+" : "") + fixed (tenths / 10.0, 1);
}

juce::String peakText (float magnitude)
{
    if (magnitude <= 0.0f)
        return "-inf dBFS";
    return signedDb (20.0 * std::log10 ((double) magnitude)) + " dBFS";
}

bool parseNumber (juce::String text, const juce::String& unit, double& result)
{
    text = text.trim();
    if (unit.isNotEmpty() && text.endsWithIgnoreCase (unit))
        text = text.dropLastCharacters (unit.length()).trimEnd();

    const auto utf8 = text.toStdString();
    if (utf8.empty())
        return false;

    // strtod stops at the first character it cannot use, so the end must be the end of the text:
    // "3x" fails. It also accepts "inf" and "nan", which isFinite refuses. On failure, result is
    // left untouched.
    char* end = nullptr;
    const double v = std::strtod (utf8.c_str(), &end);
    if (end != utf8.c_str() + utf8.size() || ! std::isfinite (v))
        return false;

    result = v;
    return true;
}

juce::String quoted (const juce::String& path) { return "'" + path + "'"; }
} // namespace tolvo::render
