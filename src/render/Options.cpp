/*
 * Turns the command line into an Options object and builds the help and version texts. One table
 * of rows serves both sides: parseArguments looks up each argument there and lets the row's parser
 * store the value, while usage() prints the same rows as help. Once the arguments have been read
 * one by one, checkCombination judges them together and sorts the positional ones into inputs and
 * output. The parsers, checkCombination and parseArguments report through their return text, where
 * empty means success, and the first problem ends the work with Options possibly half filled.
 */
#include "render/Options.h"

#include "plugin/FactoryPresets.h"
#include "plugin/ParameterChoices.h"
#include "render/Even.h"
#include "render/Text.h"

#include <algorithm>
#include <cmath>

namespace tolvo::render
{
namespace
{
    // Reads a size such as 1600x600 into two whole numbers. Both outputs are written only after
    // every check has passed, so a refused text leaves the previous size in place.
    bool parseSize (const juce::String& text, int& width, int& height)
    {
        // The split is at the first x: 1600x600 gives "1600" and "600". Without an x the first
        // part would be the whole text and the second empty, which is why the condition below also
        // asks for the x itself. That test is case-sensitive, so the caller passes lower-case
        // text.
        const auto w = text.upToFirstOccurrenceOf ("x", false, true), h = text.fromFirstOccurrenceOf ("x", false, true);
        double vw = 0.0, vh = 0.0;
        if (! text.containsChar ('x') || ! parseNumber (w, {}, vw) || ! parseNumber (h, {}, vh)
            || vw != std::floor (vw) || vh != std::floor (vh)
            || vw < minPictureWidth || vw > maxPictureWidth || vh < minPictureHeight || vh > maxPictureHeight)
            return false;
        // The casts come after the range check, so the doubles are whole and small enough for an
        // int.
        width = (int) vw;
        height = (int) vh;
        return true;
    }

    // Reads a whole number from low to high, both included. The text goes through a double, so 2.5
    // differs from its floor and is refused, and a huge number is caught by the range check before
    // the cast to int could overflow. `result` is untouched on failure, which lets callers pass a
    // field of Options directly.
    bool parseWhole (const juce::String& text, int low, int high, int& result)
    {
        double v = 0.0;
        if (! parseNumber (text, {}, v) || v != std::floor (v) || v < (double) low || v > (double) high)
            return false;
        result = (int) v;
        return true;
    }

    // A named target for --loudness: the integrated loudness and the true-peak ceiling that goes
    // with it. The names and levels are also typed out in the help text of --loudness, and the
    // names in its error message, so a change to the table below has to be made there too.
    struct Delivery
    {
        const char* name;
        double lufs, dbtp;
    };
    // The common delivery levels: podcast feeds, EBU R128 broadcast, music streaming.
    constexpr Delivery deliveries[] = { { "podcast", -16.0, -1.0 }, { "broadcast", -23.0, -1.0 }, { "streaming", -14.0, -1.0 } };

    // Reads a number with an optional range error: empty on success, otherwise the tail of a
    // sentence that the caller starts with the option's name. Unlike parseWhole it parses straight
    // into `result`, so a number that is out of range is still left there when the error comes
    // back.
    juce::String numberInRange (const juce::String& text, const char* unit, double low, double high, double& result)
    {
        if (! parseNumber (text, unit, result) || result < low || result > high)
            return juce::String ("must be ") + "a number between " + plainNumber ((float) low) + " and " + plainNumber ((float) high) + " " + unit;
        return {};
    }

    /** Takes an option's value into the options; returns an error text or nothing. */
    using Parser = juce::String (*) (Options&, const juce::String& value);

    // One option as both the parser and the help see it. A new option needs only a row here, plus
    // a rule in checkCombination if it conflicts with others and a replacement in usage() if its
    // help has a new placeholder.
    struct OptionRow
    {
        const char* name;
        // findOption accepts it just like the name; usage() prints the name alone.
        const char* alias; // a short form, or null
        // This also decides the parsing: with a non-null text parseArguments takes the next
        // argument as the value, with null it takes none.
        const char* value; // what the value is called in the help, or null for a switch
        // Gets an empty string for a switch. It is a plain function pointer, so the lambdas in the
        // table cannot capture anything and work on the Options they are given.
        Parser parse;
        const char* help; // lines after the first are indented to the help column
    };

