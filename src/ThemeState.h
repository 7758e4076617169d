#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The light/dark theme of one instance. The project's own choice lives in the
    parameter tree ("darkMode"); without one the instance falls back to the theme
    the user chose last in any instance, read once when the instance is built. */
class ThemeState
{
public:
    explicit ThemeState (juce::AudioProcessorValueTreeState& parameterTree);

    static juce::PropertiesFile::Options options (const juce::String& folder, const juce::String& application);

    bool isDark() const;

    /** The theme button: flips this project's theme and remembers it for new instances. */
    void toggle();

    bool getFallbackDark() const noexcept { return fallbackDark; }

private:
    juce::AudioProcessorValueTreeState& parameters;
    bool fallbackDark = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThemeState)
};
