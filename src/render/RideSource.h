#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace tolvo::render
{
/** The host's side of a pass: reads each block of the voice (and of the
    music, for the sidechain) into one buffer, main channels first. */
class RideSource
{
public:
    RideSource (juce::AudioFormatReader& voice, juce::AudioFormatReader* music, const juce::String& voiceName, const juce::String& musicPath, int blockSize);

    /** Reads n samples at position, silence past either file's end; returns
        the main channels' view. */
    juce::AudioBuffer<float> read (juce::int64 position, int n);

    /** The host's view of the block read last, for processBlock. */
    juce::AudioBuffer<float> hostBuffer (int n);

private:
    juce::AudioFormatReader& voice;
    juce::AudioFormatReader* music;
    juce::String voiceName;
    juce::String musicName;
    int mainChannels, musicChannels;
    juce::AudioBuffer<float> work;
};
} // namespace tolvo::render
