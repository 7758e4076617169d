/*
 * Turns the command line into an Options value and puts individual settings on the processor's
 * parameters. parseArguments walks the arguments once, filling options as it goes, and then checks
 * the combinations that can only be judged when everything has been read. applySetting works
 * later, because a parameter's type and range are known only from a processor. Parsing and setting
 * report failure the same way: an empty string is success, anything else is the message for the
 * user. After a failure the options may be partly filled, so the message has to be checked before
 * they are used.
 */
#include "Even.h"
#include "Render.h"
#include "Text.h"

#include <algorithm>
#include <cmath>

namespace tolvo::render
{
namespace
{
    // Accepts plain digits only, so a sign, a space or a decimal point is refused. The three-digit
    // cap keeps getIntValue far from overflow. With a count of 3, "2" is accepted and "3" is
    // refused, but index has been overwritten with 3 by then, so it may be used only when the
    // result is true.
    bool parseIndex (const juce::String& text, int count, int& index)
    {
        if (text.isEmpty() || ! text.containsOnly ("0123456789") || text.length() > 3)
            return false;
        index = text.getIntValue();
        return index < count;
    }

    // Lists the IDs for the unknown-parameter message. Parameters that carry no ID are left out,
    // since --set could not address them.
    juce::String parameterIds (const TolvoAudioProcessor& processor)
    {
        juce::StringArray ids;
        for (auto* p : processor.getParameters())
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p))
                ids.add (withId->getParameterID());
        return ids.joinIntoString (", ");
    }

    // Splits at the first x, so "1600x600" gives 1600 and 600. The caller's size is written only
    // after both halves have passed, so a refused text leaves the earlier or default size whole.
    bool parseSize (const juce::String& text, int& width, int& height)
    {
        const auto w = text.upToFirstOccurrenceOf ("x", false, true), h = text.fromFirstOccurrenceOf ("x", false, true);
        double vw = 0.0, vh = 0.0;
        // The test for x has to come first: without one, the part before it would be the whole
        // text and the part after it empty. Comparing with floor refuses fractions such as 800.5,
        // and the limits are checked while the values are still doubles, because casting a double
        // that does not fit an int is undefined.
        if (! text.containsChar ('x') || ! parseNumber (w, {}, vw) || ! parseNumber (h, {}, vh)
            || vw != std::floor (vw) || vh != std::floor (vh)
            || vw < minPictureWidth || vw > maxPictureWidth || vh < minPictureHeight || vh > maxPictureHeight)
            return false;
        width = (int) vw;
        height = (int) vh;
        return true;
    }

    // A named loudness target: integrated level in LUFS and the true peak ceiling in dBTP that
    // goes with it. Names are kept in lower case because --loudness lowers its text before
    // comparing. The usage text repeats the levels by hand, so a change in the table needs one
    // there too.
    struct Delivery
    {
        const char* name;
        double lufs, dbtp;
    };
    // The common delivery levels: podcast feeds, EBU R128 broadcast, music streaming.
    constexpr Delivery deliveries[] = { { "podcast", -16.0, -1.0 }, { "broadcast", -23.0, -1.0 }, { "streaming", -14.0, -1.0 } };

    // Returns an empty string when the number fits, both limits included. Otherwise the message
    // starts at "must be", so that the caller can put the option's name in front. The result may
    // already hold the out-of-range number when the message comes back.
    juce::String numberInRange (const juce::String& text, const char* unit, double low, double high, double& result)
    {
        if (! parseNumber (text, unit, result) || result < low || result > high)
            return juce::String ("must be ") + "a number between " + plainNumber ((float) low) + " and " + plainNumber ((float) high) + " " + unit;
        return {};
    }
} // namespace

