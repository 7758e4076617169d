#pragma once

#include "family/audio/TruePeak.h"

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

/** Feeds blocks of one signal to libebur128 for the integrated loudness and
    the loudness range, and to the family's 4x true-peak detector for the true
    peak (it agrees with libebur128's within 0.2 dB at a fraction of the cost).
    Memory stays bounded however long the signal: the gating runs on histograms. */
class LoudnessMeter
{
public:
    /** Without `withRange` only the integrated loudness and the true peak are
        measured, which is what a pass that only looks for a gain needs. */
    LoudnessMeter (int channels, double sampleRate, bool withRange = true);
    ~LoudnessMeter();

    void add (const juce::AudioBuffer<float>& block, int numSamples);
    Loudness result() const;

private:
    struct State; // libebur128's state, which cannot be declared ahead
    std::unique_ptr<State> state;
    int channels;
    std::vector<float> interleaved;
    std::vector<family::TruePeak> truePeaks;
    float peak = 0.0f;

    JUCE_DECLARE_NON_COPYABLE (LoudnessMeter)
};

/** Measures a whole buffer in one go. */
Loudness measureLoudness (const juce::AudioBuffer<float>& signal, double sampleRate);
} // namespace tolvo::render
