/*
 * Measures the voice block by block in one pass, then turns the level found into parameter changes
 * on the processor. The settings the meter needs are read before the loop and the ride's
 * parameters are set after it, so a read that throws changes nothing. The result carries both the
 * level measured and the values really in force.
 */
#include "render/Even.h"

#include "engine/WholeFileLevel.h"
#include "render/AudioFiles.h"
#include "render/Settings.h"

#include <algorithm>

namespace tolvo::render
{
namespace
{
    // Takes the value in the parameter's own units, since the host call expects 0 to 1. An unknown
    // id is silently ignored.
    void setPlain (TolvoAudioProcessor& processor, const char* id, float value)
    {
        if (auto* p = processor.parameters.getParameter (id))
            p->setValueNotifyingHost (p->convertTo0to1 (value));
    }
} // namespace

Evened evenToWholeFile (juce::AudioFormatReader& voice,
                        const juce::String& inputName,
                        TolvoAudioProcessor& processor,
                        int blockSize,
                        bool rangeGiven,
                        const std::function<void (juce::int64)>& progress)
{
    tolvo::WholeFileLevel meter;
    meter.prepare (voice.sampleRate, (int) parameterValue (processor, "speed"), parameterValue (processor, "floor"));
    const float inputGain = juce::Decibels::decibelsToGain (parameterValue (processor, "inGain"));

    juce::AudioBuffer<float> block ((int) voice.numChannels, blockSize);
    const auto length = voice.lengthInSamples;
    for (juce::int64 position = 0; position < length; position += blockSize)
    {
        // The minimum is taken in 64 bits before the cast, so a long file cannot overflow int.
        // 1000 samples in blocks of 512 give 512, then 488.
        const int n = (int) std::min ((juce::int64) blockSize, length - position);
        readInput (voice, inputName, block, n, position);
        block.applyGain (0, n, inputGain);
        meter.add (block.getArrayOfReadPointers(), block.getNumChannels(), n);
        progress (position + n);
    }

    Evened even;
    even.requested = true;
    if (auto* target = dynamic_cast<juce::RangedAudioParameter*> (processor.parameters.getParameter ("target")))
    {
        even.targetMin = target->getNormalisableRange().start;
        even.targetMax = target->getNormalisableRange().end;
    }

    if (! meter.hasLevel())
        return even;

    even.found = true;
    even.wholeFileLevel = meter.level();
    const float within = std::clamp (even.wholeFileLevel, even.targetMin, even.targetMax);
    // Exact comparison works because clamp returns an in-range level unchanged. With a range of
    // -30 to -10, -34 becomes -30 and counts as clamped.
    even.clamped = within != even.wholeFileLevel;

    setPlain (processor, "levelMode", 1.0f); // Manual
    setPlain (processor, "target", within);
    if (! rangeGiven)
        setPlain (processor, "range", evenRange);

    // What the ride will use: the Target on its steps, as the plug-in keeps it.
    even.target = parameterValue (processor, "target");
    even.range = parameterValue (processor, "range");
    return even;
}
} // namespace tolvo::render
