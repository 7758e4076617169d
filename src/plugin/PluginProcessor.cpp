#include "plugin/PluginProcessor.h"

#include "family/audio/FiniteFloatParameter.h"
#include "family/audio/RawValue.h"
#include "family/Preferences.h"
#include "plugin/ParameterChoices.h"
#include "plugin/StateChunk.h"

#include <algorithm>
#include <cmath>

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

std::unique_ptr<juce::RangedAudioParameter> makeParameter (const tolvo::ParameterInfo& p)
{
    const juce::ParameterID id { p.id, 1 };
    switch (p.kind)
    {
        case tolvo::ParameterKind::number:
            return std::make_unique<family::FiniteFloatParameter> (id, p.name, juce::NormalisableRange<float> (p.start, p.end, p.step, p.skew), p.defaultValue, juce::AudioParameterFloatAttributes().withLabel (p.unit));
        case tolvo::ParameterKind::choice:
            return std::make_unique<juce::AudioParameterChoice> (id, p.name, tolvo::choiceNames (p), (int) p.defaultValue);
        case tolvo::ParameterKind::toggle:
            break;
    }
    return std::make_unique<juce::AudioParameterBool> (id, p.name, p.defaultValue > 0.5f);
}

// The integer nearest to a choice's raw value.
int choiceIndex (const std::atomic<float>* value, float fallback) noexcept
{
    return juce::roundToInt (family::rawValueOr (value, fallback));
}

// The "levelMode" choice that learns the level from the voice.
constexpr int autoLevelChoice = 0;
} // namespace

//==============================================================================
TolvoAudioProcessor::TolvoAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, tolvo::stateType, createLayout()),
      theme (parameters)
{
    io.setParameters (parameters.getRawParameterValue ("inGain"),
                      parameters.getRawParameterValue ("outGain"),
                      parameters.getRawParameterValue ("bypass"));
    sidechain.setParameters (parameters.getRawParameterValue ("scFilter"),
                             parameters.getRawParameterValue ("scListen"),
                             parameters.getRawParameterValue ("delta"));

    inGainValue = parameters.getRawParameterValue ("inGain");
    targetValue = parameters.getRawParameterValue ("target");
    rangeValue = parameters.getRawParameterValue ("range");
    speedValue = parameters.getRawParameterValue ("speed");
    floorValue = parameters.getRawParameterValue ("floor");
    overValue = parameters.getRawParameterValue ("over");
    levelModeValue = parameters.getRawParameterValue ("levelMode");
    lookAheadValue = parameters.getRawParameterValue ("lookAhead");

}

TolvoAudioProcessor::~TolvoAudioProcessor()
{
    lookAheadWatch.stopTimer();
}

juce::AudioProcessorValueTreeState::ParameterLayout TolvoAudioProcessor::createLayout()
{
    Layout layout;
    for (const auto& p : tolvo::parameterTable)
        layout.add (makeParameter (p));
    return layout;
}

//==============================================================================
const juce::String TolvoAudioProcessor::getName() const { return "TW Tolvo"; }
double TolvoAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool TolvoAudioProcessor::acceptsMidi() const { return false; }
bool TolvoAudioProcessor::producesMidi() const { return false; }
bool TolvoAudioProcessor::hasEditor() const { return true; }
int TolvoAudioProcessor::getNumPrograms() { return 1; }
int TolvoAudioProcessor::getCurrentProgram() { return 0; }
void TolvoAudioProcessor::setCurrentProgram (int) {}
// Hosts list the one program beside the factory presets (LV2 preset menus,
// VST3 program lists): an empty name shows as a blank line.
const juce::String TolvoAudioProcessor::getProgramName (int) { return "Default"; }
void TolvoAudioProcessor::changeProgramName (int, const juce::String&) {}
void TolvoAudioProcessor::releaseResources()
{
    lookAheadWatch.stopTimer();
}

juce::AudioProcessorParameter* TolvoAudioProcessor::getBypassParameter() const
{
    // JUCE's LV2 wrapper writes the host's lv2:enabled port into the bypass
    // parameter on every block, undoing the user's Bypass. Named no bypass
    // parameter, it calls processBlockBypassed instead while the host's switch is
    // off, and Bypass stays the user's.
    if (runsAsLv2())
        return nullptr;

    return parameters.getParameter ("bypass");
}

//==============================================================================
// What differs when the host is an LV2 host: the two functions below, and the
// bypass parameter above.
bool TolvoAudioProcessor::runsAsLv2() const noexcept
{
    return wrapperType == wrapperType_LV2;
}

