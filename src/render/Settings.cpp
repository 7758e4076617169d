/*
 * Turns a parameter's command-line text into a value on the processor, and reads values back.
 * applySetting looks up the id, lets one of three parsers check the text according to the
 * parameter's kind, and sets the parameter once the parser reports no problem. Errors travel as
 * text, with an empty string for success, so a refused setting leaves the processor as it was.
 */
#include "render/Settings.h"

#include "plugin/ParameterChoices.h"
#include "render/Text.h"

namespace tolvo::render
{
// The parameter's value is kept as 0 to 1 and converted to its own units here; an unknown id reads
// as 0.
float parameterValue (TolvoAudioProcessor& processor, const char* id)
{
    auto* p = processor.parameters.getParameter (id);
    return p != nullptr ? p->convertFrom0to1 (p->getValue()) : 0.0f;
}

juce::String choiceName (TolvoAudioProcessor& processor, const char* id)
{
    auto* p = processor.parameters.getParameter (id);
    return p != nullptr ? p->getCurrentValueAsText() : juce::String();
}

namespace
{
    bool parseIndex (const juce::String& text, int count, int& index)
    {
        // Empty text would pass the digit test and read as 0. Digits alone rule out a sign, and
        // three at most keep the number far from overflow.
        if (text.isEmpty() || ! text.containsOnly ("0123456789") || text.length() > 3)
            return false;
        index = text.getIntValue();
        return index < count;
    }

    juce::String parameterIds()
    {
        juce::StringArray ids;
        for (const auto& p : tolvo::parameterTable)
            ids.add (p.id);
        return ids.joinIntoString (", ");
    }

    /** A choice's name or index as its index; an error text or nothing. */
    juce::String choiceValue (const tolvo::ParameterInfo& p, const juce::String& value, float& plain)
    {
        const auto names = tolvo::choiceNames (p);
        // Names are tried before indices and ignore case. With 3 names, index 2 is the last one
        // accepted and 3 is refused.
        int index = names.indexOf (value.trim(), true);
        if (index < 0 && ! parseIndex (value.trim(), names.size(), index))
            return juce::String (p.id) + " must be one of " + names.joinIntoString (", ") + " (or 0 to " + juce::String (names.size() - 1) + ")";
        plain = (float) index;
        return {};
    }

    juce::String toggleValue (const tolvo::ParameterInfo& p, const juce::String& value, float& plain)
    {
        const auto v = value.trim().toLowerCase();
        if (v == "on" || v == "true" || v == "1")
            plain = 1.0f;
        else if (v == "off" || v == "false" || v == "0")
            plain = 0.0f;
        else
            return juce::String (p.id) + " must be on or off (or true/false, 1/0)";
        return {};
    }

    juce::String numberValue (const tolvo::ParameterInfo& p, const juce::String& value, float& plain)
    {
        const juce::String unit (p.unit);
        const auto rangeText = juce::String (p.id) + " must be between " + plainNumber (p.start) + " and " + plainNumber (p.end)
                               + (unit.isNotEmpty() ? " " + unit : juce::String());

        double v = 0.0;
        if (! parseNumber (value, unit, v))
            return quoted (value) + " is not a number; " + rangeText;
        // Both ends are allowed. The test is made in double, before the cast, so rounding to float
        // cannot pull a value just outside back into range.
        if (v < (double) p.start || v > (double) p.end)
            return rangeText;
        plain = (float) v;
        return {};
    }
} // namespace

juce::String applySetting (TolvoAudioProcessor& processor, const juce::String& id, const juce::String& value)
{
    const auto* info = tolvo::findParameter (id.toRawUTF8());
    auto* param = processor.parameters.getParameter (id);
    // The id must be known both to the table, which gives kind and range, and to the processor,
    // which holds the value.
    if (info == nullptr || param == nullptr)
        return "unknown parameter " + quoted (id) + "; the parameters are " + parameterIds();

    float plain = 0.0f;
    const auto problem = info->kind == tolvo::ParameterKind::choice   ? choiceValue (*info, value, plain)
                         : info->kind == tolvo::ParameterKind::toggle ? toggleValue (*info, value, plain)
                                                                      : numberValue (*info, value, plain);
    if (problem.isNotEmpty())
        return problem;

    // setValueNotifyingHost expects 0 to 1, so plain is first converted from the parameter's
    // units.
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
    return {};
}
} // namespace tolvo::render
