/*
 * Carries values between command-line text and the plug-in's parameters. applySetting() finds the
 * parameter, reads the text by the parameter's type into a plain value, and scales that to the 0
 * to 1 the parameter takes. Each refusal returns its text before the parameter is touched, so a
 * failed setting changes nothing. parameterValue() goes the other way, from 0 to 1 back to plain
 * units.
 */
#include "render/Settings.h"

#include "render/Text.h"

namespace tolvo::render
{
namespace
{
    bool parseIndex (const juce::String& text, int count, int& index)
    {
        // Digits only, so signs and decimal points are refused, and three at most, so the
        // conversion cannot overflow. index is written even when it turns out too large: use it
        // only after true.
        if (text.isEmpty() || ! text.containsOnly ("0123456789") || text.length() > 3)
            return false;
        index = text.getIntValue();
        return index < count;
    }

    juce::String parameterIds (const TolvoAudioProcessor& processor)
    {
        juce::StringArray ids;
        for (auto* p : processor.getParameters())
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p))
                ids.add (withId->getParameterID());
        return ids.joinIntoString (", ");
    }
} // namespace

float parameterValue (TolvoAudioProcessor& processor, const char* id)
{
    auto* p = processor.parameters.getParameter (id);
    // An unknown id gives 0, which looks the same as a real 0.
    return p != nullptr ? p->convertFrom0to1 (p->getValue()) : 0.0f;
}

juce::String choiceName (TolvoAudioProcessor& processor, const char* id)
{
    auto* p = processor.parameters.getParameter (id);
    return p != nullptr ? p->getCurrentValueAsText() : juce::String();
}

juce::String applySetting (TolvoAudioProcessor& processor, const juce::String& id, const juce::String& value)
{
    auto* param = processor.parameters.getParameter (id);
    if (param == nullptr)
        return "unknown parameter " + quoted (id) + "; the parameters are " + parameterIds (processor);

    float plain = 0.0f;

    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param))
    {
        const auto& names = choice->choices;
        // Names come before indices, ignoring case: a choice named "2" is found by its name, not
        // as position 2. With three choices and no such name, "2" picks the last and "3" is
        // refused.
        int index = names.indexOf (value.trim(), true);
        if (index < 0 && ! parseIndex (value.trim(), names.size(), index))
            return id + " must be one of " + names.joinIntoString (", ") + " (or 0 to " + juce::String (names.size() - 1) + ")";
        plain = (float) index;
    }
    else if (dynamic_cast<juce::AudioParameterBool*> (param) != nullptr)
    {
        const auto v = value.trim().toLowerCase();
        if (v == "on" || v == "true" || v == "1")
            plain = 1.0f;
        else if (v == "off" || v == "false" || v == "0")
            plain = 0.0f;
        else
            return id + " must be on or off (or true/false, 1/0)";
    }
    else if (auto* number = dynamic_cast<juce::AudioParameterFloat*> (param))
    {
        const auto& range = number->range;
        const auto unit = number->getLabel();
        const auto rangeText = id + " must be between " + plainNumber (range.start) + " and " + plainNumber (range.end)
                               + (unit.isNotEmpty() ? " " + unit : juce::String());

        double v = 0.0;
        if (! parseNumber (value, unit, v))
            return quoted (value) + " is not a number; " + rangeText;
        // Both ends are allowed. The comparison is made in double, before narrowing: 12.00000001
        // against an end of 12 is refused here, while as a float it would round to 12 and pass.
        if (v < (double) range.start || v > (double) range.end)
            return rangeText;
        plain = (float) v;
    }
    else
    {
        return "parameter " + quoted (id) + " cannot be set from the command line";
    }

    auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
    // On a linear range of -12 to 12, a plain 6 becomes 0.75; the second choice of three, index 1,
    // becomes 0.5.
    param->setValueNotifyingHost (ranged != nullptr ? ranged->convertTo0to1 (plain) : plain);
    return {};
}
} // namespace tolvo::render
