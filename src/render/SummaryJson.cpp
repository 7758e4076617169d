/*
 * Turns the figures of one render, of a failed file or of a whole batch into juce::var trees that
 * can be written out as JSON. Levels, ranges and durations pass through rounded(), which also
 * turns infinities and NaN into a void var, written as null. The per-file objects are built first;
 * batchToJson() takes them as an array and sets the totals beside it. Nothing here keeps state
 * between calls.
 */
#include "render/SummaryJson.h"

#include <cmath>

namespace tolvo::render
{
namespace
{
    // Rounded as the printed summary rounds, so scripts see the same figures.
    juce::var rounded (double v, int decimals)
    {
        if (! std::isfinite (v))
            return {};
        const double scale = std::pow (10.0, decimals);
        const double r = std::round (v * scale) / scale;
        // -0.04 at one decimal rounds to -0.0, which compares equal to 0.0 and so is replaced by
        // the positive zero.
        return r == 0.0 ? 0.0 : r; // no "-0.0"
    }

    // Linear peak to dBFS: 0.5 gives -6.0. Zero has no logarithm and NaN fails the comparison, so
    // both give null.
    juce::var peakDb (float magnitude)
    {
        return magnitude > 0.0f ? rounded (20.0 * std::log10 ((double) magnitude), 1) : juce::var();
    }

    juce::var loudness (const Loudness& l)
    {
        // DynamicObject is reference counted: the var made from this pointer on return holds it,
        // so nothing here deletes it.
        auto* o = new juce::DynamicObject();
        o->setProperty ("integrated_lufs", rounded (l.integrated, 1));
        o->setProperty ("lra_lu", rounded (l.range, 1));
        o->setProperty ("true_peak_dbtp", rounded (l.truePeak, 1));
        return o;
    }

    // Null without --even; with it, what was learned and what the ride used.
    juce::var even (const Evened& e)
    {
        if (! e.requested)
            return {};
        auto* o = new juce::DynamicObject();
        o->setProperty ("evened", e.evened());
        // Without steady voice there is no learned level, so these three are null while "evened"
        // says false.
        o->setProperty ("whole_file_level_db", e.evened() ? rounded (e.wholeFileLevel, 1) : juce::var());
        o->setProperty ("target_db", e.evened() ? rounded (e.target, 1) : juce::var());
        o->setProperty ("range_db", e.evened() ? rounded (e.range, 1) : juce::var());
        o->setProperty ("clamped", e.clamped);
        return o;
    }
} // namespace

juce::var summaryToJson (const Summary& s)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("input", s.input);
    o->setProperty ("output", s.output);
    o->setProperty ("duration_s", rounded (s.seconds(), 2));
    o->setProperty ("channels", s.channels);
    o->setProperty ("sample_rate_hz", s.sampleRate);
    o->setProperty ("speed_x_realtime", s.wallSeconds > 0.0 ? rounded (s.seconds() / s.wallSeconds, 1) : juce::var());
    o->setProperty ("learned_level_db", tolvo::RideFeed::hasLevel (s.learnedLevel) ? rounded (s.learnedLevel, 1) : juce::var());
    // 96000 samples at 48000 Hz give 2.0 s; the floor of 1.0 keeps a zero rate out of the
    // division. Null means no sidechain, 0.0 a sidechain that never steered.
    o->setProperty ("music_steered_seconds", s.sidechain ? rounded ((double) s.musicSamples / std::max (1.0, s.sampleRate), 2) : juce::var());
    o->setProperty ("even", even (s.even));
    o->setProperty ("gain_up_db", rounded (s.mostUp, 1));
    o->setProperty ("gain_down_db", rounded (s.mostDown, 1));
    o->setProperty ("peak_in_dbfs", peakDb (s.peakIn));
    o->setProperty ("peak_out_dbfs", peakDb (s.peakOut));
    o->setProperty ("clips", (juce::int64) s.clips);
    o->setProperty ("clipped_in_file", (juce::int64) s.clippedInFile());
    o->setProperty ("loud_to_quiet_in_db", s.spreads.hasVoice() ? rounded (s.spreads.in, 1) : juce::var());
    o->setProperty ("loud_to_quiet_out_db", s.spreads.hasVoice() ? rounded (s.spreads.out, 1) : juce::var());
    o->setProperty ("loudness_in", loudness (s.loudnessIn));
    o->setProperty ("loudness_out", loudness (s.loudnessOut));

    // Without --loudness these keys are absent altogether, unlike "even", which stays present as
    // null.
    if (const auto& n = s.normalisation; n.asked)
    {
        o->setProperty ("normalised", n.normalised);
        o->setProperty ("target_lufs", rounded (n.targetLufs, 1));
        o->setProperty ("ceiling_dbtp", rounded (n.ceilingDbtp, 1));
        o->setProperty ("normalisation_gain_db", n.normalised ? rounded (n.gainDb, 1) : juce::var());
        o->setProperty ("limiter_max_db", rounded (n.limiterDb, 1));
        o->setProperty ("limiter_active_s", rounded (n.limiterSeconds, 2));
        o->setProperty ("target_met", n.targetMet);
        // Taken from the measurement of the written file, so it can hold a figure even when
        // normalisation was not done.
        o->setProperty ("reached_lufs", s.loudnessOut.hasIntegrated() ? rounded (s.loudnessOut.integrated, 1) : juce::var());
        if (! n.normalised)
            o->setProperty ("not_normalised_because", n.notNormalised);
    }
    return o;
}

juce::var failureToJson (const juce::String& input, const juce::String& message)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("input", input);
    o->setProperty ("error", message);
    return o;
}

juce::var batchToJson (const juce::Array<juce::var>& files, const BatchTotal& t)
{
    auto* total = new juce::DynamicObject();
    total->setProperty ("files", files.size());
    // The array has to hold the failed files' entries too: 5 entries with 2 failed give 3
    // rendered.
    total->setProperty ("rendered", files.size() - t.failed);
    total->setProperty ("failed", t.failed);
    total->setProperty ("duration_s", rounded (t.audioSeconds, 1));
    total->setProperty ("wall_s", rounded (t.wallSeconds, 1));
    if (t.loudness)
    {
        total->setProperty ("normalised", t.normalised);
        total->setProperty ("limiter_max_db", rounded (t.limiterDb, 1));
        total->setProperty ("limiter_active_s", rounded (t.limiterSeconds, 2));
        total->setProperty ("missed_target", t.missedTarget);
    }

    auto* o = new juce::DynamicObject();
    o->setProperty ("files", files);
    o->setProperty ("total", total);
    return o;
}
} // namespace tolvo::render
