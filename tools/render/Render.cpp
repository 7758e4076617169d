#include "Render.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvo::render
{
namespace
{
    //==============================================================================
    // Interrupt cleanup: the handler may only use async-signal-safe calls, so the
    // temporary paths live in fixed buffers.
    constexpr int maxTemps = 2;
    constexpr std::size_t maxPath = 4096;
    char tempPaths[maxTemps][maxPath] {};
    volatile std::sig_atomic_t tempInUse[maxTemps] {};

    extern "C" void removeTempsAndDie (int sig)
    {
        for (int i = 0; i < maxTemps; ++i)
            if (tempInUse[i] != 0)
                ::unlink (tempPaths[i]);

        std::signal (sig, SIG_DFL);
        std::raise (sig);
    }

    struct Failure : std::runtime_error
    {
        using std::runtime_error::runtime_error;
    };

    [[noreturn]] void fail (const juce::String& message)
    {
        throw Failure (message.toStdString());
    }

    juce::String quoted (const juce::String& path) { return "'" + path + "'"; }

    /** A file created beside its destination and renamed over it only by
        commit(); removed when it goes out of scope uncommitted. */
    class TempBeside
    {
    public:
        TempBeside (const juce::File& destination, const juce::String& what) : target (destination), description (what)
        {
            for (slot = 0; slot < maxTemps && tempInUse[slot] != 0; ++slot)
            {
            }
            jassert (slot < maxTemps);

            auto pattern = destination.getParentDirectory()
                               .getChildFile ("." + destination.getFileName() + ".tmp-XXXXXX")
                               .getFullPathName()
                               .toStdString();

            if (pattern.size() >= maxPath)
                fail ("cannot write " + description + quoted (destination.getFullPathName()) + ": the path is too long");

            // The slot is claimed before the file exists, so an interrupt arriving
            // right after mkstemp still finds the name to remove.
            std::memcpy (tempPaths[slot], pattern.c_str(), pattern.size() + 1);
            tempInUse[slot] = 1;
            const int fd = ::mkstemp (tempPaths[slot]);
            if (fd < 0)
            {
                tempInUse[slot] = 0;
                fail ("cannot write " + description + quoted (destination.getFullPathName()) + ": " + juce::String (std::strerror (errno)));
            }
            pattern = tempPaths[slot];

            // mkstemp makes the file private; the result should get the usual mode.
            const auto mask = ::umask (0);
            ::umask (mask);
            ::fchmod (fd, 0666 & ~mask);
            ::close (fd);

            file = juce::File (pattern);
        }

        ~TempBeside()
        {
            if (! committed)
            {
                file.deleteFile();
                tempInUse[slot] = 0;
            }
        }

        const juce::File& getFile() const noexcept { return file; }

        void commit()
        {
            if (std::rename (file.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
                fail ("cannot write " + description + quoted (target.getFullPathName()) + ": " + juce::String (std::strerror (errno)));

            committed = true;
            tempInUse[slot] = 0;
        }

    private:
        juce::File target, file;
        juce::String description;
        int slot = 0;
        bool committed = false;

        JUCE_DECLARE_NON_COPYABLE (TempBeside)
    };

    //==============================================================================
    juce::String plainNumber (float v)
    {
        if (std::abs (v - std::round (v)) < 1.0e-6f)
            return juce::String ((int) std::round (v));

        char text[32];
        std::snprintf (text, sizeof (text), "%g", (double) v);
        return text;
    }

    juce::String fixed (double v, int decimals)
    {
        char text[64];
        std::snprintf (text, sizeof (text), "%.*f", decimals, v);
        return text;
    }

    // "+3.5", "-2.0", "0.0": rounding to one decimal decides the sign.
    juce::String signedDb (double v)
    {
        const auto tenths = std::round (v * 10.0);
        if (tenths == 0.0)
            return "0.0";
        return (tenths > 0.0 ? "+" : "") + fixed (tenths / 10.0, 1);
    }

    juce::String peakText (float magnitude)
    {
        if (magnitude <= 0.0f)
            return "-inf dBFS";
        return signedDb (20.0 * std::log10 ((double) magnitude)) + " dBFS";
    }

    bool parseNumber (juce::String text, const juce::String& unit, double& result)
    {
        text = text.trim();
        if (unit.isNotEmpty() && text.endsWithIgnoreCase (unit))
            text = text.dropLastCharacters (unit.length()).trimEnd();

        const auto utf8 = text.toStdString();
        if (utf8.empty())
            return false;

        char* end = nullptr;
        const double v = std::strtod (utf8.c_str(), &end);
        if (end != utf8.c_str() + utf8.size() || ! std::isfinite (v))
            return false;

        result = v;
        return true;
    }

    bool parseIndex (const juce::String& text, int count, int& index)
    {
        if (text.isEmpty() || ! text.containsOnly ("0123456789") || text.length() > 3)
            return false;
        index = text.getIntValue();
        return index < count;
    }

    juce::String parameterIds (const TolvoAudioProcessor& processor)
    {
        juce::StringArray ids;
        for (auto* p : processor.getParameters())
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p))
                ids.add (withId->getParameterID());
        return ids.joinIntoString (", ");
    }

    //==============================================================================
    juce::File resolve (const juce::String& path)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    bool sameFile (const juce::File& a, const juce::File& b)
    {
        namespace fs = std::filesystem;
        std::error_code ec;
        const fs::path pa (a.getFullPathName().toStdString()), pb (b.getFullPathName().toStdString());

        if (fs::exists (pa, ec) && fs::exists (pb, ec))
            return fs::equivalent (pa, pb, ec);

        return fs::weakly_canonical (pa, ec) == fs::weakly_canonical (pb, ec);
    }

    std::unique_ptr<juce::AudioFormatReader> openAudio (juce::AudioFormatManager& formats, const juce::File& file, const char* what)
    {
        const auto name = quoted (file.getFullPathName());
        if (file.isDirectory())
            fail ("cannot read " + juce::String (what) + " " + name + ": it is a folder");
        if (! file.existsAsFile())
            fail ("cannot read " + juce::String (what) + " " + name + ": no such file");
        if (! file.hasReadAccess())
            fail ("cannot read " + juce::String (what) + " " + name + ": permission denied");

        // By content: a voice saved with an odd extension still reads.
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file.createInputStream()));
        if (reader == nullptr)
            fail ("cannot read " + juce::String (what) + " " + name + ": not a WAV, AIFF or FLAC file");

        if (reader->numChannels < 1 || reader->numChannels > 2)
            fail (juce::String (what) + " " + name + " has " + juce::String ((int) reader->numChannels)
                  + " channels; only mono and stereo files can be rendered");

        if (reader->sampleRate <= 0.0)
            fail ("cannot read " + juce::String (what) + " " + name + ": it has no sample rate");

        return reader;
    }

    juce::AudioFormat* formatNamed (juce::AudioFormatManager& formats, const juce::String& name)
    {
        for (int i = 0; i < formats.getNumKnownFormats(); ++i)
            if (formats.getKnownFormat (i)->getFormatName() == name)
                return formats.getKnownFormat (i);
        return nullptr;
    }

    // The input's depth where the format has it, else the deepest it has below
    // that (a float WAV going to FLAC becomes 24-bit), else its shallowest.
    int chooseBitDepth (juce::AudioFormat& format, int wanted)
    {
        auto depths = format.getPossibleBitDepths();
        if (depths.contains (wanted))
            return wanted;

        depths.sort();
        int best = 0;
        for (auto d : depths)
            if (d < wanted)
                best = d;

        return best > 0 ? best : (depths.isEmpty() ? wanted : depths.getFirst());
    }

    juce::AudioProcessor::BusesLayout layoutFor (int mainChannels, int sidechainChannels)
    {
        const auto set = [] (int n)
        { return n == 0 ? juce::AudioChannelSet::disabled() : juce::AudioChannelSet::canonicalChannelSet (n); };

        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set (mainChannels));
        layout.inputBuses.add (set (sidechainChannels));
        layout.outputBuses.add (set (mainChannels));
        return layout;
    }

    //==============================================================================
    class Progress
    {
    public:
        Progress (std::ostream& s, bool on, juce::int64 total, double rate)
            : stream (s), enabled (on && total > 0), totalSamples (total), sampleRate (rate)
        {
        }

        void update (juce::int64 done, double elapsed)
        {
            if (! enabled || elapsed - lastShown < 0.1)
                return;

            lastShown = elapsed;
            const double fraction = (double) done / (double) totalSamples;
            constexpr int width = 30;
            const int filled = juce::jlimit (0, width, (int) (fraction * width));
            const double speed = elapsed > 0.0 ? ((double) done / sampleRate) / elapsed : 0.0;
            const int secs = (int) elapsed;

            char line[160];
            std::snprintf (line, sizeof (line), "\r[%s%s] %3d%%  %d:%02d elapsed  %.1fx realtime ", std::string ((size_t) filled, '#').c_str(), std::string ((size_t) (width - filled), '-').c_str(), (int) (fraction * 100.0), secs / 60, secs % 60, speed);
            stream << line << std::flush;
            drawn = true;
        }

        void finish()
        {
            if (drawn)
                stream << "\r" << std::string (79, ' ') << "\r" << std::flush;
            drawn = false;
        }

    private:
        std::ostream& stream;
        bool enabled;
        juce::int64 totalSamples;
        double sampleRate;
        double lastShown = -1.0;
        bool drawn = false;
    };

    //==============================================================================
    juce::MemoryBlock loadState (const juce::File& file)
    {
        const auto name = quoted (file.getFullPathName());
        juce::MemoryBlock chunk;
        if (! file.existsAsFile() || ! file.loadFileAsData (chunk))
            fail ("cannot read the state " + name + ": no such file");

        const auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
        if (xml == nullptr || ! xml->hasTagName ("STATE"))
            fail (name + " is not a state saved by TW Tolvo");

        return chunk;
    }

    Summary render (const Options& options, TolvoAudioProcessor& processor, const juce::MemoryBlock& stateToSave, std::ostream& err, bool showProgress)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();

        const auto inputFile = resolve (options.input);
        const auto outputFile = resolve (options.output);

        auto voice = openAudio (formats, inputFile, "the input");
        const double rate = voice->sampleRate;
        const int mainChannels = (int) voice->numChannels;
        const juce::int64 length = voice->lengthInSamples;

        std::unique_ptr<juce::AudioFormatReader> music;
        int musicChannels = 0;
        if (options.sidechain.isNotEmpty())
        {
            const auto musicFile = resolve (options.sidechain);
            music = openAudio (formats, musicFile, "the sidechain");
            musicChannels = (int) music->numChannels;

            if (std::abs (music->sampleRate - rate) > 1.0e-6)
                fail ("the sidechain " + quoted (musicFile.getFullPathName()) + " runs at " + plainNumber ((float) music->sampleRate)
                      + " Hz but the input at " + plainNumber ((float) rate) + " Hz; resample one of them first");
        }

        if (outputFile.isDirectory())
            fail ("cannot write " + quoted (outputFile.getFullPathName()) + ": it is a folder");
        if (sameFile (inputFile, outputFile))
            fail ("OUTPUT " + quoted (outputFile.getFullPathName()) + " is the same file as INPUT; choose another name");
        if (! outputFile.getParentDirectory().isDirectory())
            fail ("cannot write " + quoted (outputFile.getFullPathName()) + ": no such folder");

        auto* format = formats.findFormatForFileExtension (outputFile.getFileExtension());
        if (format == nullptr)
            format = formatNamed (formats, voice->getFormatName());
        if (format == nullptr)
            fail ("cannot write " + quoted (outputFile.getFullPathName()) + ": unknown format");

        const int bits = chooseBitDepth (*format, (int) voice->bitsPerSample);

        if (! processor.setBusesLayout (layoutFor (mainChannels, musicChannels)))
            fail ("the plug-in refused " + juce::String (mainChannels) + " input and " + juce::String (musicChannels) + " sidechain channels");

        const int block = options.blockSize;
        processor.setRateAndBufferSizeDetails (rate, block);
        processor.prepareToPlay (rate, block);

        TempBeside tempOutput (outputFile, {});
        std::unique_ptr<TempBeside> tempLog;
        if (options.log.isNotEmpty())
        {
            const auto logFile = resolve (options.log);
            if (logFile.isDirectory())
                fail ("cannot write the log " + quoted (logFile.getFullPathName()) + ": it is a folder");
            tempLog = std::make_unique<TempBeside> (logFile, "the log ");
        }

        std::unique_ptr<juce::AudioFormatWriter> writer;
        {
            auto stream = std::make_unique<juce::FileOutputStream> (tempOutput.getFile());
            if (! stream->openedOk())
                fail ("cannot write " + quoted (outputFile.getFullPathName()) + ": " + stream->getStatus().getErrorMessage());

            writer.reset (format->createWriterFor (stream.get(), rate, (unsigned int) mainChannels, bits, {}, 0));
            if (writer == nullptr)
                fail ("cannot write " + quoted (outputFile.getFullPathName()) + " as " + format->getFormatName()
                      + " at " + juce::String (bits) + " bits and " + plainNumber ((float) rate) + " Hz");
            stream.release(); // the writer owns it now
        }

        Summary summary;
        summary.samples = length;
        summary.sampleRate = rate;
        summary.channels = mainChannels;

        const int totalChannels = mainChannels + musicChannels;
        juce::AudioBuffer<float> work (totalChannels, block);
        juce::MidiBuffer midi;
        auto& engine = processor.engine;
        const int pointLength = engine.pointLength;
        int lastWrite = engine.historyWrite.load();
        juce::int64 pointIndex = 0;

        Progress progress (err, showProgress, length, rate);
        const auto started = std::chrono::steady_clock::now();
        const auto elapsed = [&started]
        { return std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count(); };

        for (juce::int64 position = 0; position < length; position += block)
        {
            const int n = (int) std::min ((juce::int64) block, length - position);

            // The host's view of this block: main channels, then the sidechain.
            juce::AudioBuffer<float> buffer (work.getArrayOfWritePointers(), totalChannels, n);
            juce::AudioBuffer<float> mainView (work.getArrayOfWritePointers(), mainChannels, n);

            if (! voice->read (&mainView, 0, n, position, true, true))
                fail ("cannot read the input " + quoted (inputFile.getFullPathName()) + ": the file is damaged");

            if (music != nullptr)
            {
                juce::AudioBuffer<float> musicView (work.getArrayOfWritePointers() + mainChannels, musicChannels, n);
                const auto available = (int) juce::jlimit ((juce::int64) 0, (juce::int64) n, music->lengthInSamples - position);
                musicView.clear();
                if (available > 0 && ! music->read (&musicView, 0, available, position, true, true))
                    fail ("cannot read the sidechain " + quoted (options.sidechain) + ": the file is damaged");
            }

            for (int c = 0; c < mainChannels; ++c)
                summary.peakIn = std::max (summary.peakIn, mainView.getMagnitude (c, 0, n));

            processor.processBlock (buffer, midi);

            for (int c = 0; c < mainChannels; ++c)
            {
                const float* samples = mainView.getReadPointer (c);
                for (int i = 0; i < n; ++i)
                {
                    const float m = std::abs (samples[i]);
                    summary.peakOut = std::max (summary.peakOut, m);
                    summary.clips += m > 1.0f ? 1 : 0;
                }
            }

            if (! writer->writeFromAudioSampleBuffer (mainView, 0, n))
                fail ("cannot write " + quoted (outputFile.getFullPathName()) + ": the disk refused the data");

            // The points the engine finished in this block.
            const int write = engine.historyWrite.load();
            for (int k = lastWrite; k != write; k = (k + 1) % tolvo::Engine::historyLength)
            {
                Point p;
                p.time = (double) (pointIndex++ * pointLength) / rate;
                p.in = engine.historyIn[(size_t) k].load();
                p.out = engine.historyOut[(size_t) k].load();
                p.gain = engine.historyGain[(size_t) k].load();
                p.target = engine.historyTarget[(size_t) k].load();
                summary.points.push_back (p);
            }
            lastWrite = write;

            progress.update (position + n, elapsed());
        }

        writer.reset(); // finishes the header and closes the file
        progress.finish();
        summary.wallSeconds = elapsed();
        summary.learnedLevel = engine.learnedLevel.load();

        std::vector<float> ins, outs;
        ins.reserve (summary.points.size());
        outs.reserve (summary.points.size());
        for (const auto& p : summary.points)
        {
            summary.mostUp = std::max (summary.mostUp, p.gain);
            summary.mostDown = std::min (summary.mostDown, p.gain);
            ins.push_back (p.in);
            outs.push_back (p.out);
        }
        summary.spreads = measureLoudToQuiet (ins.data(), outs.data(), ins.size());

        if (tempLog != nullptr)
        {
            if (! tempLog->getFile().replaceWithText (formatLog (summary.points)))
                fail ("cannot write the log " + quoted (resolve (options.log).getFullPathName()));
            tempLog->commit();
        }

        if (options.saveState.isNotEmpty() && ! resolve (options.saveState).replaceWithData (stateToSave.getData(), stateToSave.getSize()))
            fail ("cannot write the state " + quoted (resolve (options.saveState).getFullPathName()));

        tempOutput.commit();
        return summary;
    }
} // namespace

