#pragma once

#include "engine/Engine.h"
#include "family/audio/IoHost.h"
#include "family/audio/IoStage.h"
#include "family/audio/SidechainStage.h"
#include "plugin/LatencyChange.h"
#include "plugin/ThemeState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>

class TolvoAudioProcessor : public juce::AudioProcessor,
                            public family::IoHost
{
public:
    TolvoAudioProcessor();
    ~TolvoAudioProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    /** The sample rates the plug-in rides at; outside them it passes audio through. */
    static constexpr double minRiddenRate = 1000.0;
    static constexpr double maxRiddenRate = 4000000.0;

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    juce::AudioProcessorValueTreeState& ioState() override { return parameters; }
    family::IoStage& ioStage() override { return io; }
    const char* ioOutputId() const override { return "outGain"; }
    bool ioDark() const override { return theme.isDark(); }

    //==============================================================================
    void processMain (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    /** The look-ahead in samples at a rate: what the plug-in reports as its latency. */
    int lookAheadSamples (double sampleRate) const noexcept;

    /** What the ride publishes: its history, the gain now, the level learned. */
    const tolvo::RideFeed& rideFeed() const noexcept { return engine.getFeed(); }

    /** Whether music plays into the sidechain now. */
    bool sidechainInUse() const noexcept { return sidechain.sidechainInUse.load (std::memory_order_relaxed); }

    /** Blocks processed so far; a reader that sees it move knows the feed moved. */
    std::uint32_t updates() const noexcept { return updateCount.load(); }

    /** The instance's light or dark theme. */
    ThemeState& themeState() noexcept { return theme; }

    juce::AudioProcessorValueTreeState parameters;

private:
    // Tests look inside; nothing else does.
    friend struct ProcessorProbe;

    family::IoStage io;
    family::SidechainStage sidechain;
    tolvo::Engine engine;
    std::atomic<std::uint32_t> updateCount { 0 };
    const std::atomic<float>* inGainValue = nullptr;
    ThemeState theme;

    const std::atomic<float>* targetValue = nullptr;
    const std::atomic<float>* rangeValue = nullptr;
    const std::atomic<float>* speedValue = nullptr;
    const std::atomic<float>* floorValue = nullptr;
    const std::atomic<float>* overValue = nullptr;
    const std::atomic<float>* levelModeValue = nullptr;

    // Set while the host's own bypass switch is on (see processBlockBypassed). Audio thread only.
    bool bypassedByHost = false;
    bool deltaLastBlock = false; // whether the last ridden block played the delta. Audio thread only.

    // The look-ahead: the message thread tells the host a new latency and then
    // the audio thread, which changes its delays to it behind a short fade.
    const std::atomic<float>* lookAheadValue = nullptr;
    std::atomic<int> latencyToPlay { 0 };
    LatencyChange latencyChange;
    double preparedRate = 0.0;
    void followLookAhead();
    void applyLatency (int samples) noexcept;

    struct LookAheadWatch : juce::Timer
    {
        explicit LookAheadWatch (TolvoAudioProcessor& p) : owner (p) {}
        void timerCallback() override { owner.followLookAhead(); }
        TolvoAudioProcessor& owner;
    };
    LookAheadWatch lookAheadWatch { *this };

    int sidechainChannelCount() const noexcept;
    bool runsAsLv2() const noexcept;
    void announceParameterValues();

    bool rateRidden = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TolvoAudioProcessor)
};
