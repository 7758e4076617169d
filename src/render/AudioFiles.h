#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "render/Failure.h"
#include "render/TempFile.h"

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
std::unique_ptr<juce::AudioFormatReader> openAudio (const juce::File& file, const char* what, std::ostream& err, const juce::String& shownName = {});

/** "-" (standard input), a FIFO, a device: what can be read only once, in order. */
bool isStreamInput (const juce::String& given);

/** The name an input is shown by: its full path, or "standard input". */
juce::String inputName (const juce::String& given);

/** Copies a stream input once into a temporary file in `folder`, which is
    removed when the returned object goes (and on an interrupt), so that it
    can be read as often and wherever the render needs. Fails with one line. */
std::unique_ptr<TempBeside> spoolInput (const juce::String& given, const juce::File& folder, const char* what);

/** Reads numSamples from `position` of the input into the first channels of
    `into`. Fails with a message that names the input (`what` it is, and its
    full path or "standard input"), also when its file shrank meanwhile. */
void readInput (juce::AudioFormatReader& reader, const juce::String& inputName, juce::AudioBuffer<float>& into, int numSamples, juce::int64 position, const char* what = "the input");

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