//==============================================================================
juce::String usage()
{
    const juce::String text = "usage: tolvo-render [options] INPUT OUTPUT\n"
                              "\n"
                              "Rides the voice in INPUT with TW Tolvo, exactly as the plug-in does in a host,\n"
                              "and writes the result to OUTPUT. WAV, AIFF and FLAC, mono or stereo. OUTPUT\n"
                              "gets INPUT's format and bit depth unless its extension names another format\n"
                              "(.wav, .aif/.aiff, .flac). A 32-bit float WAV keeps levels above 0 dBFS.\n"
                              "OUTPUT is replaced only when the render succeeds.\n"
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
                              "  --state FILE       start from a state saved by the plug-in (a preset)\n"
                              "  --save-state FILE  write the state after all --set values, to reuse as a\n"
                              "                     preset; without INPUT and OUTPUT only the state is written\n"
                              "  --block N          block size, 1 to {max} (default {default})\n"
                              "  --log FILE.csv     the ride, one row per 20 ms point over the whole file:\n"
                              "                     time_s (where the point starts), in_db, out_db, gain_db,\n"
                              "                     target_db\n"
                              "  --quiet            no progress bar (it is drawn only on a terminal anyway)\n"
                              "  --help             this text\n"
                              "  --version          the version\n"
                              "\n"
                              "At the end a summary goes to standard output; errors go to standard error\n"
                              "and the exit status is non-zero.\n";

    return text.replace ("{max}", juce::String (maxBlockSize)).replace ("{default}", juce::String (defaultBlockSize));
}

