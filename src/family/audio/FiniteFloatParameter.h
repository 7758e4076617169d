#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace family
{
/** A float parameter whose text entry takes only finite numbers. Typed text
    such as "nan", "inf", "1e999" or "abc" would otherwise pass the range clamp
    as NaN or jump to a range end; it is refused and the value stays where it was.
    Text may carry a unit after the number ("-18 dB"), and the typographic minus
    (U+2212) counts as a minus sign. */
class FiniteFloatParameter : public juce::AudioParameterFloat
{
public:
    FiniteFloatParameter (const juce::ParameterID& parameterID,
                          const juce::String& parameterName,
                          juce::NormalisableRange<float> normalisableRange,
                          float defaultValue,
                          const juce::AudioParameterFloatAttributes& attributes);

    /** The number a text stands for, or nothing when it is not a finite number. */
    static std::optional<float> parse (const juce::String& text);

private:
    float getValueForText (const juce::String& text) const override;

    std::function<float (const juce::String&)> valueFromText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FiniteFloatParameter)
};
} // namespace family
