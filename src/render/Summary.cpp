/*
 * Turns the results of a render into text for people and for a CSV log; nothing is measured or
 * written to disk here. One Summary feeds the full report, the single batch line and the warnings,
 * which share small helpers so that the same figure reads alike in each. For a batch,
 * BatchTotal::add gathers the summaries one by one, and formatBatchTotal must come after the last
 * of them.
 */
#include "render/Summary.h"
#include "render/Text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tolvo::render
{
namespace
{
    // Where there is no integrated loudness or no true peak, -inf is printed in its place.
    juce::String lufsText (const Loudness& l)
    {
        return (l.hasIntegrated() ? fixed (l.integrated, 1) : juce::String ("-inf")) + " LUFS, LRA " + fixed (l.range, 1)
               + " LU, true peak " + (l.hasTruePeak() ? signedDb (l.truePeak) : juce::String ("-inf")) + " dBTP";
    }

    juce::String rangeText (const Evened& e)
    {
        return "Target's range (" + plainNumber (e.targetMin) + " to " + plainNumber (e.targetMax) + " dB)";
    }
} // namespace

juce::String normalisationText (const Summary& s)
{
    const auto& n = s.normalisation;
    // Without normalisation the text is the reason for it, and the gain and target figures below
    // are not reached.
    if (! n.normalised)
        return "no, " + n.notNormalised + ": written as ridden";

    auto text = signedDb (n.gainDb) + " dB to " + fixed (n.targetLufs, 1) + " LUFS, ceiling " + fixed (n.ceilingDbtp, 1) + " dBTP";
    // Up to 0.1 LU off counts as on target: with -16 asked, a result of -16.8 gets the remark and
    // -16.05 does not.
    if (s.loudnessOut.hasIntegrated() && std::abs (s.loudnessOut.integrated - n.targetLufs) > 0.1)
        text << " (the ceiling holds it at " << fixed (s.loudnessOut.integrated, 1) << " LUFS)";
    return text;
}

juce::String limiterText (const Normalisation& n)
{
    // Zero active seconds means the limiter did nothing, so no depth is shown.
    return n.limiterSeconds > 0.0 ? "up to " + fixed (n.limiterDb, 1) + " dB, active " + fixed (n.limiterSeconds, 2) + " s"
                                  : juce::String ("idle");
}

juce::String formatSummary (const Summary& s)
{
    const double seconds = s.seconds();
    juce::String text;
    // Pads labels to 15 characters so that the values line up; an empty label sets its value under
    // the one before. A label of 15 characters or more would run into its value.
    const auto line = [&text] (const char* label, const juce::String& value)
    {
        text << juce::String (label).paddedRight (' ', 15) << value << "\n";
    };

    line ("duration", fixed (seconds, 2) + " s (" + (s.channels == 1 ? "mono" : "stereo") + ", " + plainNumber ((float) s.sampleRate) + " Hz)");
    // 180 s of audio rendered in 4.5 s gives 40.0x. Without a measured time a dash is printed,
    // which avoids dividing by zero.
    line ("speed", s.wallSeconds > 0.0 ? fixed (seconds / s.wallSeconds, 1) + "x realtime" : juce::String ("-"));
    line ("learned level", tolvo::RideFeed::hasLevel (s.learnedLevel) ? fixed (s.learnedLevel, 1) + " dB" : juce::String ("waiting for the voice"));
    // Three outcomes: evened, asked for without a level being learned, and not asked for, which
    // prints nothing.
    if (s.even.evened())
    {
        line ("whole file", fixed (s.even.wholeFileLevel, 1) + " dB learned from the whole file; the ride was evened to it (Manual, Target " + fixed (s.even.target, 1) + " dB, amount " + plainNumber (s.even.range) + " dB)");
        if (s.even.clamped)
            line ("", fixed (s.even.wholeFileLevel, 1) + " dB lies outside " + rangeText (s.even) + ": the Target is " + fixed (s.even.target, 1) + " dB, the nearest end");
    }
    else if (s.even.requested)
    {
        line ("whole file", "no level learned: no steady voice above Ignore below; ridden as without --even");
    }
    // musicSamples is a count, so 480000 at 48000 Hz is 10.0 s; the lower limit of 1.0 keeps a
    // zero rate from dividing by zero.
    if (s.sidechain)
        line ("over music", "the music steered " + fixed ((double) s.musicSamples / std::max (1.0, s.sampleRate), 1) + " s of " + fixed (seconds, 1) + " s; the rest rode to the voice's own level");
    line ("gain used", signedDb (s.mostUp) + " dB up, " + signedDb (s.mostDown) + " dB down");
    line ("peak", "in " + peakText (s.peakIn) + ", out " + peakText (s.peakOut));
    // clips counts the samples over 0 dBFS, while clippedInFile decides whether the written file
    // cut them. A count above zero in the second branch therefore means that the file kept them.
    if (s.clippedInFile() > 0)
        line ("clips", juce::String (s.clips) + (s.clips == 1 ? " sample" : " samples") + " over 0 dBFS, cut at 0 dBFS in the written " + juce::String (s.bits) + "-bit file (peak and loudness out are measured on what was written)");
    else
        line ("clips", juce::String (s.clips) + (s.clips == 1 ? " sample" : " samples") + " over 0 dBFS in the output" + (s.clips > 0 ? ", kept by the 32-bit float file" : ""));
    line ("loud to quiet", s.spreads.hasVoice() ? fixed (s.spreads.in, 1) + " dB in -> " + fixed (s.spreads.out, 1) + " dB out" : juce::String ("not enough voice"));
    line ("loudness in", lufsText (s.loudnessIn));
    line ("loudness out", lufsText (s.loudnessOut));
    if (s.normalisation.asked)
    {
        line ("normalised", normalisationText (s));
        // The limiter line goes with an applied gain; a file that was not normalised has just its
        // reason in the line above.
        if (s.normalisation.normalised)
            line ("limiter", limiterText (s.normalisation));
    }
    return text;
}

// A selection of the report's figures on one line, without a line break at the end, which is left
// to the caller.
juce::String formatBatchLine (const Summary& s)
{
    const auto lufs = [] (const Loudness& l)
    { return l.hasIntegrated() ? fixed (l.integrated, 1) : juce::String ("-inf"); };

    juce::String line;
    line << juce::File (s.input).getFileName() << "  " << fixed (s.seconds(), 1) << " s  "
         << lufs (s.loudnessIn) << " -> " << lufs (s.loudnessOut) << " LUFS  LRA "
         << fixed (s.loudnessIn.range, 1) << " -> " << fixed (s.loudnessOut.range, 1) << " LU  true peak "
         << (s.loudnessOut.hasTruePeak() ? signedDb (s.loudnessOut.truePeak) : juce::String ("-inf")) << " dBTP  loud to quiet "
         << (s.spreads.hasVoice() ? fixed (s.spreads.in, 1) + " -> " + fixed (s.spreads.out, 1) + " dB" : juce::String ("-"));
    // As in the report, a file that was not asked to be evened gets no remark. The learned level
    // is added when the Target had to stop at the end of its range.
    if (s.even.evened())
        line << "  evened to " << fixed (s.even.target, 1) << " dB"
             << (s.even.clamped ? " (learned " + fixed (s.even.wholeFileLevel, 1) + " dB, outside " + rangeText (s.even) + ")" : juce::String());
    else if (s.even.requested)
        line << "  not evened: no level learned";
    if (s.normalisation.asked)
        line << "  " << (s.normalisation.normalised ? "gain " + signedDb (s.normalisation.gainDb) + " dB, limiter " + limiterText (s.normalisation) : "not normalised (" + s.normalisation.notNormalised + ")");
    return line;
}

// Adds one file's summary. The fields files, failed, wallSeconds and loudness are not touched
// here, so they must be filled in elsewhere before formatBatchTotal reads them.
void BatchTotal::add (const Summary& s)
{
    audioSeconds += s.seconds();
    // A normalised file that the ceiling held short of its target counts here and under normalised
    // as well; one that got no gain counts here alone.
    if (s.normalisation.asked && ! s.normalisation.targetMet)
        ++missedTarget;
    if (s.normalisation.normalised)
    {
        ++normalised;
        // The depth is the largest of all files, the time their sum: 2 dB for 1 s and 3 dB for 0.5
        // s give 3 dB and 1.5 s.
        limiterDb = std::max (limiterDb, s.normalisation.limiterDb);
        limiterSeconds += s.normalisation.limiterSeconds;
    }
}

// Gives at most two warnings, one for cut samples and one for a missed target; the list is empty
// when neither applies.
juce::StringArray formatWarnings (const Summary& s)
{
    juce::StringArray warnings;
    const auto name = s.output == "-" ? juce::String ("standard output") : quoted (s.output);

    if (const auto clipped = s.clippedInFile(); clipped > 0)
    {
        // How far Out must come down for the highest sample to fit, on Out's 0.5 dB steps.
        const auto over = juce::Decibels::gainToDecibels (s.peakRidden);
        // The added 0.05 dB leaves a margin before rounding up: 1.2 dB over gives 1.5, and 0.96
        // also gives 1.5, as 1.0 would leave just 0.04 dB to spare.
        const auto lower = std::ceil ((over + 0.05) * 2.0) / 2.0;
        warnings.add (name + ": " + juce::String (clipped) + (clipped == 1 ? " sample was" : " samples were") + " cut at 0 dBFS in the written "
                      + juce::String (s.bits) + "-bit file (" + signedDb (over) + " dBFS before); lower Out by " + fixed (lower, 1)
                      + " dB or more, deliver with --loudness (its limiter holds a ceiling), or start from a 32-bit input, whose WAV is written as float and keeps them");
    }

    if (const auto& n = s.normalisation; n.asked && ! n.targetMet)
    {
        // A missed target has two causes with different advice: no gain was applied, where the
        // stored reason is passed on, or the ceiling stopped the gain, where the options to change
        // are named.
        if (! n.normalised)
            warnings.add (name + ": not brought to " + fixed (n.targetLufs, 1) + " LUFS: " + n.notNormalised);
        else
            warnings.add (name + ": reached " + (s.loudnessOut.hasIntegrated() ? fixed (s.loudnessOut.integrated, 1) : juce::String ("-inf")) + " LUFS, not the "
                          + fixed (n.targetLufs, 1) + " LUFS asked: the ceiling of " + fixed (n.ceilingDbtp, 1) + " dBTP holds it there; raise --true-peak or lower --loudness");
    }
    return warnings;
}

juce::String formatBatchTotal (const BatchTotal& t)
{
    juce::String line;
    // files includes the failed ones: 5 files with 1 failed print as 4 rendered.
    line << "total  " << t.files << (t.files == 1 ? " file, " : " files, ") << t.files - t.failed << " rendered, " << t.failed
         << " failed, " << fixed (t.audioSeconds, 1) << " s of audio in " << fixed (t.wallSeconds, 1) << " s";
    if (t.loudness)
        line << "; " << t.normalised << " normalised, limiter "
             << (t.limiterSeconds > 0.0 ? "up to " + fixed (t.limiterDb, 1) + " dB, active " + fixed (t.limiterSeconds, 2) + " s" : juce::String ("idle"))
             << ", " << t.missedTarget << (t.missedTarget == 1 ? " file" : " files") << " missed the target";
    return line;
}

juce::String formatLog (const std::vector<Point>& points, double pointSeconds)
{
    juce::MemoryOutputStream csv;
    csv << "time_s,in_db,out_db,gain_db,target_db\n";
    // Room for one row; snprintf cuts a longer one off rather than write past the end.
    char row[160];
    for (size_t i = 0; i < points.size(); ++i)
    {
        const auto& p = points[i];
        // The values must keep the order of the header line above. The time is worked out from the
        // index, not added up, so rounding errors do not build up: at 0.02 s a point, index 150
        // reads 3.000.
        std::snprintf (row, sizeof (row), "%.3f,%.3f,%.3f,%.3f,%.3f\n", (double) i * pointSeconds, (double) p.in, (double) p.out, (double) p.gain, (double) p.target);
        csv << row;
    }
    return csv.toString();
}
} // namespace tolvo::render