juce::String versionText()
{
#ifdef JucePlugin_VersionString
    return juce::String ("tolvo-render ") + JucePlugin_VersionString + " (TW Tolvo by Tarrowin Audio)";
#else
    return "tolvo-render (TW Tolvo by Tarrowin Audio)";
#endif
}

juce::String parseArguments (const juce::StringArray& args, Options& options)
{
    juce::StringArray positional;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const auto needValue = [&] (juce::String& into) -> juce::String
        {
            if (i + 1 >= args.size())
                return arg + " needs a value";
            into = args[++i];
            return {};
        };

        juce::String problem;
        if (arg == "--help" || arg == "-h")
            options.help = true;
        else if (arg == "--version")
            options.version = true;
        else if (arg == "--quiet" || arg == "-q")
            options.quiet = true;
        else if (arg == "--sidechain")
            problem = needValue (options.sidechain);
        else if (arg == "--state")
            problem = needValue (options.state);
        else if (arg == "--save-state")
            problem = needValue (options.saveState);
        else if (arg == "--log")
            problem = needValue (options.log);
        else if (arg == "--set")
        {
            juce::String pair;
            problem = needValue (pair);
            if (problem.isEmpty())
            {
                if (! pair.containsChar ('=') || pair.upToFirstOccurrenceOf ("=", false, false).trim().isEmpty())
                    return "--set needs ID=VALUE, e.g. --set target=-18";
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
                if (! parseNumber (text, {}, v) || v != std::floor (v) || v < 1.0 || v > (double) maxBlockSize)
                    return "--block must be a whole number between 1 and " + juce::String (maxBlockSize);
                options.blockSize = (int) v;
            }
        }
        else if (arg == "--")
        {
            for (++i; i < args.size(); ++i)
                positional.add (args[i]);
        }
        else if (arg.startsWith ("-") && arg.length() > 1)
            return "unknown option " + arg + " (see --help)";
        else
            positional.add (arg);

        if (problem.isNotEmpty())
            return problem;
    }

    if (options.help || options.version)
        return {};

    if (positional.size() > 2)
        return "too many files: " + positional.joinIntoString (" ") + " (expected INPUT OUTPUT)";

    if (positional.isEmpty() && options.saveState.isNotEmpty())
        return {};

    if (positional.size() < 2)
        return "expected INPUT and OUTPUT (see --help)";

    options.input = positional[0];
    options.output = positional[1];
    return {};
}

