#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

/** The light/dark theme of one instance. The project's own choice lives in the
    parameter tree ("darkMode"); without one the instance falls back to the theme
    the user chose last in any instance, read once when the instance is built. */
class ThemeState : private juce::ValueTree::Listener
{
public:
    explicit ThemeState (juce::AudioProcessorValueTreeState& parameterTree);
    ~ThemeState() override;

    static juce::PropertiesFile::Options options (const juce::String& folder, const juce::String& application);

    /** Any thread: a state restore on the host's thread may replace the tree
        while the editor asks, so this reads a copy published when it changes. */
    bool isDark() const;

    /** The theme button: flips this project's theme and remembers it for new instances. */
    void toggle();

    bool getFallbackDark() const noexcept { return fallbackDark; }

    /** Held by the theme button while it writes the tree, and by a host's state
        save or restore (on the host's thread) while it copies or replaces it. */
    juce::CriticalSection& treeLock() noexcept { return lock; }

private:
    juce::AudioProcessorValueTreeState& parameters;
    std::atomic<bool> fallbackDark { false };
    std::atomic<bool> dark { false };
    juce::CriticalSection lock;

    void publish();
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree&) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThemeState)
};