juce::String usage()
{
    // The words in braces are filled in below from the constants the parser checks against, so
    // help and checks agree. The parameter ranges, the delivery levels and the scale limits are
    // typed out here and have to be kept in step by hand.
    const juce::String text = "usage: tolvo-render [options] INPUT OUTPUT\n"
                              "       tolvo-render [options] INPUT... --out-dir DIR\n"
                              "\n"
                              "Rides the voice in INPUT with TW Tolvo, exactly as the plug-in does in a host,\n"
                              "and writes the result to OUTPUT. WAV, AIFF and FLAC, mono or stereo. OUTPUT\n"
                              "gets INPUT's format and bit depth unless its extension names another format\n"
                              "(.wav, .aif/.aiff, .flac) or --format does. A 32-bit float WAV keeps levels\n"
                              "above 0 dBFS. Every file is replaced only when the render succeeds.\n"
                              "\n"
                              "options:\n"
                              "  --sidechain FILE   music to stay above (Over music): fed to the sidechain\n"
                              "                     input. It must have INPUT's sample rate. A shorter one is\n"
                              "                     followed by silence, a longer one is cut at INPUT's end.\n"
                              "  --set ID=VALUE     set a parameter, repeatable. VALUE is a plain number in\n"
                              "                     the parameter's units, a choice's name or index, or\n"
                              "                     on/off for a switch; out-of-range values are refused.\n"
                              "                       target    -40 .. -6 dB        levelMode  Auto, Manual\n"
                              "                       range     0 .. 12 dB          speed      Slow, Medium, Fast\n"
                              "                       floor     -80 .. -30 dB       over       -12 .. 24 dB\n"
                              "                       inGain    -24 .. 24 dB        outGain    -24 .. 24 dB\n"
                              "                       scFilter  20 .. 1000 Hz       bypass, scListen, delta  on/off\n"
                              "                     e.g. --set levelMode=Manual --set target=-18 --set speed=Fast\n"
                              "  --even             even out a whole recording: a first pass learns the level\n"
                              "                     the voice sits at over the whole file (as Auto learns it,\n"
                              "                     but the start and the end count alike), then the ride\n"
                              "                     runs in Manual with that level as Target and Amount\n"
                              "                     {even} dB (unless --set range= says otherwise). For speakers\n"
                              "                     or takes at different levels. Not with --set target or\n"
                              "                     levelMode. No steady voice: ridden as without --even.\n"
                              "  --state FILE       start from a state saved by the plug-in (a preset)\n"
                              "  --save-state FILE  write the state after all --set values, to reuse as a\n"
                              "                     preset; without INPUT and OUTPUT only the state is written\n"
                              "  --loudness TARGET  after the ride, bring the file to TARGET integrated\n"
                              "                     loudness (EBU R128), {lmin} to {lmax} LUFS, with one gain,\n"
                              "                     and hold its true peak under --true-peak with a\n"
                              "                     look-ahead limiter. Or a delivery by name:\n"
                              "                       podcast -16 LUFS, broadcast -23 LUFS, streaming -14 LUFS\n"
                              "                     (all -1 dBTP). Silence or a file too short to measure is\n"
                              "                     written ridden and not normalised.\n"
                              "  --true-peak CEILING the ceiling for --loudness, {tmin} to {tmax} dBTP (default {tdef})\n"
                              "  --jobs N           with --out-dir: files rendered at once, 1 to {jmax}\n"
                              "                     (default: one per core); every file as with --jobs 1\n"
                              "  --block N          block size, 1 to {max} (default {default})\n"
                              "  --log FILE.csv     the ride, one row per 20 ms point over the whole file:\n"
                              "                     time_s (where the point starts), in_db, out_db, gain_db,\n"
                              "                     target_db\n"
                              "  --picture FILE.png a picture of the ride over the whole file: gain, voice in\n"
                              "                     and out, the level steered to, Ignore below\n"
                              "  --picture-size WxH its size in pixels, {pminw}..{pmaxw} x {pminh}..{pmaxh} (default {pw}x{ph})\n"
                              "  --editor-shot FILE.png  the plug-in's window as it looks when the render ends\n"
                              "  --scale S          the window's scale for --editor-shot, 0.7 to 2.5 (default 1)\n"
                              "  --dark             the dark theme for --picture and --editor-shot\n"
                              "  --json FILE        the summary as JSON (with --out-dir: every file and the total)\n"
                              "  --out-dir DIR      render every INPUT into DIR under its own name; one bad\n"
                              "                     input is reported and skipped, the exit status says so\n"
                              "  --format F         output format with --out-dir or for OUTPUT: wav, aiff, flac\n"
                              "  --quiet            no progress bar (it is drawn only on a terminal anyway)\n"
                              "  --help             this text\n"
                              "  --version          the version\n"
                              "\n"
                              "At the end a summary goes to standard output: the ride, peaks, and loudness in\n"
                              "and out (integrated LUFS, loudness range LRA in LU, maximum true peak in dBTP,\n"
                              "EBU R128). Errors go to standard error and the exit status is non-zero.\n";

    // The braces are part of each search text, which is why replacing {max} first does not touch
    // {lmax} or {tmax}. A new placeholder needs its own replace, or it shows up as written in the
    // help.
    return text.replace ("{max}", juce::String (maxBlockSize))
        .replace ("{even}", plainNumber (evenRange))
        .replace ("{lmin}", plainNumber ((float) minLoudnessTarget))
        .replace ("{lmax}", plainNumber ((float) maxLoudnessTarget))
        .replace ("{tmin}", plainNumber ((float) minTruePeakCeiling))
        .replace ("{tmax}", plainNumber ((float) maxTruePeakCeiling))
        .replace ("{tdef}", plainNumber ((float) defaultTruePeakCeiling))
        .replace ("{jmax}", juce::String (maxJobs))
        .replace ("{default}", juce::String (defaultBlockSize))
        .replace ("{pminw}", juce::String (minPictureWidth))
        .replace ("{pmaxw}", juce::String (maxPictureWidth))
        .replace ("{pminh}", juce::String (minPictureHeight))
        .replace ("{pmaxh}", juce::String (maxPictureHeight))
        .replace ("{pw}", juce::String (defaultPictureWidth))
        .replace ("{ph}", juce::String (defaultPictureHeight));
}

