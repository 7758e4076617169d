#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

/** Audio files as they are found: what a WAV, AIFF or FLAC header claims,
    what the file really holds, and a stream that shows the format readers a
    header that tells the truth. Streamed and unfinished recordings leave sizes
    of 0 or 0xFFFFFFFF; a recording cut off mid-file claims more than it holds. */
namespace tolvo::render
{
/** The sample rates the renderer reads, in Hz. */
constexpr double minInputRate = 8000.0;
constexpr double maxInputRate = 768000.0;

struct HeaderCheck
{
    /** Why the bytes cannot be audio; empty when they can. */
    juce::String problem;

    /** The JUCE name of the format the header is in ("WAV file"). Only
        that format's reader may open the file: the FLAC reader finds a FLAC
        stream hidden anywhere in a file another reader gave up on. */
    juce::String formatName;

    /** What damage was found inside the audio and how it was dealt with, or empty. */
    juce::String damage;

    /** Frames the header claims; -1 when it gives no length. */
    juce::int64 claimedFrames = -1;

    /** Whole frames the file holds; -1 when only decoding can tell (FLAC). */
    juce::int64 foundFrames = -1;

    double sampleRate = 0.0;

    /** Bytes to show the readers in place of the header's own, where it lies. */
    struct Patch
    {
        juce::int64 offset;
        std::vector<juce::uint8> bytes;
    };
    std::vector<Patch> patches;
};

/** A registered format by its JUCE name ("WAV file"), or null. */
juce::AudioFormat* formatNamed (juce::AudioFormatManager& formats, const juce::String& name);

/** Reads the header from the start of the stream (the position afterwards is
    undefined). Recognises WAV (RIFF and RF64), AIFF/AIFF-C and FLAC; anything
    else comes back with a problem. */
HeaderCheck checkHeader (juce::InputStream& in);

/** The stream with the check's patches laid over it. */
std::unique_ptr<juce::InputStream> mendHeader (std::unique_ptr<juce::InputStream> in, const HeaderCheck& check);

/** A reader for what the stream holds, or the reason there is none. */
struct OpenedAudio
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::String problem; // "its sample rate of 1 Hz is outside 8000 to 768000 Hz"
    juce::String note; // set when the header's length was not the file's
};

/** Checks the header, mends it where it lies and opens a reader whose
    lengthInSamples is what the file holds. Nothing is thrown for bad bytes. */
OpenedAudio openAudioStream (juce::AudioFormatManager& formats, std::unique_ptr<juce::InputStream> in);
} // namespace tolvo::render
