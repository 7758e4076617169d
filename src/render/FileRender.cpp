#include "render/FileRender.h"

#include "render/AlignedRide.h"
#include "render/AudioFiles.h"
#include "render/AudioHeader.h"
#include "render/Even.h"
#include "render/Normalise.h"
#include "render/Progress.h"
#include "render/RidePicture.h"
#include "render/Settings.h"
#include "render/Text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>

namespace tolvo::render
{
namespace
{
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

    /** The settings that shape the ride, for the picture's title line. */
    juce::String rideSettings (TolvoAudioProcessor& processor, const Summary& s, bool sidechain)
    {
        juce::StringArray parts;
        const auto mode = choiceName (processor, "levelMode");
        if (s.even.evened())
            parts.add ("evened to " + fixed (s.even.target, 1) + " dB, the level learned from the whole file");
        else if (mode == "Manual")
            parts.add ("Manual, level " + plainNumber (parameterValue (processor, "target")) + " dB");
        else
            parts.add (tolvo::RideFeed::hasLevel (s.learnedLevel) ? "Auto, learned " + fixed (s.learnedLevel, 1) + " dB" : juce::String ("Auto, nothing learned"));
        if (sidechain)
            parts.add ("over music " + signedDb (parameterValue (processor, "over")) + " dB");
        parts.add ("amount " + plainNumber (parameterValue (processor, "range")) + " dB");
        parts.add ("speed " + choiceName (processor, "speed"));
        parts.add ("ignore below " + plainNumber (parameterValue (processor, "floor")) + " dB");
        return parts.joinIntoString (", ");
    }

    std::unique_ptr<OutputFile> sideOutput (const juce::String& path, const juce::String& what)
    {
        return path.isEmpty() ? nullptr : std::make_unique<OutputFile> (path, what);
    }

    // Extensions of audio formats the renderer does not write: such a name is
    // refused rather than given WAV, AIFF or FLAC under a name that lies.
    const juce::StringArray otherAudioExtensions { ".mp3", ".mp2", ".ogg", ".oga", ".opus", ".m4a", ".m4b", ".aac", ".mp4", ".wma", ".ac3", ".eac3", ".dts", ".ape", ".wv", ".alac", ".caf", ".w64", ".au", ".snd", ".raw", ".pcm", ".amr", ".spx", ".tta", ".mka", ".webm", ".aifc", ".rf64", ".voc", ".sd2", ".mpc", ".dsf", ".dff" };

    /** The format OUTPUT's name asks for, refusing a name or a --format that says otherwise. */
    juce::AudioFormat* formatForName (juce::AudioFormatManager& formats, const Options& options, const OutputFile& output)
    {
        const auto extension = options.output == "-" ? juce::String() : resolve (options.output).getFileExtension().toLowerCase();
        if (otherAudioExtensions.contains (extension))
            fail ("cannot write " + output.getName() + ": tolvo-render writes WAV, AIFF and FLAC, not "
                  + extension.substring (1).toUpperCase() + "; name OUTPUT .wav, .aif or .flac");

        auto* byName = extension.isNotEmpty() ? formats.findFormatForFileExtension (extension) : nullptr;
        if (options.format.isEmpty())
            return byName;

        auto* asked = formats.findFormatForFileExtension ("." + options.format);
        if (byName != nullptr && byName != asked)
            fail ("--format " + options.format + " contradicts OUTPUT " + output.getName() + ": leave out --format, or name OUTPUT ."
                  + options.format);
        return asked;
    }

