#pragma once

#include "plugin/PluginProcessor.h"
#include "render/EditorShot.h"
#include "render/Options.h"
#include "render/OutputFile.h"
#include "render/Progress.h"
#include "render/RideSource.h"
#include "render/Summary.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <iosfwd>
#include <memory>

namespace tolvo::render
{
/** One file's journey: opened and checked, then the passes over it the
    options ask for, each a call of its own, then its outputs committed. */
class FileRender
{
public:
    /** Opens the input (and the sidechain), checks and claims every output,
        and prepares the processor. Throws Failure. */
    FileRender (const Options& options, TolvoAudioProcessor& processor, std::ostream& err, bool showProgress);
    ~FileRender();

    /** --even: learns the voice's level from the whole file and sets the ride to it. */
    void evenPass();

    /** --loudness: rides the file as often as needed to find the delivery gain. */
    void loudnessPasses();

    /** The pass that is written: ride, delivery gain and limiter, measuring,
        the history points and the window. */
    void ridePass();
    juce::int64 openShot();

    /** The log, the picture, the editor shot and the saved state. */
    void writeSideOutputs();

    /** Renames every output into place. */
    Summary commit();

private:
    const Options& options;
    TolvoAudioProcessor& processor;
    std::ostream& err;

    juce::AudioFormatManager formats;
    juce::File inputFile; // what is read: the input, or its copy when it is a stream
    juce::String inputName; // what messages call it: its full path, or "standard input"
    std::unique_ptr<TempBeside> voiceCopy, musicCopy;
    std::unique_ptr<juce::AudioFormatReader> voice, music;
    double rate = 0.0;
    int mainChannels = 0, musicChannels = 0, block = 0;
    bool floatOutput = false; // the written file keeps levels over 0 dBFS
    juce::int64 length = 0;

    juce::MemoryBlock stateToSave;
    std::unique_ptr<OutputFile> output, logFile, pictureFile, shotFile, stateFile;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    std::unique_ptr<RideSource> source;
    std::unique_ptr<EditorShot> shot;
    Progress progress;
    static constexpr double writingShare = 0.05;
    double limitingShare = 1.0; // of the bar's unit kept for the limiting passes --loudness may need
    std::chrono::steady_clock::time_point started;
    Summary summary;

    void prepare();
    double elapsed() const;
    void openSources (const juce::File& copyFolder);
    void claimOutputs();
    void writeAudio (juce::AudioBuffer<float>& delivered);
};
} // namespace tolvo::render
