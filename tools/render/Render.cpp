/*
 * Renders one audio file through the plug-in offline, block by block, as a host would. It checks
 * inputs, formats and paths first, then prepares the processor, claims the output files, and runs
 * a single loop that reads, measures, processes, measures again and writes. The engine's history
 * points are gathered in that loop and later feed the figures, the log and the picture. Results go
 * to temporary files that are committed only at the very end, and problems leave through fail,
 * which throws.
 */
#include "Render.h"

#include "AudioFiles.h"
#include "AudioHeader.h"
#include "EditorShot.h"
#include "RidePicture.h"
#include "TempFile.h"
#include "Text.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <ostream>

namespace tolvo::render
{
namespace
{
    juce::AudioProcessor::BusesLayout layoutFor (int mainChannels, int sidechainChannels)
    {
        // A sidechain of 0 channels still gets its bus, marked disabled, so the layout has two
        // inputs whether or not there is music.
        const auto set = [] (int n)
        { return n == 0 ? juce::AudioChannelSet::disabled() : juce::AudioChannelSet::canonicalChannelSet (n); };

        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set (mainChannels));
        layout.inputBuses.add (set (sidechainChannels));
        layout.outputBuses.add (set (mainChannels));
        return layout;
    }

    class Progress
    {
    public:
        Progress (std::ostream& s, bool on, juce::int64 total, double rate)
            : stream (s), enabled (on && total > 0), totalSamples (total), sampleRate (rate)
        {
        }

        void update (juce::int64 done, double elapsed)
        {
            // At most ten redraws a second. lastShown starts at -1, so the first update draws at
            // once. A total of 0 leaves enabled false, which also keeps the division below away
            // from zero.
            if (! enabled || elapsed - lastShown < 0.1)
                return;

            lastShown = elapsed;
            const double fraction = (double) done / (double) totalSamples;
            constexpr int width = 30;
            // Half way, 0.5 * 30 gives 15 hashes and 15 dashes. The clamp keeps both string
            // lengths from going negative.
            const int filled = juce::jlimit (0, width, (int) (fraction * width));
            const double speed = elapsed > 0.0 ? ((double) done / sampleRate) / elapsed : 0.0;
            const int secs = (int) elapsed;

            char line[160];
            // The leading \r returns to the start of the line, so each bar overwrites the last.
            // The temporary strings live until the call ends, which is long enough for their c_str
            // pointers.
            std::snprintf (line, sizeof (line), "\r[%s%s] %3d%%  %d:%02d elapsed  %.1fx realtime ", std::string ((size_t) filled, '#').c_str(), std::string ((size_t) (width - filled), '-').c_str(), (int) (fraction * 100.0), secs / 60, secs % 60, speed);
            stream << line << std::flush;
            drawn = true;
        }