    void writePng (OutputFile& temp, const juce::Image& image)
    {
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream (image, png);
        temp.write (png.getData(), png.getDataSize());
    }
} // namespace

FileRender::FileRender (const Options& o, TolvoAudioProcessor& p, std::ostream& e, bool showProgress)
    : options (o), processor (p), err (e), progress (e, showProgress)
{
    // One bar across the passes: a pass over the file is one unit; --loudness
    // keeps one more for the limiting passes it may need; the pictures are quick.
    progress.setTotal ((options.even ? 1.0 : 0.0) + (options.loudness.has_value() ? 2.0 : 0.0) + 1.0 + writingShare);
    formats.registerBasicFormats();
    inputName = render::inputName (options.inputs[0]);
    block = options.blockSize;

    // The output first: a stream input is copied beside it.
    output = std::make_unique<OutputFile> (options.output, juce::String());
    const auto& destination = output->getDestination();
    openSources (destination.kind == Destination::Kind::replace ? destination.file.getParentDirectory()
                                                                : juce::File::getSpecialLocation (juce::File::tempDirectory));

    // The preset is the settings alone, taken before anything below touches the state.
    if (options.saveState.isNotEmpty())
        processor.getStateInformation (stateToSave);

    if (! processor.setBusesLayout (layoutFor (mainChannels, musicChannels)))
        fail ("the plug-in refused " + juce::String (mainChannels) + " input and " + juce::String (musicChannels) + " sidechain channels");
    prepare();

    claimOutputs();

    source = std::make_unique<RideSource> (*voice, music.get(), inputName, render::inputName (options.sidechain), block);
    started = std::chrono::steady_clock::now();

    summary.input = options.inputs[0] == "-" ? juce::String ("-") : inputName;
    summary.toStandardOutput = output->getDestination().kind == Destination::Kind::standardOutput;
    summary.output = summary.toStandardOutput ? juce::String ("-") : resolve (options.output).getFullPathName();
    summary.samples = length;
    summary.sampleRate = rate;
    summary.sidechain = music != nullptr;
    summary.channels = mainChannels;
}

FileRender::~FileRender() = default;

void FileRender::prepare()
{
    processor.setRateAndBufferSizeDetails (rate, block);
    processor.prepareToPlay (rate, block);
}

double FileRender::elapsed() const
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
}

void FileRender::openSources (const juce::File& copyFolder)
{
    // Standard input, a FIFO or a device can be read once, in order; the
    // header check and every pass need to read at will.
    if (isStreamInput (options.inputs[0]))
        voiceCopy = spoolInput (options.inputs[0], copyFolder, "the input");
    inputFile = voiceCopy != nullptr ? voiceCopy->getFile() : resolve (options.inputs[0]);
    voice = openAudio (inputFile, "the input", err, inputName);
    rate = voice->sampleRate;
    mainChannels = (int) voice->numChannels;
    length = voice->lengthInSamples;

    if (options.sidechain.isNotEmpty())
    {
        if (isStreamInput (options.sidechain))
            musicCopy = spoolInput (options.sidechain, copyFolder, "the sidechain");
        const auto musicFile = musicCopy != nullptr ? musicCopy->getFile() : resolve (options.sidechain);
        music = openAudio (musicFile, "the sidechain", err, render::inputName (options.sidechain));
        musicChannels = (int) music->numChannels;

        if (std::abs (music->sampleRate - rate) > 1.0e-6)
            fail ("the sidechain " + quoted (render::inputName (options.sidechain)) + " runs at " + plainNumber ((float) music->sampleRate)
                  + " Hz but the input at " + plainNumber ((float) rate) + " Hz; resample one of them first");
    }
}

void FileRender::claimOutputs()
{
    // Every file this render writes is claimed before the first sample, so a
    // path that cannot be written fails now and not after an hour of audio.
    const auto& destination = output->getDestination();
    const auto name = output->getName();
    if (voiceCopy == nullptr && destination.kind != Destination::Kind::standardOutput && sameFile (inputFile, destination.file))
        fail ("OUTPUT " + name + " is the same file as INPUT; choose another name");

    auto* format = formatForName (formats, options, *output);
    if (format == nullptr)
        format = formatNamed (formats, voice->getFormatName());
    if (format == nullptr)
        fail ("cannot write " + name + ": unknown format");
    if (destination.isStream() && format->getFormatName() == "AIFF file")
        fail ("cannot write " + name + " as AIFF: an AIFF header must give the length before the audio; stream WAV or FLAC (--format)");

    const int bits = chooseBitDepth (*format, (int) voice->bitsPerSample);
    if (const auto tooLarge = outputSizeProblem (format->getFormatName(), length, mainChannels, bits); tooLarge.isNotEmpty())
        fail ("cannot write " + name + ": " + tooLarge);
    floatOutput = format->getFormatName() == "WAV file" && bits == 32; // the WAV writer writes 32 bits as float
    summary.bits = bits;
    summary.floatOutput = floatOutput;

    logFile = sideOutput (options.log, "the log ");
    pictureFile = sideOutput (options.picture, "the picture ");
    shotFile = sideOutput (options.editorShot, "the editor shot ");
    stateFile = sideOutput (options.saveState, "the state ");

    const bool wav = format->getFormatName() == "WAV file";
    auto stream = output->createStream (wav ? length * mainChannels * bits / 8 : -1);
    writer.reset (format->createWriterFor (stream.get(), rate, (unsigned int) mainChannels, bits, {}, 0));
    if (writer == nullptr)
        fail ("cannot write " + name + " as " + format->getFormatName()
              + " at " + juce::String (bits) + " bits and " + plainNumber ((float) rate) + " Hz");
    stream.release(); // the writer owns it now
}

