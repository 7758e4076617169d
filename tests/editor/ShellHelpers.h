#pragma once

#include "family/audio/IoHost.h"
#include "family/audio/IoStage.h"
#include "family/Preferences.h"
#include "family/ui/FamilyPalette.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace juce
{
// JUCE's own message pump (Linux): lets a test deliver what other threads posted.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace testing_support
{
/** Delivers every message waiting on the message thread. */
inline void pumpMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

/** A processor that does nothing: the editor only needs one to belong to. */
struct StubProcessor : juce::AudioProcessor
{
    const juce::String getName() const override { return "Stub"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

/** Another plug-in of the family: its input gain starts at -6 dB and its
    output gain has an ID of its own. */
struct OtherHost : StubProcessor, family::IoHost
{
    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        return { std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "inGain", 1 }, "In", -24.0f, 24.0f, -6.0f),
                 std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "trim", 1 }, "Trim", -24.0f, 24.0f, 3.0f),
                 std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "bypass", 1 }, "Bypass", false) };
    }

    juce::AudioProcessorValueTreeState state { *this, nullptr, "STATE", layout() };
    family::IoStage stage;
    bool dark = false;

    juce::AudioProcessorValueTreeState& ioState() override { return state; }
    family::IoStage& ioStage() override { return stage; }
    const char* ioOutputId() const override { return "trim"; }
    bool ioDark() const override { return dark; }
};

/** Stands in for the main panel: 700 × 520, as the real one. */
struct Panel : juce::Component
{
    Panel() { setSize (700, 520); }
};

/** What the audio thread leaves in a meter tap over one editor tick. */
inline void feedTap (family::IoStage::MeterTap& tap, float peak0, float peak1, int samples = 1600, bool clipped = false, int channels = 2)
{
    tap.peak[0] = peak0;
    tap.peak[1] = peak1;
    tap.samples = samples;
    tap.clipped = clipped;
    tap.channels = channels;
}

/** The palette the host's theme paints with now. */
inline FamilyPalette paletteOf (const family::IoHost& host) { return host.ioDark() ? FamilyPalette::dark() : FamilyPalette::light(); }

inline void storeScale (const juce::var& value)
{
    juce::PropertiesFile file (family::preferenceOptions ("Velqorn", "Plugins"));
    if (value.isVoid())
        file.removeValue ("scale");
    else
        file.setValue ("scale", value);
    file.saveIfNeeded();
}
} // namespace testing_support