        void finish()
        {
            // Blanks the bar with spaces so later text starts on an empty line. Nothing is written
            // if no bar was drawn.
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

    float plain (TolvoAudioProcessor& processor, const char* id)
    {
        // The parameter stores a 0 to 1 position; convertFrom0to1 turns it into the real unit,
        // such as dB. An unknown id reads as 0.
        auto* p = processor.parameters.getParameter (id);
        return p != nullptr ? p->convertFrom0to1 (p->getValue()) : 0.0f;
    }

    juce::String choiceName (TolvoAudioProcessor& processor, const char* id)
    {
        auto* p = processor.parameters.getParameter (id);
        return p != nullptr ? p->getCurrentValueAsText() : juce::String();
    }

    /** The settings that shape the ride, for the picture's title line. */
    juce::String rideSettings (TolvoAudioProcessor& processor, const Summary& s, bool sidechain)
    {
        juce::StringArray parts;
        const auto mode = choiceName (processor, "levelMode");
        // The choice is matched by its displayed text, and any other text is described as Auto.
        // That branch needs s.learnedLevel filled in already; -100 or lower counts as nothing
        // learned.
        if (mode == "Manual")
            parts.add ("Manual, level " + plainNumber (plain (processor, "target")) + " dB");
        else
            parts.add (s.learnedLevel > -100.0f ? "Auto, learned " + fixed (s.learnedLevel, 1) + " dB" : juce::String ("Auto, nothing learned"));
        if (sidechain)
            parts.add ("over music " + signedDb (plain (processor, "over")) + " dB");
        parts.add ("amount " + plainNumber (plain (processor, "range")) + " dB");
        parts.add ("speed " + choiceName (processor, "speed"));
        parts.add ("ignore below " + plainNumber (plain (processor, "floor")) + " dB");
        return parts.joinIntoString (", ");
    }

    std::unique_ptr<TempBeside> sideOutput (const juce::String& path, const juce::String& what)
    {
        // A null result means the user did not ask for this file. The caller tests the pointer
        // later instead of the option.
        if (path.isEmpty())
            return {};
        const auto file = resolve (path);
        if (file.isDirectory())
            fail ("cannot write " + what + quoted (file.getFullPathName()) + ": it is a folder");
        return std::make_unique<TempBeside> (file, what);
    }

    juce::AudioFormat* outputFormat (juce::AudioFormatManager& formats, const Options& options, const juce::File& outputFile, const juce::AudioFormatReader& voice)
    {
        // An explicit format wins, then the extension of the output name, then the format of the
        // input itself. An unknown explicit format gives null rather than falling through. The
        // pointer belongs to the manager, so it must not outlive it.
        if (options.format.isNotEmpty())
            return formats.findFormatForFileExtension ("." + options.format);
        if (auto* byName = formats.findFormatForFileExtension (outputFile.getFileExtension()))
            return byName;
        return formatNamed (formats, voice.getFormatName());
    }

    void writePng (TempBeside& temp, const juce::Image& image)
    {
        // The image is encoded in memory first, then handed to the temporary file in one write.
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream (image, png);
        temp.write (png.getData(), png.getDataSize());
    }
} // namespace

// Needs at least one input in the options. The processor is changed by the call: it gets a new bus
// layout, is prepared, and keeps what it learned from this file.
Summary renderFile (const Options& options, TolvoAudioProcessor& processor, std::ostream& err, bool showProgress)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    const auto inputFile = resolve (options.inputs[0]);
    const auto outputFile = resolve (options.output);

    auto voice = openAudio (formats, inputFile, "the input", err);
    const double rate = voice->sampleRate;
    const int mainChannels = (int) voice->numChannels;
    const juce::int64 length = voice->lengthInSamples;

    std::unique_ptr<juce::AudioFormatReader> music;
    int musicChannels = 0;
    if (options.sidechain.isNotEmpty())
    {
        const auto musicFile = resolve (options.sidechain);
        music = openAudio (formats, musicFile, "the sidechain", err);
        musicChannels = (int) music->numChannels;

        // Nothing here resamples, and both files are read at the same sample position, so 44100
        // against 48000 would drift apart. The tiny tolerance only forgives rounding in the stored
        // rate.
        if (std::abs (music->sampleRate - rate) > 1.0e-6)
            fail ("the sidechain " + quoted (musicFile.getFullPathName()) + " runs at " + plainNumber ((float) music->sampleRate)
                  + " Hz but the input at " + plainNumber ((float) rate) + " Hz; resample one of them first");
    }

    if (outputFile.isDirectory())
        fail ("cannot write " + quoted (outputFile.getFullPathName()) + ": it is a folder");
    // These path checks come before any output file is opened, so a mistaken name costs no
    // rendering time and leaves the input alone.
    if (sameFile (inputFile, outputFile))
        fail ("OUTPUT " + quoted (outputFile.getFullPathName()) + " is the same file as INPUT; choose another name");
    if (! outputFile.getParentDirectory().isDirectory())
        fail ("cannot write " + quoted (outputFile.getFullPathName()) + ": no such folder");

    auto* format = outputFormat (formats, options, outputFile, *voice);
    if (format == nullptr)
        fail ("cannot write " + quoted (outputFile.getFullPathName()) + ": unknown format");

    const int bits = chooseBitDepth (*format, (int) voice->bitsPerSample);
    // An empty string means the size is acceptable for this format. The length is known up front,
    // so a file too large is refused here and not part way through.
    if (const auto tooLarge = outputSizeProblem (format->getFormatName(), length, mainChannels, bits); tooLarge.isNotEmpty())
        fail ("cannot write " + quoted (outputFile.getFullPathName()) + ": " + tooLarge);

    // The preset is the settings alone, taken before anything below touches the state.
    juce::MemoryBlock stateToSave;
    if (options.saveState.isNotEmpty())
        processor.getStateInformation (stateToSave);

    // The layout has to be settled before prepareToPlay, because a JUCE processor sizes its work
    // from the channels it has then.
    if (! processor.setBusesLayout (layoutFor (mainChannels, musicChannels)))
        fail ("the plug-in refused " + juce::String (mainChannels) + " input and " + juce::String (musicChannels) + " sidechain channels");

