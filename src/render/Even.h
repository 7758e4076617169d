#pragma once

#include "plugin/PluginProcessor.h"
#include "render/Summary.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

/** --even: a first pass over the whole input learns the level the voice sits
    at; the ride then runs in Manual to that level. */
namespace tolvo::render
{
/** The Amount --even rides with unless --set range= gives one. */
constexpr float evenRange = 12.0f;

/** Reads all of `voice` once and learns its level as the ride would hear it:
    after Input gain, with the processor's Speed and Ignore below. Then sets the
    processor to ride in Manual to that level, kept within Target's range, with
    Amount evenRange unless rangeGiven. With no steady voice above Ignore below
    the processor is left as it was. `progress` gets the samples read so far.
    Throws Failure when the input cannot be read. */
Evened evenToWholeFile (juce::AudioFormatReader& voice,
                        const juce::String& inputName,
                        TolvoAudioProcessor& processor,
                        int blockSize,
                        bool rangeGiven,
                        const std::function<void (juce::int64)>& progress);
} // namespace tolvo::render
