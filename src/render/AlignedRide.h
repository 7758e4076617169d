#pragma once

#include "plugin/PluginProcessor.h"
#include "render/RideSource.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>

namespace tolvo::render
{
/** One pass of the processor over the whole input, as a host runs it, with
    the latency the processor reports taken off: the input is followed by that
    many samples of silence (the sidechain too, silent after its own end), and
    as many samples at the start of the output are dropped. What is handed on
    has the input's length and lines up with it sample for sample, so a file
    written from it can be laid against its input. */
class AlignedRide
{
public:
    /** The main channels of a stretch of the input, before the processor has them. */
    using Heard = std::function<void (const juce::AudioBuffer<float>& input)>;
    /** The processor's output for a stretch of the input, in line with it (may be changed in place). */
    using Ridden = std::function<void (juce::AudioBuffer<float>& output)>;
    /** After each block the processor ran: where it stands in the processor's
        own time, which runs on past the input's end by the latency. */
    using Rode = std::function<void (juce::int64 position, int n)>;

    /** Reads the latency the prepared processor reports. */
    AlignedRide (TolvoAudioProcessor& processor, RideSource& source, juce::int64 inputLength, int blockSize);

    int getLatency() const noexcept { return latency; }

    /** How many samples the processor runs over: the input and the latency's
        silence after it (nothing for an empty input). */
    juce::int64 getRiddenLength() const noexcept { return riddenLength; }

    /** Runs the whole pass. */
    void run (const Ridden& ridden, const Heard& heard = nullptr, const Rode& rode = nullptr);

private:
    TolvoAudioProcessor& processor;
    RideSource& source;
    juce::int64 length, riddenLength;
    int block, latency;
    juce::MidiBuffer midi;
};
} // namespace tolvo::render
