#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace family
{
/** The preference file shared by every instance of the maker's plug-ins
    (~/Velqorn/Plugins.settings on Linux), in juce::PropertiesFile's XML
    format. Each read or write opens the file and closes it again: nothing
    keeps it open. Reads and writes go through PreferenceFile.h, which trusts
    nothing in the file and lets processes write it at once. None of this may
    run on the audio thread. */
juce::PropertiesFile::Options preferenceOptions (const juce::String& folder, const juce::String& application);

juce::PropertiesFile::Options helpSettingsOptions();
juce::PropertiesFile::Options meterSettingsOptions();

/** How much a reader may trust what this process read before. Windows ask
    many times a second and take `cached`: the file's stamp (inode, size,
    modification time) is looked at no more than every 500 ms, and the file is
    read again only when that stamp changed. Whatever happens once (a new
    instance, prepare, a window opening) takes `checked`: the stamp is looked at
    now. Every write in this process reaches every reader at once. */
enum class Freshness
{
    cached,
    checked
};

/** One key of the shared file, or `fallback` when it is absent or the file is
    missing or unreadable. */
bool sharedBool (const juce::String& key, bool fallback, Freshness);
double sharedDouble (const juce::String& key, double fallback, Freshness);
bool sharedContains (const juce::String& key, Freshness);

/** The meters' last chosen measure: true peak (true) or sample peak (false). */
bool truePeakPreferred (Freshness = Freshness::checked);
void setTruePeakPreferred (bool truePeak);

/** Sets one key of the shared file and saves at once, keeping every other key
    as it is in the file now; a failed save is silent and the value still holds
    in this process. */
void writeSharedPreference (const juce::String& key, const juce::var& value);

/** The editor's window scale, clamped to what the window allows. */
constexpr double minimumScale = 0.7;
constexpr double maximumScale = 2.5;
double readScale();
void writeScale (double scale);
} // namespace family