void FileRender::evenPass()
{
    const bool rangeGiven = std::any_of (options.settings.begin(), options.settings.end(), [] (const auto& s)
                                         { return s.first == "range"; });
    progress.beginStage ("measuring", 1.0);
    summary.even = evenToWholeFile (*voice, inputName, processor, block, rangeGiven, [&] (juce::int64 done)
                                    { progress.update ((double) done / (double) std::max<juce::int64> (1, length)); });
}

void FileRender::loudnessPasses()
{
    // The ride is deterministic, so passes over the input find the gain first
    // and nothing of the file is held in memory.
    auto& normalisation = summary.normalisation;
    normalisation.asked = true;
    normalisation.targetLufs = *options.loudness;
    normalisation.ceilingDbtp = options.truePeak;

    int passes = 0;
    const RidePass pass = [&] (const std::function<void (juce::AudioBuffer<float>&, int)>& ridden)
    {
        // The first pass measures the ridden file; each further one runs the
        // limiter and takes half of what is left of the limiting share.
        if (passes++ == 0)
        {
            progress.beginStage ("measuring", 1.0);
        }
        else
        {
            progress.beginStage ("limiting", limitingShare / 2.0);
            limitingShare /= 2.0;
        }

        prepare();
        AlignedRide ride (processor, *source, length, block);
        ride.run ([&] (juce::AudioBuffer<float>& out)
                  { ridden (out, out.getNumSamples()); },
                  nullptr,
                  [&] (juce::int64 position, int n)
                  { progress.update ((double) (position + n) / (double) ride.getRiddenLength()); });
    };

    const auto plan = planGain (pass, mainChannels, rate, block, normalisation.targetLufs, normalisation.ceilingDbtp);
    normalisation.normalised = plan.normalised;
    normalisation.gainDb = plan.gainDb;
    normalisation.notNormalised = plan.notNormalised;
    prepare();
}

void FileRender::writeAudio (juce::AudioBuffer<float>& out)
{
    // An integer file cuts what lies over 0 dBFS, as the writer would: the
    // summary measures what is written.
    const int n = out.getNumSamples();
    for (int c = 0; c < mainChannels; ++c)
    {
        float* samples = out.getWritePointer (c);
        for (int i = 0; i < n; ++i)
        {
            const float m = std::abs (samples[i]);
            summary.peakRidden = std::max (summary.peakRidden, m);
            if (m > 1.0f)
            {
                ++summary.clips;
                if (! floatOutput)
                    samples[i] = samples[i] > 0.0f ? 1.0f : -1.0f;
            }
            summary.peakOut = std::max (summary.peakOut, std::abs (samples[i]));
        }
    }

    if (! writer->writeFromAudioSampleBuffer (out, 0, n))
    {
        auto why = output->streamError();
        if (why.isEmpty())
            why = output->getDestination().isStream() ? "the stream was closed" : "the disk refused the data";
        fail ("cannot write " + output->getName() + ": " + why);
    }
}

namespace
{
    // The most the gain moved either way and the loud-to-quiet spreads, from the points.
    void summarisePoints (Summary& summary)
    {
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
    }
} // namespace

// The window, as a host shows it: open through the last seconds of the file.
// Returns the sample its first refresh comes at.
juce::int64 FileRender::openShot()
{
    if (shotFile == nullptr)
        return std::numeric_limits<juce::int64>::max();

    shot = std::make_unique<EditorShot> (processor, options.dark, options.scale);
    return std::max ((juce::int64) 0, length - (juce::int64) std::llround (EditorShot::watchSeconds * rate));
}

