/*
 * Resolves the theme from the tree's own property or a stored fallback into one atomic that isDark
 * reads. The constructor loads the fallback, publishes once and then listens, so later property
 * changes and whole-tree replacements publish again. A toggle writes the tree and lets that
 * listener refresh the atomic.
 */
#include "plugin/ThemeState.h"

#include "family/PreferenceFile.h"
#include "family/Preferences.h"

namespace
{
const juce::Identifier darkModeId { "darkMode" };
}

ThemeState::ThemeState (juce::AudioProcessorValueTreeState& parameterTree)
    : parameters (parameterTree)
{
    const auto key = darkModeId.toString();

    if (family::sharedContains (key, family::Freshness::checked))
    {
        fallbackDark = family::sharedBool (key, false, family::Freshness::checked);
    }
    else
    {
        // An older family plug-in kept its theme here; it is read, never written.
        juce::PropertySet legacy;
        legacy.getAllProperties() = family::readPreferenceFile (options ("Wemble", "Wemble").getDefaultFile()).values;
        fallbackDark = legacy.getBoolValue (key, false);
    }

    publish();
    parameters.state.addListener (this);
}

ThemeState::~ThemeState()
{
    parameters.state.removeListener (this);
}

// Runs on the thread that changed the tree, which is the only one touching it then.
void ThemeState::publish()
{
    const auto& state = parameters.state;
    dark = state.hasProperty (darkModeId) ? (bool) state.getProperty (darkModeId) : fallbackDark.load();
}

void ThemeState::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Changes in child trees arrive here too, so the root is compared as well as the name.
    if (property == darkModeId && tree == parameters.state)
        publish();
}

void ThemeState::valueTreeRedirected (juce::ValueTree&)
{
    publish();
}

juce::PropertiesFile::Options ThemeState::options (const juce::String& folder, const juce::String& application)
{
    return family::preferenceOptions (folder, application);
}

bool ThemeState::isDark() const
{
    return dark.load();
}

void ThemeState::toggle()
{
    const bool nowDark = ! isDark();
    // Set as well as the property, so a state restored later without one shows this choice, not
    // the one loaded at construction.
    fallbackDark = nowDark;
    {
        // The listener runs inside setProperty, so the new theme is published before the lock is
        // released.
        const juce::ScopedLock treeWrite (lock);
        parameters.state.setProperty (darkModeId, nowDark, nullptr);
    }
    family::writeSharedPreference (darkModeId.toString(), nowDark);
}
