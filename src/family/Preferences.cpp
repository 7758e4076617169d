#include "Preferences.h"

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
    return juce::jlimit (minimumScale, maximumScale, file.getDoubleValue ("scale", 1.0));
}

void writeScale (double scale)
{
    writeSharedPreference ("scale", scale);
}
} // namespace family
