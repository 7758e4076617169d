#pragma once

#include "PluginProcessor.h"

#include <cmath>

namespace testing_support
{
inline void setParam (TolvoAudioProcessor& p, const char* id, float plainValue)
{
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
}

/** Main bus of `main` channels; sidechain of `sidechain` channels (0 = disabled). */
inline bool setLayout (juce::AudioProcessor& p, int main, int sidechain)
{
    const auto set = [] (int n) { return n == 0 ? juce::AudioChannelSet::disabled() : juce::AudioChannelSet::canonicalChannelSet (n); };
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (set (main));
    l.inputBuses.add (set (sidechain));
    l.outputBuses.add (set (main));
    return p.setBusesLayout (l);
}

inline void fillSine (juce::AudioBuffer<float>& b, int channel, float amplitude, float freq, double rate, long& phase)
{
    for (int i = 0; i < b.getNumSamples(); ++i)
        b.setSample (channel, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * freq * (double) (phase + i) / rate));
}
} // namespace testing_support