    // The order is the order of --help. {placeholders} are filled in by usage().
    const OptionRow optionTable[] = {
        { "--sidechain", nullptr, "FILE", [] (Options& o, const juce::String& v)
          { o.sidechain = v; return juce::String(); },
          "music to stay above (Over music): fed to the sidechain\n"
          "input. It must have INPUT's sample rate. A shorter one is\n"
          "followed by silence, a longer one is cut at INPUT's end." },
        { "--set", nullptr, "ID=VALUE", [] (Options& o, const juce::String& pair)
          {
              // An ID is required, so "=5" is refused, but an empty VALUE passes here. Whether the
              // ID names a parameter is not checked at this point either.
              if (! pair.containsChar ('=') || pair.upToFirstOccurrenceOf ("=", false, false).trim().isEmpty())
                  return juce::String ("--set needs ID=VALUE, e.g. --set target=-18");
              // Both halves split at the first equals sign, so "a=b=c" becomes ID "a" and VALUE
              // "b=c". Settings are appended, never merged: a repeated ID stays in the list twice,
              // in command-line order.
              o.settings.emplace_back (pair.upToFirstOccurrenceOf ("=", false, false).trim(), pair.fromFirstOccurrenceOf ("=", false, false).trim());
              return juce::String();
          },
          "set a parameter, repeatable. VALUE is a plain number in\n"
          "the parameter's units, a choice's name or index, or\n"
          "on/off for a switch; out-of-range values are refused.\n"
          "{parameters}\n"
          "e.g. --set levelMode=Manual --set target=-18 --set speed=Fast" },
        { "--even", nullptr, nullptr, [] (Options& o, const juce::String&)
          { o.even = true; return juce::String(); },
          "even out a whole recording: a first pass learns the level\n"
          "the voice sits at over the whole file (as Auto learns it,\n"
          "but the start and the end count alike), then the ride\n"
          "runs in Manual with that level as Target and Amount\n"
          "{even} dB (unless --set range= says otherwise). For speakers\n"
          "or takes at different levels. Not with --set target or\n"
          "levelMode. No steady voice: ridden as without --even." },
        { "--state", nullptr, "FILE", [] (Options& o, const juce::String& v)
          { o.state = v; return juce::String(); },
          "start from a state saved by the plug-in (a preset)" },
        { "--preset", nullptr, "NAME", [] (Options& o, const juce::String& v) { o.preset = v; return juce::String(); },
          "start from a factory preset (names as listed, any case);\n"
          "--preset list prints them, one line each with its job" },
        { "--save-state", nullptr, "FILE", [] (Options& o, const juce::String& v)
          { o.saveState = v; return juce::String(); },
          "write the state after all --set values, to reuse as a\n"
          "preset; without INPUT and OUTPUT only the state is written;\n"
          "it may name --state's file to update that preset" },
        { "--loudness", nullptr, "TARGET", [] (Options& o, const juce::String& text)
          {
              // The name is matched in lower case, so "Podcast" works; anything that is not a
              // delivery name is then tried as a number.
              const auto name = text.trim().toLowerCase();
              const auto* named = std::find_if (std::begin (deliveries), std::end (deliveries), [&name] (const Delivery& d)
                                                { return name == d.name; });
              // The number is read into a local first, because numberInRange can leave a refused
              // value behind and o.loudness being set means that normalising was asked for.
              double v = 0.0;
              if (named != std::end (deliveries))
              {
                  o.loudness = named->lufs;
                  // An explicit --true-peak wins over the delivery's ceiling wherever it stands.
                  // With "--true-peak -2 --loudness podcast" this test keeps -2; in the other
                  // order the later option simply overwrites the -1 set here.
                  if (! o.truePeakGiven)
                      o.truePeak = named->dbtp;
              }
              else if (const auto range = numberInRange (text, "LUFS", minLoudnessTarget, maxLoudnessTarget, v); range.isEmpty())
                  o.loudness = v;
              else
                  return "--loudness " + range + ", or podcast, broadcast or streaming";
              return juce::String();
          },
          "after the ride, bring the file to TARGET integrated\n"
          "loudness (EBU R128), {lmin} to {lmax} LUFS, with one gain,\n"
          "and hold its true peak under --true-peak with a\n"
          "look-ahead limiter. Or a delivery by name:\n"
          "  podcast -16 LUFS, broadcast -23 LUFS, streaming -14 LUFS\n"
          "(all -1 dBTP). Silence or a file too short to measure is\n"
          "written ridden and not normalised." },
        { "--true-peak", nullptr, "CEILING", [] (Options& o, const juce::String& text)
          {
              // Reads directly into the option. A refused number may stay in o.truePeak, but the
              // error ends the parsing.
              if (const auto range = numberInRange (text, "dBTP", minTruePeakCeiling, maxTruePeakCeiling, o.truePeak); range.isNotEmpty())
                  return "--true-peak " + range;
              // Remembered separately because the value alone cannot tell a ceiling the user typed
              // from the default. The --loudness parser and checkCombination both depend on it.
              o.truePeakGiven = true;
              return juce::String();
          },
          "the ceiling for --loudness, {tmin} to {tmax} dBTP (default {tdef})" },
        { "--jobs", nullptr, "N", [] (Options& o, const juce::String& text)
          {
              // 0 is refused although Options uses it to mean one per core: that default is
              // reached only by leaving the option out.
              return parseWhole (text, 1, maxJobs, o.jobs) ? juce::String() : "--jobs must be a whole number between 1 and " + juce::String (maxJobs);
          },
          "with --out-dir: files rendered at once, 1 to {jmax}\n"
          "(default: one per core); every file as with --jobs 1" },
        { "--block", nullptr, "N", [] (Options& o, const juce::String& text)
          {
              return parseWhole (text, 1, maxBlockSize, o.blockSize) ? juce::String() : "--block must be a whole number between 1 and " + juce::String (maxBlockSize);
          },
          "block size, 1 to {max} (default {default})" },
        { "--log", nullptr, "FILE.csv", [] (Options& o, const juce::String& v)
          { o.log = v; return juce::String(); },
          "the ride, one row per 20 ms point over the whole file:\n"
          "time_s (where the point starts), in_db, out_db, gain_db,\n"
          "target_db" },
        { "--picture", nullptr, "FILE.png", [] (Options& o, const juce::String& v)
          { o.picture = v; return juce::String(); },
          "a picture of the ride over the whole file: gain, voice in\n"
          "and out, the level steered to, Ignore below" },
        { "--picture-size", nullptr, "WxH", [] (Options& o, const juce::String& text)
          {
              // Lower-casing lets 1600X600 through, since parseSize looks for a small x.
              if (parseSize (text.trim().toLowerCase(), o.pictureWidth, o.pictureHeight))
                  return juce::String();
              return "--picture-size must be WIDTHxHEIGHT in whole pixels, width " + juce::String (minPictureWidth) + " to "
                     + juce::String (maxPictureWidth) + " and height " + juce::String (minPictureHeight) + " to "
                     + juce::String (maxPictureHeight) + ", e.g. 1600x600";
          },
          "its size in pixels, {pminw}..{pmaxw} x {pminh}..{pmaxh} (default {pw}x{ph})" },
        { "--editor-shot", nullptr, "FILE.png", [] (Options& o, const juce::String& v)
          { o.editorShot = v; return juce::String(); },
          "the plug-in's window as it looks when the render ends" },
        { "--scale", nullptr, "S", [] (Options& o, const juce::String& text)
          {
              // These limits are literals, repeated in the error below and in the help text, so
              // the three have to change together.
              if (! parseNumber (text, {}, o.scale) || o.scale < 0.7 || o.scale > 2.5)
                  return juce::String ("--scale must be a number between 0.7 and 2.5");
              return juce::String();
          },
          "the window's scale for --editor-shot, 0.7 to 2.5 (default 1)" },
        { "--dark", nullptr, nullptr, [] (Options& o, const juce::String&)
          { o.dark = true; return juce::String(); },
          "the dark theme for --picture and --editor-shot" },
        { "--json", nullptr, "FILE", [] (Options& o, const juce::String& v)
          { o.json = v; return juce::String(); },
          "the summary as JSON (with --out-dir: every file and the total)" },
        { "--out-dir", nullptr, "DIR", [] (Options& o, const juce::String& v)
          { o.outDir = v; return juce::String(); },
          "render every INPUT into DIR under its own name; one bad\n"
          "input is reported and skipped, the exit status says so" },
        { "--format", nullptr, "F", [] (Options& o, const juce::String& v)
          {
              // Stored in lower case and with "aif" folded into "aiff", so that after a successful
              // parse the field is empty or one of three exact spellings.
              o.format = v.toLowerCase();
              if (o.format == "aif")
                  o.format = "aiff";
              if (! juce::StringArray { "wav", "aiff", "flac" }.contains (o.format))
                  return juce::String ("--format must be wav, aiff or flac");
              return juce::String();
          },
          "output format with --out-dir or for OUTPUT: wav, aiff, flac" },
        { "--quiet", "-q", nullptr, [] (Options& o, const juce::String&)
          { o.quiet = true; return juce::String(); },
          "no progress bar (it is drawn only on a terminal anyway)" },
        { "--help", "-h", nullptr, [] (Options& o, const juce::String&)
          { o.help = true; return juce::String(); },
          "this text" },
        { "--version", nullptr, nullptr, [] (Options& o, const juce::String&)
          { o.version = true; return juce::String(); },
          "the version" },
    };