    const int block = options.blockSize;
    // prepareToPlay does not record these by itself; this call is what makes getSampleRate and
    // getBlockSize answer correctly.
    processor.setRateAndBufferSizeDetails (rate, block);
    processor.prepareToPlay (rate, block);

    // Every file this render writes is claimed before the first sample, so a
    // path that cannot be written fails now and not after an hour of audio.
    TempBeside tempOutput (outputFile, {});
    const auto tempLog = sideOutput (options.log, "the log ");
    const auto tempPicture = sideOutput (options.picture, "the picture ");
    const auto tempShot = sideOutput (options.editorShot, "the editor shot ");

    // Declared after tempOutput, so if a failure unwinds the function the writer is destroyed
    // first and closes the file before the temporary goes.
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = std::make_unique<juce::FileOutputStream> (tempOutput.getFile());
        if (! stream->openedOk())
            fail ("cannot write " + quoted (outputFile.getFullPathName()) + ": " + stream->getStatus().getErrorMessage());

        // When no writer can be made, the stream still belongs to the unique_ptr, which closes it
        // as the failure unwinds. Ownership moves only on success.
        writer.reset (format->createWriterFor (stream.get(), rate, (unsigned int) mainChannels, bits, {}, 0));
        if (writer == nullptr)
            fail ("cannot write " + quoted (outputFile.getFullPathName()) + " as " + format->getFormatName()
                  + " at " + juce::String (bits) + " bits and " + plainNumber ((float) rate) + " Hz");
        stream.release(); // the writer owns it now
    }

    // The window, as a host shows it: open through the last seconds of the
    // file, refreshed on the editor's 33 ms rhythm in audio time.
    std::unique_ptr<EditorShot> shot;
    juce::int64 nextTick = std::numeric_limits<juce::int64>::max();
    // Ticks are counted in samples: 0.033 s at 48000 Hz is 1584. The lower limit of 1 keeps the
    // tick loop moving forward.
    const auto tickLength = std::max ((juce::int64) 1, (juce::int64) std::llround (EditorShot::tickSeconds * rate));
    if (tempShot != nullptr)
    {
        shot = std::make_unique<EditorShot> (processor, options.dark, options.scale);
        // A file shorter than the watch time is watched from its first sample.
        nextTick = std::max ((juce::int64) 0, length - (juce::int64) std::llround (EditorShot::watchSeconds * rate));
    }

    Summary summary;
    summary.input = inputFile.getFullPathName();
    summary.output = outputFile.getFullPathName();
    summary.samples = length;
    summary.sampleRate = rate;
    summary.channels = mainChannels;

    const int totalChannels = mainChannels + musicChannels;
    // One block of memory for all channels, main first and sidechain after. The buffers made in
    // the loop are views into it and copy nothing.
    juce::AudioBuffer<float> work (totalChannels, block);
    juce::MidiBuffer midi;
    auto& engine = processor.engine;
    summary.pointSeconds = (double) engine.pointLength / rate;
    summary.points.reserve ((size_t) (length / engine.pointLength + 1));
    // Starting from the current index leaves out any points that were in the history before this
    // render.
    int lastWrite = engine.historyWrite.load();
    LoudnessMeter loudnessIn (mainChannels, rate), loudnessOut (mainChannels, rate);

    Progress progress (err, showProgress, length, rate);
    const auto started = std::chrono::steady_clock::now();
    const auto elapsed = [&started]
    { return std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count(); };

