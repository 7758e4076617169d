#pragma once

#include "plugin/PluginProcessor.h"

/** The plug-in's parameters as the command line names and sets them. */
namespace tolvo::render
{
/** Sets one parameter from its command-line form: a plain number in the
    parameter's units, a choice's name or index, or on/off for a switch.
    Returns an error text, empty on success. Out-of-range values are refused. */
juce::String applySetting (TolvoAudioProcessor& processor, const juce::String& id, const juce::String& value);

/** A parameter's value in its own units (a choice's index, 0 or 1 for a switch). */
float parameterValue (TolvoAudioProcessor& processor, const char* id);

/** A choice parameter's current name ("Manual"). */
juce::String choiceName (TolvoAudioProcessor& processor, const char* id);
} // namespace tolvo::render