juce::String applySetting (TolvoAudioProcessor& processor, const juce::String& id, const juce::String& value)
{
    auto* param = processor.parameters.getParameter (id);
    if (param == nullptr)
        return "unknown parameter " + quoted (id) + "; the parameters are " + parameterIds (processor);

    float plain = 0.0f;

    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param))
    {
        const auto& names = choice->choices;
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
        const auto rangeText = id + " must be between " + plainNumber (range.start) + " and " + plainNumber (range.end)
                               + (unit.isNotEmpty() ? " " + unit : juce::String());

        double v = 0.0;
        if (! parseNumber (value, unit, v))
            return quoted (value) + " is not a number; " + rangeText;
        if (v < (double) range.start || v > (double) range.end)
            return rangeText;
        plain = (float) v;
    }
    else
    {
        return "parameter " + quoted (id) + " cannot be set from the command line";
    }

    auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
    param->setValueNotifyingHost (ranged != nullptr ? ranged->convertTo0to1 (plain) : plain);
    return {};
}

juce::String formatSummary (const Summary& s)
{
    const double seconds = s.sampleRate > 0.0 ? (double) s.samples / s.sampleRate : 0.0;
    juce::String text;
    const auto line = [&text] (const char* label, const juce::String& value)
    {
        text << juce::String (label).paddedRight (' ', 15) << value << "\n";
    };

    line ("duration", fixed (seconds, 2) + " s (" + (s.channels == 1 ? "mono" : "stereo") + ", " + plainNumber ((float) s.sampleRate) + " Hz)");
    line ("speed", s.wallSeconds > 0.0 ? fixed (seconds / s.wallSeconds, 1) + "x realtime" : juce::String ("-"));
    line ("learned level", s.learnedLevel > -100.0f ? fixed (s.learnedLevel, 1) + " dB" : juce::String ("waiting for the voice"));
    line ("gain used", signedDb (s.mostUp) + " dB up, " + signedDb (s.mostDown) + " dB down");
    line ("peak", "in " + peakText (s.peakIn) + ", out " + peakText (s.peakOut));
    line ("clips", juce::String (s.clips) + (s.clips == 1 ? " sample" : " samples") + " over 0 dBFS in the output");
    line ("loud to quiet", s.spreads.hasVoice() ? fixed (s.spreads.in, 1) + " dB in -> " + fixed (s.spreads.out, 1) + " dB out" : juce::String ("not enough voice"));
    return text;
}

