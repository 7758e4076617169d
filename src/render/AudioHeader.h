#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

/** Audio files as they are found: what a WAV, AIFF or FLAC header claims,
    what the file really holds, and readers of exactly that. Streamed and
    unfinished recordings leave sizes of 0 or 0xFFFFFFFF; a recording cut off
    mid-file claims more than it holds. */
namespace tolvo::render
{
/** The sample rates the renderer reads, in Hz. */
constexpr double minInputRate = 8000.0;
constexpr double maxInputRate = 768000.0;

struct HeaderCheck
{
    /** Why the bytes cannot be audio; empty when they can. */
    juce::String problem;

    /** The JUCE name of the format the header is in ("WAV file"), which
        the file's reader gives too. */
    juce::String formatName;

    /** What damage was found inside the audio and how it was dealt with, or empty. */
    juce::String damage;

    /** Frames the header claims; -1 when it gives no length. */
    juce::int64 claimedFrames = -1;

    /** Whole frames the file holds; -1 when only decoding can tell (FLAC). */
    juce::int64 foundFrames = -1;

    /** In whole Hz for WAV and AIFF. */
    double sampleRate = 0.0;

    /** Where and how a WAV or AIFF file keeps its interleaved samples. */
    struct Samples
    {
        juce::int64 start = 0; // the first byte of the first frame
        int channels = 0;
        int bits = 0;
        bool isFloat = false;
        bool littleEndian = true;
        bool offsetBinary = false; // 8-bit WAV: unsigned, silence at 128
    };
    Samples samples;

    /** FLAC: where the stream information's sample count lies; the decoder
        is shown 0 there, so that it counts by decoding. -1 otherwise. */
    juce::int64 flacTotalAt = -1;
};

/** A registered format by its JUCE name ("WAV file"), or null. */
juce::AudioFormat* formatNamed (juce::AudioFormatManager& formats, const juce::String& name);

/** Reads the header from the start of the stream (the position afterwards is
    undefined). Recognises WAV (RIFF and RF64), AIFF/AIFF-C and FLAC; anything
    else comes back with a problem. */
HeaderCheck checkHeader (juce::InputStream& in);

/** A reader for what the stream holds, or the reason there is none. */
struct OpenedAudio
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::String problem; // "its sample rate of 1 Hz is outside 8000 to 768000 Hz"
    juce::String note; // set when the header's length was not the file's
};

/** Checks the header and opens a reader of what the file holds: WAV and
    AIFF samples from where the check found them, FLAC frame by frame. Its
    lengthInSamples is what the file holds. Nothing is thrown for bad bytes. */
OpenedAudio openAudioStream (std::unique_ptr<juce::InputStream> in);
} // namespace tolvo::render