void FileRender::ridePass()
{
    // The window refreshes on the editor's 33 ms rhythm in audio time.
    auto nextTick = openShot();
    const auto tickLength = std::max ((juce::int64) 1, (juce::int64) std::llround (EditorShot::tickSeconds * rate));

    const auto& feed = processor.rideFeed();
    summary.pointSeconds = (double) feed.pointLength() / rate;
    summary.points.reserve ((size_t) (length / feed.pointLength() + 1));
    auto cursor = feed.cursorNow();
    LoudnessMeter loudnessIn (mainChannels, rate), loudnessOut (mainChannels, rate);

    // What leaves the ride (after gain and limiter, with --loudness) is
    // measured and written here.
    const DeliveryStage::Sink deliver = [&] (juce::AudioBuffer<float>& out)
    {
        writeAudio (out);
        loudnessOut.add (out, out.getNumSamples());
    };
    auto& normalisation = summary.normalisation;
    std::unique_ptr<DeliveryStage> delivery;
    if (normalisation.normalised)
        delivery = std::make_unique<DeliveryStage> (mainChannels, rate, block, normalisation.gainDb, normalisation.ceilingDbtp);

    if (options.loudness.has_value())
        progress.beginStage ("limiting", limitingShare); // what the passes did not need
    progress.beginStage ("riding", 1.0);

    // The file is written in line with the input; the history points and the
    // window follow the processor's own time, which runs the latency behind
    // (the points of the last stretch of the input come during its tail).
    AlignedRide ride (processor, *source, length, block);
    const auto heard = [&] (const juce::AudioBuffer<float>& in)
    {
        for (int c = 0; c < mainChannels; ++c)
            summary.peakIn = std::max (summary.peakIn, in.getMagnitude (c, 0, in.getNumSamples()));
        loudnessIn.add (in, in.getNumSamples());
    };
    const auto ridden = [&] (juce::AudioBuffer<float>& out)
    {
        if (delivery != nullptr)
            delivery->add (out, out.getNumSamples(), deliver);
        else
            deliver (out);
    };
    const auto rode = [&] (juce::int64 position, int n)
    {
        if (music != nullptr && feed.musicSteers())
            summary.musicSamples += juce::jlimit ((juce::int64) 0, (juce::int64) n, length - position);

        // The points the engine finished in this block: a block never holds as
        // many as the feed keeps, so none is lost.
        static_assert (maxBlockSize / tolvo::RideFeed::minPointLength < tolvo::RideFeed::length);
        const auto lost = feed.readSince (cursor, [&] (const Point& p) { summary.points.push_back (p); });
        jassert (lost == 0);
        juce::ignoreUnused (lost);

        for (; shot != nullptr && nextTick <= position + n; nextTick += tickLength)
            shot->tick();

        progress.update ((double) (position + n) / (double) ride.getRiddenLength());
    };
    ride.run (ridden, heard, rode);

    if (delivery != nullptr)
    {
        delivery->finish (deliver);
        normalisation.limiterDb = delivery->largestReductionDb();
        normalisation.limiterSeconds = delivery->reducedSeconds();
    }

    writer.reset(); // finishes the header
    output->finishStream(); // every byte on the disk, or one line and the old file kept
    summary.wallSeconds = elapsed();
    summary.learnedLevel = feed.learnedLevel();
    summary.loudnessIn = loudnessIn.result();
    summary.loudnessOut = loudnessOut.result();
    normalisation.targetMet = normalisation.normalised && summary.loudnessOut.hasIntegrated()
                              && std::abs (summary.loudnessOut.integrated - normalisation.targetLufs) <= 0.1;
    summarisePoints (summary);
}

void FileRender::writeSideOutputs()
{
    progress.beginStage ("writing", writingShare);
    if (logFile != nullptr)
    {
        const auto csv = formatLog (summary.points, summary.pointSeconds).toStdString();
        logFile->write (csv.data(), csv.size());
    }

    if (pictureFile != nullptr)
    {
        PictureInfo info;
        info.width = options.pictureWidth;
        info.height = options.pictureHeight;
        info.dark = options.dark;
        info.title = options.inputs[0] == "-" ? inputName : inputFile.getFileName();
        info.settings = rideSettings (processor, summary, music != nullptr);
        info.rangeDb = parameterValue (processor, "range");
        info.floorDb = parameterValue (processor, "floor");
        info.pointSeconds = summary.pointSeconds;
        writePng (*pictureFile, paintRidePicture (summary.points, info));
    }

    if (shot != nullptr)
        writePng (*shotFile, shot->snapshot());

    if (stateFile != nullptr)
        stateFile->write (stateToSave.getData(), stateToSave.getSize());
}

Summary FileRender::commit()
{
    progress.finish();
    for (auto* file : { logFile.get(), pictureFile.get(), shotFile.get(), stateFile.get() })
        if (file != nullptr)
            file->commit();
    output->commit();
    return std::move (summary);
}
} // namespace tolvo::render
