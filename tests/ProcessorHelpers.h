#pragma once

#include "plugin/PluginProcessor.h"

#include <cmath>
#include <random>

/** The processor's audio objects, which only tests look at directly. */
struct ProcessorProbe
{
    static tolvo::Engine& engine (TolvoAudioProcessor& p) { return p.engine; }
    static family::SidechainStage& sidechain (TolvoAudioProcessor& p) { return p.sidechain; }
    static family::IoStage& io (TolvoAudioProcessor& p) { return p.io; }
};

/** The feed as the audio thread writes it: a test that stands in for the ride. */
inline tolvo::RideFeed& writableFeed (TolvoAudioProcessor& p)
{
    return const_cast<tolvo::RideFeed&> (p.rideFeed());
}

inline void publishLearnedLevel (TolvoAudioProcessor& p, float db)
{
    auto& feed = writableFeed (p);
    feed.publish (feed.gainNow(), db, feed.musicSteers());
}

inline void publishMusicSteers (TolvoAudioProcessor& p, bool steers)
{
    auto& feed = writableFeed (p);
    feed.publish (feed.gainNow(), feed.learnedLevel(), steers);
}

namespace testing_support
{
inline void setParam (TolvoAudioProcessor& p, const char* id, float plainValue)
{
    // The id must name an existing parameter: getParameter returns null for an unknown one.
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
}

/** Main bus of `main` channels; sidechain of `sidechain` channels (0 = disabled). */
inline bool setLayout (juce::AudioProcessor& p, int main, int sidechain)
{
    // 1 gives mono and 2 stereo. The main input has to be added before the sidechain, and the
    // result is false when the processor refuses the layout.
    const auto set = [] (int n) { return n == 0 ? juce::AudioChannelSet::disabled() : juce::AudioChannelSet::canonicalChannelSet (n); };
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (set (main));
    l.inputBuses.add (set (sidechain));
    l.outputBuses.add (set (main));
    return p.setBusesLayout (l);
}

/** Uniform noise in ±amplitude on every channel. */
inline juce::AudioBuffer<float> noise (int channels, int samples, std::mt19937& rng, float amplitude = 0.5f)
{
    // The channels are filled in turn from one generator, so each gets different samples.
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    juce::AudioBuffer<float> b (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample (c, i, dist (rng));
    return b;
}

/** Where the loudest sample of channel 0 lies. */
inline int loudestAt (const juce::AudioBuffer<float>& b)
{
    // The first of equally loud samples wins; a silent or empty buffer gives 0.
    int at = 0;
    for (int i = 1; i < b.getNumSamples(); ++i)
        if (std::abs (b.getSample (0, i)) > std::abs (b.getSample (0, at)))
            at = i;
    return at;
}

inline void fillSine (juce::AudioBuffer<float>& b, int channel, float amplitude, float freq, double rate, long& phase)
{
    for (int i = 0; i < b.getNumSamples(); ++i)
        b.setSample (channel, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * freq * (double) (phase + i) / rate));
}
} // namespace testing_support