juce::String formatLog (const std::vector<Point>& points)
{
    juce::MemoryOutputStream csv;
    csv << "time_s,in_db,out_db,gain_db,target_db\n";
    char row[160];
    for (const auto& p : points)
    {
        std::snprintf (row, sizeof (row), "%.3f,%.3f,%.3f,%.3f,%.3f\n", p.time, (double) p.in, (double) p.out, (double) p.gain, (double) p.target);
        csv << row;
    }
    return csv.toString();
}

int run (const juce::StringArray& args, std::ostream& out, std::ostream& err, bool showProgress)
{
    const auto report = [&err] (const juce::String& message)
    {
        err << "tolvo-render: " << message.toStdString() << "\n";
        return 1;
    };

    Options options;
    if (const auto problem = parseArguments (args, options); problem.isNotEmpty())
        return report (problem);

    if (options.help)
    {
        out << usage().toStdString();
        return 0;
    }
    if (options.version)
    {
        out << versionText().toStdString() << "\n";
        return 0;
    }

    try
    {
        TolvoAudioProcessor processor;

        if (options.state.isNotEmpty())
        {
            const auto chunk = loadState (resolve (options.state));
            processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
        }

        for (const auto& [id, value] : options.settings)
            if (const auto problem = applySetting (processor, id, value); problem.isNotEmpty())
                return report (problem);

        juce::MemoryBlock state;
        if (options.saveState.isNotEmpty())
            processor.getStateInformation (state);

        if (options.input.isEmpty())
        {
            const auto file = resolve (options.saveState);
            if (! file.replaceWithData (state.getData(), state.getSize()))
                return report ("cannot write the state " + quoted (file.getFullPathName()));
            return 0;
        }

        const auto summary = render (options, processor, state, err, showProgress && ! options.quiet);
        out << formatSummary (summary).toStdString() << std::flush;
        return 0;
    }
    catch (const Failure& failure)
    {
        return report (failure.what());
    }
}

void installInterruptCleanup()
{
    for (int sig : { SIGINT, SIGTERM, SIGHUP })
        std::signal (sig, removeTempsAndDie);
}
} // namespace tolvo::render
