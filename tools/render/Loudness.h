#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <memory>
#include <vector>

namespace tolvo::render
{
/** Broadcast loudness of a whole signal (EBU R128 / ITU-R BS.1770), measured
    by libebur128. Levels below anything measurable read as -inf. */
struct Loudness
{
    double integrated = -HUGE_VAL; // LUFS
    double range = 0.0; // LRA, LU
    double truePeak = -HUGE_VAL; // dBTP, the largest of the channels

    bool hasIntegrated() const noexcept { return std::isfinite (integrated); }
    bool hasTruePeak() const noexcept { return std::isfinite (truePeak); }
};

/** Feeds blocks of one signal to libebur128 and reads the figures at the end.
    Memory stays bounded however long the signal: the gating runs on histograms. */
class LoudnessMeter
{
public:
    LoudnessMeter (int channels, double sampleRate);
    ~LoudnessMeter();

    void add (const juce::AudioBuffer<float>& block, int numSamples);
    Loudness result() const;

private:
    struct State; // libebur128's state, which cannot be declared ahead
    std::unique_ptr<State> state;
    int channels;
    std::vector<float> interleaved;

    JUCE_DECLARE_NON_COPYABLE (LoudnessMeter)
};

/** Measures a whole buffer in one go. */
Loudness measureLoudness (const juce::AudioBuffer<float>& signal, double sampleRate);
} // namespace tolvo::render
