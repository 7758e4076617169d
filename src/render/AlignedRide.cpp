/*
 * Walks the input and its latency tail in blocks, processing each in place and handing on just the
 * output that belongs to the input. Within a block, heard must come before processBlock, which
 * overwrites the samples mainView points at.
 */
#include "render/AlignedRide.h"

#include <algorithm>

namespace tolvo::render
{
AlignedRide::AlignedRide (TolvoAudioProcessor& p, RideSource& s, juce::int64 inputLength, int blockSize)
    : processor (p), source (s), length (inputLength), block (blockSize), latency (std::max (0, p.getLatencySamples()))
{
    riddenLength = length > 0 ? length + latency : 0;
}

void AlignedRide::run (const Ridden& ridden, const Heard& heard, const Rode& rode)
{
    for (juce::int64 position = 0; position < riddenLength; position += block)
    {
        const int n = (int) std::min ((juce::int64) block, riddenLength - position);
        auto mainView = source.read (position, n); // silence past the input's end

        if (heard != nullptr && position < length)
        {
            // A view without a copy, cut at the input's end so the padding isn't heard.
            const juce::AudioBuffer<float> input (mainView.getArrayOfWritePointers(), mainView.getNumChannels(),
                                                  (int) std::min ((juce::int64) n, length - position));
            heard (input);
        }

        auto buffer = source.hostBuffer (n);
        processor.processBlock (buffer, midi);

        // Output sample `position + i` is input sample `position + i - latency`.
        const auto from = std::max (position - latency, (juce::int64) 0);
        // With length 1000, latency 100 and blocks of 512, the three blocks hand on 412, 512 and
        // 76 samples, 1000 in all; the first skips its leading 100. A block wholly inside the
        // latency leaves to at or below from and hands on nothing.
        const auto to = std::min (position + n - latency, length);
        if (from < to)
        {
            juce::AudioBuffer<float> output (mainView.getArrayOfWritePointers(), mainView.getNumChannels(),
                                             (int) (from - (position - latency)), (int) (to - from));
            ridden (output);
        }

        if (rode != nullptr)
            rode (position, n);
    }
}
} // namespace tolvo::render