// JUCE's LV2 wrapper drops a host's patch:Get, but sends a patch:Set in its next
// block for every parameter whose listeners heard of a change. Telling them of
// every value once the instance starts and after each restore gives the host's
// controls the real values.
void TolvoAudioProcessor::announceParameterValues()
{
    if (! runsAsLv2())
        return;

    for (auto* parameter : getParameters())
        parameter->sendValueChangedMessageToListeners (parameter->getValue());
}

bool TolvoAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();

    const auto mainIn = layouts.getMainInputChannelSet();
    if (mainIn != mono && mainIn != stereo)
        return false;

    if (layouts.getMainOutputChannelSet() != mainIn)
        return false;

    if (layouts.inputBuses.size() > 1)
    {
        const auto& sc = layouts.inputBuses.getReference (1);
        if (sc.size() == 0)
            return true;

        return sc == mono || sc == stereo;
    }

    return true;
}

//==============================================================================
void TolvoAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // A rate no host should give (none at all, or far outside audio) would make
    // every time constant meaningless: such audio passes through untouched, and
    // the stages are prepared at an ordinary rate so nothing depends on it.
    rateRidden = sampleRate >= minRiddenRate && sampleRate <= maxRiddenRate;
    const double rate = rateRidden ? sampleRate : 48000.0;

    io.truePeakOn.store (family::truePeakPreferred());
    engine.prepare (rate);
    sidechain.prepare (rate, maximumExpectedSamplesPerBlock, tolvo::Engine::maxLookAheadSamples);

    // The latency told to the host and the delay the audio has are set together.
    preparedRate = rateRidden ? sampleRate : 0.0;
    const int latency = lookAheadSamples (preparedRate);
    io.prepare (rate, latency);
    applyLatency (latency);
    latencyChange.prepare (rate, latency);
    latencyToPlay.store (latency);
    setLatencySamples (latency);

    // Look-ahead changed while playing is followed from the message thread.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        lookAheadWatch.startTimer (50);

    announceParameterValues();
}

int TolvoAudioProcessor::lookAheadSamples (double sampleRate) const noexcept
{
    if (! (sampleRate >= minRiddenRate && sampleRate <= maxRiddenRate))
        return 0;

    const double ms = family::rawValueOr (lookAheadValue, tolvo::defaultOf ("lookAhead"));
    const int most = std::min (tolvo::Engine::lookAheadCapacity (sampleRate), family::IoStage::maxDelay);
    return std::clamp ((int) std::lround (std::clamp (ms, 0.0, (double) tolvo::Engine::maxLookAheadMs) * 0.001 * sampleRate), 0, most);
}

// The stages that delay what the plug-in outputs, all by the same amount.
void TolvoAudioProcessor::applyLatency (int samples) noexcept
{
    engine.setLookAhead (samples);
    io.setLatency (samples);
    sidechain.setDelay (samples);
}

// Message thread: the host hears of the new latency first, and the audio
// follows at its next block, so the two differ for at most a block and a fade.
void TolvoAudioProcessor::followLookAhead()
{
    const int wanted = lookAheadSamples (preparedRate);
    if (wanted == latencyToPlay.load())
        return;

    setLatencySamples (wanted);
    latencyToPlay.store (wanted);
}

int TolvoAudioProcessor::sidechainChannelCount() const noexcept
{
    if (getBusCount (true) < 2)
        return 0;

    const auto* bus = getBus (true, 1);
    return bus != nullptr && bus->isEnabled() ? bus->getNumberOfChannels() : 0;
}

void TolvoAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (! rateRidden)
        return;

    const int numMain = std::min (getMainBusNumInputChannels(), buffer.getNumChannels());
    const int n = buffer.getNumSamples();

    if (n <= 0 || numMain <= 0)
    {
        processMain (buffer, midi);
        return;
    }

    if (latencyChange.beginBlock (latencyToPlay.load (std::memory_order_relaxed)))
        applyLatency (latencyChange.latency());

    juce::AudioBuffer<float> mainView (buffer.getArrayOfWritePointers(), numMain, n);

    if (io.processBeforeRide (mainView, bypassedByHost))
    {
        // Fully bypassed, the ride's look-ahead still hears the audio, so it has
        // what it needs when the bypass is switched off.
        engine.keepAhead (mainView.getArrayOfReadPointers(), std::min (numMain, 2), n);
    }
    else
    {
        processMain (buffer, midi);
        io.processAfterRide (mainView);
    }

    latencyChange.apply (mainView);
}

