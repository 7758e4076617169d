#pragma once

#include "engine/ParameterTable.h"

#include <juce_core/juce_core.h>

namespace tolvo
{
/** A choice parameter's names, as its host parameter and the window's switches show them. */
inline juce::StringArray choiceNames (const ParameterInfo& p)
{
    juce::StringArray names;
    for (int i = 0; i < p.numChoices; ++i)
        names.add (p.choices[(size_t) i]);
    return names;
}
} // namespace tolvo
