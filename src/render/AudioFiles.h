#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <iosfwd>
#include <memory>

/** Finding, opening and checking the files the renderer reads and writes. */
namespace tolvo::render
{
/** A path from the command line, relative to the working folder. */
juce::File resolve (const juce::String& path);

/** Whether two paths name one file (also through links and "..", and for
    files that do not exist yet). */
bool sameFile (const juce::File& a, const juce::File& b);

/** A mono or stereo WAV, AIFF or FLAC file, recognised by its content, whose
    length is what the file holds whatever its header claims (a difference is
    reported in one line on err). Fails with a message that names the file and
    `what` it is ("the input"). */
std::unique_ptr<juce::AudioFormatReader> openAudio (juce::AudioFormatManager& formats, const juce::File& file, const char* what, std::ostream& err);

/** Reads numSamples from `position` of the input into the first channels of
    `into`. Fails with a message that names the input file. */
void readInput (juce::AudioFormatReader& reader, const juce::File& file, juce::AudioBuffer<float>& into, int numSamples, juce::int64 position);

/** The input's depth where the format has it, else the deepest it has below
    that (a float WAV going to FLAC becomes 24-bit), else its shallowest. */
int chooseBitDepth (juce::AudioFormat& format, int wanted);

/** Why `frames` frames cannot be written in the format of that JUCE name
    ("WAV file"), or empty. WAV turns into RF64 beyond 4 GB by itself, except
    in the last bytes below 4 GB where its RIFF size would wrap; AIFF keeps
    its sizes in signed 32-bit fields (2 GB); FLAC counts frames in 36 bits. */
juce::String outputSizeProblem (const juce::String& formatName, juce::int64 frames, int channels, int bits);

/** A state saved by the plug-in (a preset), checked before use. */
juce::MemoryBlock loadState (const juce::File& file);
} // namespace tolvo::render
