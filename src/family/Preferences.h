#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace family
{
/** The preference file shared by every instance of the maker's plug-ins
    (~/Velqorn/Plugins.settings on Linux). Every accessor opens the file, uses
    it and closes it again: nothing keeps it open. None of this may run on the
    audio thread. */
juce::PropertiesFile::Options preferenceOptions (const juce::String& folder, const juce::String& application);

juce::PropertiesFile::Options helpSettingsOptions();
juce::PropertiesFile::Options meterSettingsOptions();

/** The meters' last chosen measure: true peak (true) or sample peak (false). */
bool truePeakPreferred();
void setTruePeakPreferred (bool truePeak);

/** Sets one key of the shared file and saves at once; a failed save is silent. */
void writeSharedPreference (const juce::String& key, const juce::var& value);

/** The editor's window scale, clamped to what the window allows. */
constexpr double minimumScale = 0.7;
constexpr double maximumScale = 2.5;
double readScale();
void writeScale (double scale);
} // namespace family