juce::String versionText()
{
#ifdef JucePlugin_VersionString
    // The first piece is made a juce::String because the macro expands to a literal, and two char
    // pointers cannot be added.
    return juce::String ("tolvo-render ") + JucePlugin_VersionString + " (TW Tolvo by Tarrowin Audio)";
#else
    return "tolvo-render (TW Tolvo by Tarrowin Audio)";
#endif
}

// Later options overwrite earlier ones, except --set, whose pairs are collected in order. Values
// are checked as they are read; rules about options that depend on each other wait until after the
// loop, so the order on the command line does not matter for them.
juce::String parseArguments (const juce::StringArray& args, Options& options)
{
    // Everything that is not an option lands here, including a lone "-". Which ones are inputs and
    // which is the output is decided at the end, because --out-dir may come after the file names.
    juce::StringArray positional;
    // Records that the ceiling came from the user, so that a delivery name does not replace it and
    // a ceiling without --loudness can be refused.
    bool truePeakGiven = false;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // Takes the next argument whatever it looks like, which lets values such as -16 through
        // although they start with a dash. It moves i forward, so the loop does not see the value
        // again as an option or a file. When nothing follows, the target is left as it was.
        const auto needValue = [&] (juce::String& into) -> juce::String
        {
            if (i + 1 >= args.size())
                return arg + " needs a value";
            into = args[++i];
            return {};
        };

        // Set only by needValue. Branches that parse a value look at it first, so a missing value
        // is reported as missing and not as malformed.
        juce::String problem;
        if (arg == "--help" || arg == "-h")
            options.help = true;
        else if (arg == "--version")
            options.version = true;
        else if (arg == "--quiet" || arg == "-q")
            options.quiet = true;
        else if (arg == "--dark")
            options.dark = true;
        else if (arg == "--even")
            options.even = true;
        else if (arg == "--sidechain")
            problem = needValue (options.sidechain);
        else if (arg == "--state")
            problem = needValue (options.state);
        else if (arg == "--save-state")
            problem = needValue (options.saveState);
        else if (arg == "--log")
            problem = needValue (options.log);
        else if (arg == "--picture")
            problem = needValue (options.picture);
        else if (arg == "--editor-shot")
            problem = needValue (options.editorShot);
        else if (arg == "--json")
            problem = needValue (options.json);
        else if (arg == "--out-dir")
            problem = needValue (options.outDir);
        else if (arg == "--format")
        {
            // Lower case and the change from aif to aiff leave just three spellings for the rest
            // of the program to handle.
            problem = needValue (options.format);
            options.format = options.format.toLowerCase();
            if (problem.isEmpty() && options.format == "aif")
                options.format = "aiff";
            if (problem.isEmpty() && ! juce::StringArray { "wav", "aiff", "flac" }.contains (options.format))
                return "--format must be wav, aiff or flac";
        }
        else if (arg == "--picture-size")
        {
            juce::String text;
            problem = needValue (text);
            // Lowering the text first lets 1600X600 pass, since parseSize looks for a small x.
            if (problem.isEmpty() && ! parseSize (text.trim().toLowerCase(), options.pictureWidth, options.pictureHeight))
                return "--picture-size must be WIDTHxHEIGHT in whole pixels, width " + juce::String (minPictureWidth) + " to "
                       + juce::String (maxPictureWidth) + " and height " + juce::String (minPictureHeight) + " to "
                       + juce::String (maxPictureHeight) + ", e.g. 1600x600";
        }
        else if (arg == "--scale")
        {
            juce::String text;
            problem = needValue (text);
            if (problem.isEmpty() && (! parseNumber (text, {}, options.scale) || options.scale < 0.7 || options.scale > 2.5))
                return "--scale must be a number between 0.7 and 2.5";
        }
        else if (arg == "--set")
        {
            juce::String pair;
            problem = needValue (pair);
            if (problem.isEmpty())
            {
                // Only the form is checked here; whether the ID exists and the value suits it is
                // left to applySetting. A blank ID is refused, but an empty value is passed on.
                if (! pair.containsChar ('=') || pair.upToFirstOccurrenceOf ("=", false, false).trim().isEmpty())
                    return "--set needs ID=VALUE, e.g. --set target=-18";
                // Splits at the first equals sign, so "target=-18" becomes "target" and "-18", and
                // any later equals sign stays in the value.
                options.settings.emplace_back (pair.upToFirstOccurrenceOf ("=", false, false).trim(),
                                               pair.fromFirstOccurrenceOf ("=", false, false).trim());
            }
        }
        else if (arg == "--block")
        {
            juce::String text;
            problem = needValue (text);
            if (problem.isEmpty())
            {
                double v = 0.0;
                // Read as a double so that 64.5 is refused and not cut to 64. The range is checked
                // before the cast to int.
                if (! parseNumber (text, {}, v) || v != std::floor (v) || v < 1.0 || v > (double) maxBlockSize)
                    return "--block must be a whole number between 1 and " + juce::String (maxBlockSize);
                options.blockSize = (int) v;
            }
        }
        else if (arg == "--loudness")
        {
            juce::String text;
            problem = needValue (text);
            if (problem.isEmpty())
            {
                // Names are tried before numbers, without regard to case or surrounding spaces.
                const auto name = text.trim().toLowerCase();
                const auto* named = std::find_if (std::begin (deliveries), std::end (deliveries), [&name] (const Delivery& d)
                                                  { return name == d.name; });
                double v = 0.0;
                if (named != std::end (deliveries))
                {
                    options.loudness = named->lufs;
                    // A delivery brings its own ceiling only if none was given. "--true-peak -2
                    // --loudness podcast" keeps -2 here, and in the reverse order the later
                    // --true-peak overwrites the -1, so both orders end at -16 LUFS and -2 dBTP.
                    if (! truePeakGiven)
                        options.truePeak = named->dbtp;
                }
                else if (const auto range = numberInRange (text, "LUFS", minLoudnessTarget, maxLoudnessTarget, v); range.isEmpty())
                    options.loudness = v;
                else
                    return "--loudness " + range + ", or podcast, broadcast or streaming";
            }
        }
        else if (arg == "--true-peak")
        {
            juce::String text;
            problem = needValue (text);
            if (problem.isEmpty())
            {
                if (const auto range = numberInRange (text, "dBTP", minTruePeakCeiling, maxTruePeakCeiling, options.truePeak); range.isNotEmpty())
                    return "--true-peak " + range;
                truePeakGiven = true;
            }
        }
        else if (arg == "--jobs")
        {
            juce::String text;
            problem = needValue (text);
            if (problem.isEmpty())
            {
                double v = 0.0;
                if (! parseNumber (text, {}, v) || v != std::floor (v) || v < 1.0 || v > (double) maxJobs)
                    return "--jobs must be a whole number between 1 and " + juce::String (maxJobs);
                options.jobs = (int) v;
            }
        }
        else if (arg == "--")
        {
            // After "--" the rest is taken as file names, even those that start with a dash.
            // Advancing i to the end also finishes the outer loop.
            for (++i; i < args.size(); ++i)
                positional.add (args[i]);
        }
        else if (arg.startsWith ("-") && arg.length() > 1)
            return "unknown option " + arg + " (see --help)";
        else
            positional.add (arg);

        // The one place where a missing value leaves the loop, for every option that takes one.
        if (problem.isNotEmpty())
            return problem;
    }

    // Help and version need no files, so they skip the checks below. A bad option anywhere on the
    // line is still reported first, because the loop has to finish before this point.
    if (options.help || options.version)
        return {};

    if (options.even)
    {
        // Only the two settings that --even decides itself are refused; others, such as range, may
        // stand beside it.
        for (const auto& setting : options.settings)
            if (setting.first == "target" || setting.first == "levelMode")
                return "--even sets the level itself (Manual, Target at the level learned from the whole file): leave out --set "
                       + setting.first;
        // Has to come before the case that allows --save-state without files, which would
        // otherwise accept --even with nothing to learn from.
        if (positional.isEmpty())
            return "--even learns from an INPUT: name INPUT and OUTPUT (see --help)";
    }
    // Checked after the loop because --loudness may follow --true-peak.
    if (truePeakGiven && ! options.loudness.has_value())
        return "--true-peak is the ceiling for --loudness: give --loudness too";

    // With an output folder each positional is an input and options.output is not set here.
    if (options.batch())
    {
        if (positional.isEmpty())
            return "expected at least one INPUT before --out-dir (see --help)";
        // These options name a single file, which several inputs would have to share. Pointers are
        // used so that the strings are not copied into the list.
        for (const auto* single : { &options.log, &options.picture, &options.editorShot })
            if (single->isNotEmpty())
                return "--log, --picture and --editor-shot name one file: use them with INPUT OUTPUT, not with --out-dir";
        options.inputs = positional;
        return {};
    }

    // Without --out-dir there is room for one input and one output. The message names the folder
    // form, since several inputs are the likely reason for a third name.
    if (positional.size() > 2)
        return "too many files: " + positional.joinIntoString (" ") + " (expected INPUT OUTPUT, or INPUT... --out-dir DIR)";

    // Success with no inputs: only the state is to be written. A single file name does not qualify
    // and falls through to the error below.
    if (positional.isEmpty() && options.saveState.isNotEmpty())
        return {};

    if (positional.size() < 2)
        return "expected INPUT and OUTPUT (see --help)";

    options.inputs = { positional[0] };
    options.output = positional[1];
    return {};
}