    /** What --set takes of one parameter: "target    -40 .. -6 dB", "speed      Slow, Medium, Fast". */
    juce::String parameterCell (const tolvo::ParameterInfo& p, int idWidth)
    {
        // Padding the ID to a fixed width lines up the values within a column. The caller chooses
        // the width, as the left and right columns differ.
        const auto id = juce::String (p.id).paddedRight (' ', idWidth);
        if (p.kind == tolvo::ParameterKind::choice)
            return id + tolvo::choiceNames (p).joinIntoString (", ");
        auto cell = id + plainNumber (p.start) + " .. " + plainNumber (p.end) + " " + p.unit;
        // The renderer keeps the output in line with the input whatever the plug-in's latency.
        if (juce::String (p.id) == "lookAhead")
            cell += " (the file stays aligned with its input)";
        return cell;
    }

    /** Every parameter --set takes, two to a line; the switches share one cell
        where the last of them stands. */
    juce::StringArray parameterLines()
    {
        // A left cell is padded to 30 characters but never cut, so a longer one pushes its right
        // neighbour out of line. Both ID widths have to leave room for the longest ID in their
        // column.
        constexpr int leftWidth = 30, leftIdWidth = 10, rightIdWidth = 11;
        juce::StringArray cells, toggles;
        // Counted beforehand so that the loop can recognise the last switch and place the shared
        // cell there.
        const auto numToggles = std::count_if (tolvo::parameterTable.begin(), tolvo::parameterTable.end(), [] (const auto& p)
                                               { return p.kind == tolvo::ParameterKind::toggle; });
        for (const auto& p : tolvo::parameterTable)
        {
            // The parity of the cells so far tells which column the next one lands in: after three
            // cells the fourth goes to the right. Switches being collected do not count until
            // their shared cell is added.
            const bool left = cells.size() % 2 == 0;
            if (p.kind != tolvo::ParameterKind::toggle)
                cells.add (parameterCell (p, left ? leftIdWidth : rightIdWidth));
            else if (toggles.add (p.id); toggles.size() == numToggles)
                cells.add (toggles.joinIntoString (", ") + "  on/off");
        }

        juce::StringArray lines;
        // Cells are joined in pairs; with an odd number the last one stands alone, without
        // padding.
        for (int i = 0; i < cells.size(); i += 2)
            lines.add ("  " + (i + 1 < cells.size() ? cells[i].paddedRight (' ', leftWidth) + cells[i + 1] : cells[i]));
        return lines;
    }

