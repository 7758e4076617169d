#include "family/Preferences.h"

#include <cmath>

namespace family
{
juce::PropertiesFile::Options preferenceOptions (const juce::String& folder, const juce::String& application)
{
    juce::PropertiesFile::Options o;
    o.applicationName = application;
    o.filenameSuffix = ".settings";
    o.folderName = folder;
    o.osxLibrarySubFolder = "Application Support";
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = false;
    o.doNotSave = false;
    o.millisecondsBeforeSaving = 3000;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    return o;
}

namespace
{
    juce::PropertiesFile::Options sharedOptions() { return preferenceOptions ("Velqorn", "Plugins"); }
} // namespace

juce::PropertiesFile::Options helpSettingsOptions() { return sharedOptions(); }
juce::PropertiesFile::Options meterSettingsOptions() { return sharedOptions(); }

bool truePeakPreferred()
{
    juce::PropertiesFile file (meterSettingsOptions());
    return file.getBoolValue ("truePeak", false);
}

void setTruePeakPreferred (bool truePeak)
{
    writeSharedPreference ("truePeak", truePeak);
}

void writeSharedPreference (const juce::String& key, const juce::var& value)
{
    juce::PropertiesFile file (sharedOptions());
    file.setValue (key, value);
    file.saveIfNeeded();
}

double readScale()
{
    juce::PropertiesFile file (sharedOptions());
    const double stored = file.getDoubleValue ("scale", 1.0);

    // "nan" parses as NaN, which the clamp would pass on: like any text that is
    // no number it reads as 0, the smallest scale. Infinities clamp to the ends.
    return juce::jlimit (minimumScale, maximumScale, std::isnan (stored) ? 0.0 : stored);
}

void writeScale (double scale)
{
    writeSharedPreference ("scale", scale);
}
} // namespace family