// Gives the value in the parameter's own units, while getValue runs from 0 to 1; for a choice that
// is its index. An unknown ID gives 0, which cannot be told apart from a real 0, so the ID has to
// be right.
float parameterValue (TolvoAudioProcessor& processor, const char* id)
{
    auto* p = processor.parameters.getParameter (id);
    return p != nullptr ? p->convertFrom0to1 (p->getValue()) : 0.0f;
}

// Works out a plain value by the parameter's type, then normalises and sets it in one place at the
// end. Every refusal returns before that, so a bad value leaves the parameter unchanged.
juce::String applySetting (TolvoAudioProcessor& processor, const juce::String& id, const juce::String& value)
{
    auto* param = processor.parameters.getParameter (id);
    if (param == nullptr)
        return "unknown parameter " + quoted (id) + "; the parameters are " + parameterIds (processor);

    float plain = 0.0f;

    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param))
    {
        const auto& names = choice->choices;
        // Names are compared without regard to case and win over numbers; indexOf gives -1 when
        // none matches, and only then is the text read as an index. With the names Slow, Medium,
        // Fast, both "fast" and "2" give 2, and "3" is refused.
        int index = names.indexOf (value.trim(), true);
        if (index < 0 && ! parseIndex (value.trim(), names.size(), index))
            return id + " must be one of " + names.joinIntoString (", ") + " (or 0 to " + juce::String (names.size() - 1) + ")";
        plain = (float) index;
    }
    else if (dynamic_cast<juce::AudioParameterBool*> (param) != nullptr)
    {
        const auto v = value.trim().toLowerCase();
        if (v == "on" || v == "true" || v == "1")
            plain = 1.0f;
        else if (v == "off" || v == "false" || v == "0")
            plain = 0.0f;
        else
            return id + " must be on or off (or true/false, 1/0)";
    }
    else if (auto* number = dynamic_cast<juce::AudioParameterFloat*> (param))
    {
        const auto& range = number->range;
        const auto unit = number->getLabel();
        // Built before parsing because both refusals below end with it: one for text that is not a
        // number, one for a number outside the limits.
        const auto rangeText = id + " must be between " + plainNumber (range.start) + " and " + plainNumber (range.end)
                               + (unit.isNotEmpty() ? " " + unit : juce::String());

        double v = 0.0;
        if (! parseNumber (value, unit, v))
            return quoted (value) + " is not a number; " + rangeText;
        // The limits themselves are allowed. A value beyond them is refused and not moved to the
        // nearest limit, and the test is made in double, before narrowing to float.
        if (v < (double) range.start || v > (double) range.end)
            return rangeText;
        plain = (float) v;
    }
    else
    {
        // Reached by a parameter that is neither a choice, a switch nor a float; a new kind needs
        // its own branch above.
        return "parameter " + quoted (id) + " cannot be set from the command line";
    }

    auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
    // setValueNotifyingHost expects 0 to 1, so the plain value is converted first: index 1 of
    // three choices becomes 0.5. It also tells the parameter's listeners, which a silent write
    // would not.
    param->setValueNotifyingHost (ranged != nullptr ? ranged->convertTo0to1 (plain) : plain);
    return {};
}
} // namespace tolvo::render