    // Matches the whole argument exactly, including case, so "--loudness=-16" is not found: a
    // value has to be its own argument. The pointer leads into the static table and stays valid;
    // null means no such option.
    const OptionRow* findOption (const juce::String& arg)
    {
        for (const auto& row : optionTable)
            if (arg == row.name || (row.alias != nullptr && arg == row.alias))
                return &row;
        return nullptr;
    }

    /** What the options ask for together, once each has been read. */
    juce::String checkCombination (Options& options, const juce::StringArray& positional)
    {
        // --even sets the level and the mode itself, so a --set of either would contradict it.
        // Other settings, range among them, are left alone.
        if (options.even)
        {
            for (const auto& setting : options.settings)
                if (setting.first == "target" || setting.first == "levelMode")
                    return "--even sets the level itself (Manual, Target at the level learned from the whole file): leave out --set "
                           + setting.first;
            // Asked here because the --save-state exit further down accepts a command line with no
            // files, and --even would then have nothing to learn from.
            if (positional.isEmpty())
                return "--even learns from an INPUT: name INPUT and OUTPUT (see --help)";
        }
        if (options.preset.isNotEmpty() && options.state.isNotEmpty())
            return "--preset and --state each set the whole starting point: give one of them";
        // An unknown name is refused with the list of valid ones. The word "list" is exempt, as it
        // is a request and not a preset.
        if (options.preset.isNotEmpty() && ! options.preset.equalsIgnoreCase ("list") && tolvo::findFactoryPreset (options.preset) == nullptr)
        {
            juce::StringArray names;
            for (const auto& p : tolvo::factoryPresets())
                names.add (p.name);
            return "no preset " + quoted (options.preset) + "; the presets are " + names.joinIntoString (", ");
        }
        // Listing the presets needs no files, so this leaves before the rules about INPUT and
        // OUTPUT. The options' inputs and output stay empty, and the caller has to look at the
        // preset field to notice the request.
        if (options.preset.equalsIgnoreCase ("list"))
            return {};

        // Two outputs on one stream would be mixed together, so at most one may be "-".
        int toStandardOutput = 0;
        for (const auto* path : { &options.json, &options.log, &options.picture, &options.editorShot, &options.saveState })
            toStandardOutput += *path == "-" ? 1 : 0;
        // OUTPUT is read from the positional arguments because options.output is not filled in
        // yet. For example, "in.wav - --json -" counts 1 for the JSON and 1 for OUTPUT, and is
        // refused; "in.wav out.wav --json -" counts 1 and passes.
        if (toStandardOutput + (positional.size() == 2 && positional[1] == "-" && ! options.batch() ? 1 : 0) > 1)
            return "only one output can go to standard output (-)";
        // In a batch each result takes its name from its input, which standard input lacks. This
        // also means the sidechain check below only has to consider a single INPUT.
        if (options.batch() && positional.contains ("-"))
            return "standard input (-) has no name to render under in --out-dir: render it alone, INPUT - and an OUTPUT";
        if (options.sidechain == "-" && positional.size() == 2 && positional[0] == "-")
            return "only one of INPUT and --sidechain can be standard input (-)";

        // Only a ceiling typed by the user is an error here; the default is always present and
        // means nothing without a loudness target.
        if (options.truePeakGiven && ! options.loudness.has_value())
            return "--true-peak is the ceiling for --loudness: give --loudness too";

        // With --out-dir every positional argument is an input, however many there are, and
        // options.output stays empty. The options that name one file per render are refused, since
        // the files of a batch would share it; --json and --save-state remain allowed.
        if (options.batch())
        {
            if (positional.isEmpty())
                return "expected at least one INPUT before --out-dir (see --help)";
            for (const auto* single : { &options.log, &options.picture, &options.editorShot })
                if (single->isNotEmpty())
                    return "--log, --picture and --editor-shot name one file: use them with INPUT OUTPUT, not with --out-dir";
            options.inputs = positional;
            return {};
        }

        // From here on it is a single render, where the positional arguments can only be INPUT and
        // OUTPUT.
        if (positional.size() > 2)
            return "too many files: " + positional.joinIntoString (" ") + " (expected INPUT OUTPUT, or INPUT... --out-dir DIR)";

        // Only the state is to be written: success with no inputs, which the caller has to expect.
        // A lone INPUT does not qualify and falls through to the error below.
        if (positional.isEmpty() && options.saveState.isNotEmpty())
            return {};

        if (positional.size() < 2)
            return "expected INPUT and OUTPUT (see --help)";

        // Reached with exactly two positional arguments, so both indexes are valid.
        options.inputs = { positional[0] };
        options.output = positional[1];
        return {};
    }
} // namespace

// Builds the text in three steps: the introduction, one block for each row of the option table,
// and the closing notes. The placeholders are replaced last, over the whole text, so the limits
// shown come from the same constants the parsers check.
juce::String usage()
{
    juce::String text = "usage: tolvo-render [options] INPUT OUTPUT\n"
                        "       tolvo-render [options] INPUT... --out-dir DIR\n"
                        "\n"
                        "Rides the voice in INPUT with TW Tolvo, exactly as the plug-in does in a host,\n"
                        "and writes the result to OUTPUT. WAV, AIFF and FLAC, mono or stereo. OUTPUT\n"
                        "gets INPUT's format and bit depth unless its extension names another format\n"
                        "(.wav, .aif/.aiff, .flac) or --format does. A 32-bit float WAV keeps levels\n"
                        "above 0 dBFS. Every file is replaced only when the render succeeds, down to its\n"
                        "last byte on the disk; a link is followed, a device or FIFO written in place.\n"
                        "An output that names an input or another output is refused. INPUT - reads\n"
                        "standard input, OUTPUT - writes WAV (or --format flac) to standard output.\n"
                        "A render that is killed leaves hidden .NAME.tolvo-render-PID.tmp-* files; the\n"
                        "next render into that folder removes them.\n"
                        "\n"
                        "options:\n";

    // The column where help text starts; continuation lines are indented by the same amount.
    constexpr int helpColumn = 21;
    const auto indent = juce::String::repeatedString (" ", helpColumn);
    for (const auto& row : optionTable)
    {
        auto left = "  " + juce::String (row.name) + (row.value != nullptr ? " " + juce::String (row.value) : juce::String());
        // Fills up to the help column but always leaves one space. "  --sidechain FILE" is 18
        // characters long and gets 3; "  --true-peak CEILING" already has 21, so it gets 1 and its
        // first line starts one column late.
        left += juce::String::repeatedString (" ", std::max (1, helpColumn - left.length()));
        const auto lines = juce::StringArray::fromLines (row.help);
        text += left + lines[0] + "\n";
        for (int i = 1; i < lines.size(); ++i)
            text += indent + lines[i] + "\n";
    }

    text += "\n"
            "At the end a summary goes to standard output (standard error when OUTPUT is -):\n"
            "the ride, peaks, and loudness in and out (integrated LUFS, loudness range LRA in\n"
            "LU, maximum true peak in dBTP, EBU R128). Errors go to standard error and the\n"
            "exit status is non-zero: also a full disk, and an input that shrinks while it\n"
            "is read.\n";

    // The parameter lines are joined with the indent because they replace a single placeholder
    // that is already indented: only the lines after the first need it. The braces are part of
    // each search text, so {max} does not match inside {lmax}. A placeholder without a replacement
    // here would be printed as it stands.
    return text.replace ("{parameters}", parameterLines().joinIntoString ("\n" + indent))
        .replace ("{max}", juce::String (maxBlockSize))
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

// The version number is a macro set at build time. Where it is not defined the text leaves the
// number out, so the code compiles either way.
juce::String versionText()
{
#ifdef JucePlugin_VersionString
    return juce::String ("tolvo-render ") + JucePlugin_VersionString + " (TW Tolvo by Tarrowin Audio)";
#else
    return "tolvo-render (TW Tolvo by Tarrowin Audio)";
#endif
}

// Walks the arguments once, left to right. Options and files may be mixed freely; the files are
// collected and only given their roles at the end, because --out-dir may come after them. An
// option given twice keeps its last value, except --set, which adds to a list.
juce::String parseArguments (const juce::StringArray& args, Options& options)
{
    juce::StringArray positional;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // Everything after "--" is a file, even when it starts with a dash, as in "-- -take.wav
        // out.wav". The inner loop uses up the rest of the arguments, so the outer one is left at
        // once.
        if (arg == "--")
        {
            for (++i; i < args.size(); ++i)
                positional.add (args[i]);
            break;
        }

        const auto* row = findOption (arg);
        if (row == nullptr)
        {
            // A lone "-" is let through as a file, since it stands for standard input or output. A
            // longer argument with a dash is taken for a mistyped option and not for a file name.
            if (arg.startsWith ("-") && arg.length() > 1)
                return "unknown option " + arg + " (see --help)";
            positional.add (arg);
            continue;
        }

        juce::String value;
        if (row->value != nullptr)
        {
            if (i + 1 >= args.size())
                return arg + " needs a value";
            // The next argument is taken whatever it looks like. Negative numbers need this: in
            // "--loudness -16" the -16 is a value, not an unknown option. Advancing i also keeps
            // the loop from reading the value again as an argument.
            value = args[++i];
        }
        if (const auto problem = row->parse (options, value); problem.isNotEmpty())
            return problem;
    }

    // Help and version need no files, so the combination rules are skipped and inputs and output
    // stay empty. This comes after the loop, so a bad argument is still reported first: "--help
    // --jobs 99" gives the error about --jobs.
    if (options.help || options.version)
        return {};
    return checkCombination (options, positional);
}
} // namespace tolvo::render
