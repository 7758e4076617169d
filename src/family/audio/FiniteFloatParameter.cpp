/*
 * Typed text passes through one numeric gate before it can become a normalised value. Text that
 * fails the gate yields the parameter's current value, so the entry changes nothing.
 */
#include "family/audio/FiniteFloatParameter.h"

#include <cmath>

namespace family
{
FiniteFloatParameter::FiniteFloatParameter (const juce::ParameterID& parameterID,
                                            const juce::String& parameterName,
                                            juce::NormalisableRange<float> normalisableRange,
                                            float defaultValue,
                                            const juce::AudioParameterFloatAttributes& attributes)
    : juce::AudioParameterFloat (parameterID, parameterName, normalisableRange, defaultValue, attributes),
      valueFromText (attributes.getValueFromStringFunction())
{
}

std::optional<float> FiniteFloatParameter::parse (const juce::String& text)
{
    const auto t = text.trimStart().replace (juce::String::charToString ((juce::juce_wchar) 0x2212), "-");

    // A number starts with a digit, or with a sign or point followed by one.
    auto p = t.getCharPointer();
    // For "-.5 dB" the sign and point are stepped over and the 5 is accepted; "-inf" stops at the
    // 'i'.
    if (*p == '+' || *p == '-')
        ++p;
    if (*p == '.')
        ++p;
    if (! juce::CharacterFunctions::isDigit (*p))
        return std::nullopt;

    const float value = t.getFloatValue();
    // "1e999" starts with a digit but overflows to infinity, so it is caught only here.
    if (! std::isfinite (value))
        return std::nullopt;

    return value;
}

float FiniteFloatParameter::getValueForText (const juce::String& text) const
{
    const auto number = parse (text);
    if (! number.has_value())
        return convertTo0to1 (get());

    // A supplied converter gets the text as typed and decides the value; the parsed number then
    // serves only as the gate.
    return convertTo0to1 (valueFromText != nullptr ? valueFromText (text) : *number);
}
} // namespace family