// A host whose bypass switch is not the bypass parameter (an LV2 host's enable
// port) calls this while the switch is on: the same soft bypass, on top of the
// parameter, which keeps its own value.
void TolvoAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    bypassedByHost = true;
    processBlock (buffer, midi);
    bypassedByHost = false;
}

void TolvoAudioProcessor::processMain (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    const int numMain = getMainBusNumInputChannels();
    const int c = std::min (numMain, buffer.getNumChannels());
    if (c <= 0)
        return;

    const int k = std::min (c, 2);
    const int n = buffer.getNumSamples();

    // A value that is no number (a host can send one) counts as the default.
    const tolvo::RideSettings defaults;
    tolvo::RideSettings settings;
    settings.target = family::rawValueOr (targetValue, defaults.target);
    settings.range = family::rawValueOr (rangeValue, defaults.range);
    settings.speed = choiceIndex (speedValue, (float) defaults.speed);
    settings.floor = family::rawValueOr (floorValue, defaults.floor);
    settings.over = family::rawValueOr (overValue, defaults.over);
    settings.autoLevel = choiceIndex (levelModeValue, tolvo::defaultOf ("levelMode")) == autoLevelChoice;
    engine.setParams (settings);

    // The delta copy is kept only in blocks that play the delta.
    const bool delta = sidechain.deltaOn();
    if (delta && ! deltaLastBlock)
        sidechain.restartCapture();
    deltaLastBlock = delta;
    if (delta)
        sidechain.capture (buffer, k);

    const float inputGain = juce::Decibels::decibelsToGain (family::rawValueOr (inGainValue, tolvo::defaultOf ("inGain")));
    const float* const* music = sidechain.process (buffer, numMain, sidechainChannelCount(), inputGain);

    if (n >= 1)
        engine.process (buffer.getArrayOfWritePointers(), k, n, music);

    if (delta)
        sidechain.applyDelta (buffer, k);

    // Listen wins over delta: it runs last and overwrites.
    if (music != nullptr && sidechain.listenOn() && sidechain.sidechainInUse.load (std::memory_order_relaxed))
        sidechain.applyListen (buffer, k);

    updateCount.fetch_add (1);
}

//==============================================================================
void TolvoAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The theme button may write the tree on the message thread meanwhile.
    const auto state = [this]
    {
        const juce::ScopedLock treeRead (theme.treeLock());
        return parameters.copyState();
    }();
    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void TolvoAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = tolvo::stateFromChunk (data, sizeInBytes);
    if (xml == nullptr)
        return;

    bool hasLevelMode = false, hasLookAhead = false;
    for (auto* child : xml->getChildIterator())
    {
        hasLevelMode = hasLevelMode || child->getStringAttribute ("id") == "levelMode";
        hasLookAhead = hasLookAhead || child->getStringAttribute ("id") == "lookAhead";

        // "nan" would pass the range clamp and reach the audio thread: a value
        // that is no number reads as a missing one, the default. Infinities
        // ("inf", "1e999") are clamped to the range's end by the framework.
        if (child->hasAttribute ("value") && std::isnan (child->getDoubleAttribute ("value")))
            child->removeAttribute ("value");
    }

    // The root may be spelled in any case; what this instance saves later always
    // says "STATE".
    juce::ValueTree newState (parameters.state.getType());
    newState.copyPropertiesAndChildrenFrom (juce::ValueTree::fromXml (*xml), nullptr);

    // A parameter the stored state lacks keeps its current value (the framework
    // would reset it to its default).
    for (auto* parameter : getParameters())
    {
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
        {
            if (! newState.getChildWithProperty ("id", withId->paramID).isValid())
            {
                // States saved before the look-ahead existed played without one.
                const bool noLookAhead = withId->paramID == "lookAhead" && ! hasLookAhead;
                juce::ValueTree child ("PARAM");
                child.setProperty ("id", withId->paramID, nullptr);
                child.setProperty ("value", noLookAhead ? 0.0f : parameters.getRawParameterValue (withId->paramID)->load(), nullptr);
                newState.appendChild (child, nullptr);
            }
        }
    }

    {
        const juce::ScopedLock treeWrite (theme.treeLock());
        parameters.replaceState (newState);
    }

    // States saved before the level could be learned always steered to "target".
    if (! hasLevelMode)
        if (auto* levelMode = parameters.getParameter ("levelMode"))
            levelMode->setValueNotifyingHost (1.0f);

    // A restored look-ahead is the latency from the next block on.
    if (preparedRate > 0.0)
        followLookAhead();

    announceParameterValues();
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TolvoAudioProcessor();
}