    for (juce::int64 position = 0; position < length; position += block)
    {
        // The last block may be short: 1000 samples in blocks of 512 give 512 and then 488.
        const int n = (int) std::min ((juce::int64) block, length - position);

        // The host's view of this block: main channels, then the sidechain.
        juce::AudioBuffer<float> buffer (work.getArrayOfWritePointers(), totalChannels, n);
        // Shares its memory with buffer, so it holds the input before processBlock and the
        // processed sound afterwards.
        juce::AudioBuffer<float> mainView (work.getArrayOfWritePointers(), mainChannels, n);

        if (! voice->read (&mainView, 0, n, position, true, true))
            fail ("cannot read the input " + quoted (inputFile.getFullPathName()) + ": the file is damaged");

        if (music != nullptr)
        {
            juce::AudioBuffer<float> musicView (work.getArrayOfWritePointers() + mainChannels, musicChannels, n);
            // Music that ends early is followed by silence, and music that runs longer is cut.
            // With 700 samples of music, the block of 512 at position 512 gets 188 of them; from
            // 1024 on the difference is negative and the clamp gives 0.
            const auto available = (int) juce::jlimit ((juce::int64) 0, (juce::int64) n, music->lengthInSamples - position);
            // The memory still holds what the previous block left there, so it must be cleared
            // before a partial read or no read at all.
            musicView.clear();
            if (available > 0 && ! music->read (&musicView, 0, available, position, true, true))
                fail ("cannot read the sidechain " + quoted (options.sidechain) + ": the file is damaged");
        }

        // The input figures have to be taken now, since processBlock overwrites these samples in
        // place.
        for (int c = 0; c < mainChannels; ++c)
            summary.peakIn = std::max (summary.peakIn, mainView.getMagnitude (c, 0, n));
        loudnessIn.add (mainView, n);

        processor.processBlock (buffer, midi);

        loudnessOut.add (mainView, n);
        for (int c = 0; c < mainChannels; ++c)
        {
            const float* samples = mainView.getReadPointer (c);
            for (int i = 0; i < n; ++i)
            {
                const float m = std::abs (samples[i]);
                summary.peakOut = std::max (summary.peakOut, m);
                // Counts single samples in each channel, so one overload in both channels of a
                // stereo file adds 2. Exactly 1.0 is not a clip.
                summary.clips += m > 1.0f ? 1 : 0;
            }
        }

        if (! writer->writeFromAudioSampleBuffer (mainView, 0, n))
            fail ("cannot write " + quoted (outputFile.getFullPathName()) + ": the disk refused the data");

        // The points the engine finished in this block.
        const int write = engine.historyWrite.load();
        // The history is a ring, so the index wraps: from the last slot to a write index of 1,
        // this reads the last slot and then slot 0. The slot at write is not finished yet and is
        // left for a later block.
        for (int k = lastWrite; k != write; k = (k + 1) % tolvo::Engine::historyLength)
            summary.points.push_back ({ engine.historyIn[(size_t) k].load(), engine.historyOut[(size_t) k].load(), engine.historyGain[(size_t) k].load(), engine.historyTarget[(size_t) k].load() });
        lastWrite = write;

        // A long block can owe several ticks. If nextTick is 0, the length 1584 and the block ends
        // at 4096, it ticks for 0, 1584 and 3168 and waits for 4752.
        for (; shot != nullptr && nextTick <= position + n; nextTick += tickLength)
            shot->tick();

        progress.update (position + n, elapsed());
    }

    // Must come before the commit below, or the file would be put in place with an unfinished
    // header.
    writer.reset(); // finishes the header and closes the file
    progress.finish();
    summary.wallSeconds = elapsed();
    // Read after the last block, and before the picture, whose title line quotes it.
    summary.learnedLevel = engine.learnedLevel.load();
    summary.loudnessIn = loudnessIn.result();
    summary.loudnessOut = loudnessOut.result();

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
    // The two lists run in step, one entry per point, so a single size serves both.
    summary.spreads = measureLoudToQuiet (ins.data(), outs.data(), ins.size());

    if (tempLog != nullptr)
    {
        const auto csv = formatLog (summary.points, summary.pointSeconds).toStdString();
        tempLog->write (csv.data(), csv.size());
    }

    if (tempPicture != nullptr)
    {
        PictureInfo info;
        info.width = options.pictureWidth;
        info.height = options.pictureHeight;
        info.dark = options.dark;
        info.title = inputFile.getFileName();
        info.settings = rideSettings (processor, summary, music != nullptr);
        info.rangeDb = plain (processor, "range");
        info.floorDb = plain (processor, "floor");
        info.pointSeconds = summary.pointSeconds;
        writePng (*tempPicture, paintRidePicture (summary.points, info));
    }

    if (shot != nullptr)
        writePng (*tempShot, shot->snapshot());

    // Writes the state captured at the start, not what the processor holds after the audio. It
    // comes before the commits, so a failure here stops them too.
    if (options.saveState.isNotEmpty() && ! resolve (options.saveState).replaceWithData (stateToSave.getData(), stateToSave.getSize()))
        fail ("cannot write the state " + quoted (resolve (options.saveState).getFullPathName()));

    // Nothing is committed until all content has been written. Side files go first and the audio
    // last; entries that were not asked for are null.
    for (auto* temp : { tempLog.get(), tempPicture.get(), tempShot.get() })
        if (temp != nullptr)
            temp->commit();
    tempOutput.commit();
    return summary;
}
} // namespace tolvo::render
