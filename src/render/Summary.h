#pragma once

#include "engine/LoudToQuiet.h"
#include "engine/ParameterTable.h"
#include "engine/RideFeed.h"
#include "render/Loudness.h"

#include <juce_core/juce_core.h>

#include <vector>

/** What a render did to one file, and to a batch, and how it is told. */
namespace tolvo::render
{
/** One 20 ms history point of the ride, in dB. */
using Point = RideFeed::Point;

/** What --even did with one file. */
struct Evened
{
    bool requested = false;
    bool found = false; // some of the file was steady voice above Ignore below
    float wholeFileLevel = RideFeed::noLevel; // dB: the level learned from the whole file
    float target = RideFeed::noLevel; // dB: the Target the ride was evened to, within its range and on its steps
    float range = 0.0f; // dB: the amount the ride had
    bool clamped = false; // the level lay outside Target's range
    float targetMin = parameterInfo ("target").start, targetMax = parameterInfo ("target").end; // that range

    bool evened() const { return requested && found; }
};

/** What --loudness did to one file. */
struct Normalisation
{
    bool asked = false; // --loudness was given
    bool normalised = false;
    double targetLufs = 0.0, ceilingDbtp = 0.0;
    double gainDb = 0.0; // the static gain after the ride
    float limiterDb = 0.0f; // the limiter's deepest reduction
    double limiterSeconds = 0.0; // how long it reduced the gain at all
    juce::String notNormalised; // why not, when it was asked and could not be done
    bool targetMet = false; // the written file measures within 0.1 LU of the target
};

struct Summary
{
    juce::String input, output; // full paths; "-" for standard input or output
    bool toStandardOutput = false; // the audio went to standard output, so the summary goes to standard error
    juce::int64 samples = 0;
    double sampleRate = 0.0;
    int channels = 0;
    double wallSeconds = 0.0;
    double pointSeconds = 0.02; // what one point spans
    float learnedLevel = RideFeed::noLevel;
    bool sidechain = false; // a music file fed the sidechain
    juce::int64 musicSamples = 0; // ... and steered the ride for this long
    Evened even;
    float mostUp = 0.0f, mostDown = 0.0f; // dB
    float peakIn = 0.0f, peakOut = 0.0f; // linear sample peaks; out: of the file as written
    float peakRidden = 0.0f; // what came out of the ride, before a file without float cut it at 0 dBFS
    juce::int64 clips = 0; // output samples with |x| > 1 before writing
    int bits = 0; // of the written file
    bool floatOutput = false; // a 32-bit float WAV keeps samples over 0 dBFS; any other file cuts them at 0 dBFS
    LoudToQuiet spreads;
    Loudness loudnessIn, loudnessOut; // out: the file as written
    Normalisation normalisation;
    std::vector<Point> points;

    /** Samples cut at 0 dBFS in the written file. */
    juce::int64 clippedInFile() const { return floatOutput ? 0 : clips; }

    double seconds() const { return sampleRate > 0.0 ? (double) samples / sampleRate : 0.0; }
};

juce::String formatSummary (const Summary& summary);

/** "+12.3 dB to -16.0 LUFS, ceiling -1.0 dBTP" (and where the ceiling kept it
    from the target), or why it was not normalised. */
juce::String normalisationText (const Summary& summary);

/** What stands between the file as written and what was asked for, one
    warning per line, for standard error: samples cut at 0 dBFS, a delivery
    target not met. Empty when there is nothing to say. */
juce::StringArray formatWarnings (const Summary& summary);

/** "up to 2.1 dB, active 0.42 s", or "idle". */
juce::String limiterText (const Normalisation& normalisation);

/** One line for a file of a batch: name, duration, loudness and spread in and out. */
juce::String formatBatchLine (const Summary& summary);

/** What a batch adds up to. */
struct BatchTotal
{
    int files = 0, failed = 0;
    double audioSeconds = 0.0, wallSeconds = 0.0;
    bool loudness = false; // --loudness was asked
    int normalised = 0;
    int missedTarget = 0; // files that do not measure at the target
    float limiterDb = 0.0f; // the deepest reduction in any file
    double limiterSeconds = 0.0; // summed over the files

    void add (const Summary& rendered);
};

/** The batch's last line: files, failures, audio and time, and with --loudness
    how many were normalised and what the limiter did. */
juce::String formatBatchTotal (const BatchTotal& total);

/** The point rows as CSV: time_s, in_db, out_db, gain_db, target_db. */
juce::String formatLog (const std::vector<Point>& points, double pointSeconds);
} // namespace tolvo::render
