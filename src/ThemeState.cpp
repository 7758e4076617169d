/*
 * Decides whether one instance is dark: a choice stored in the parameter tree wins, otherwise the
 * fallback read from the preference files at construction. toggle() updates the tree, the fallback
 * and the shared preference together.
 */
#include "ThemeState.h"

#include "family/Preferences.h"


namespace
{
const juce::Identifier darkModeId { "darkMode" };
}

ThemeState::ThemeState (juce::AudioProcessorValueTreeState& parameterTree)
    : parameters (parameterTree)
{
    const juce::PropertiesFile shared (options ("Velqorn", "Plugins"));

    // A stored false is a choice too, so presence is tested before the value.
    if (shared.containsKey (darkModeId.toString()))
    {
        fallbackDark = shared.getBoolValue (darkModeId.toString(), false);
    }
    else
    {
        // An older family plug-in kept its theme here; it is read, never written.
        const juce::PropertiesFile legacy (options ("Wemble", "Wemble"));
        fallbackDark = legacy.getBoolValue (darkModeId.toString(), false);
    }
}

juce::PropertiesFile::Options ThemeState::options (const juce::String& folder, const juce::String& application)
{
    return family::preferenceOptions (folder, application);
}

bool ThemeState::isDark() const
{
    const auto& state = parameters.state;
    if (state.hasProperty (darkModeId))
        return (bool) state.getProperty (darkModeId);

    return fallbackDark;
}

void ThemeState::toggle()
{
    // Read before the writes below, because isDark() looks at the same property.
    const bool dark = ! isDark();
    parameters.state.setProperty (darkModeId, dark, nullptr);
    fallbackDark = dark;
    family::writeSharedPreference (darkModeId.toString(), dark);
}
