#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

/** The command line of tolvo-render: what it may ask for, and its limits. */
namespace tolvo::render
{
// Blocks stay far below 400 points (at least 64 samples each), so the history
// ring never laps between two reads and every point of the file is seen.
constexpr int defaultBlockSize = 512;
constexpr int maxBlockSize = 16384;

constexpr int defaultPictureWidth = 1600, defaultPictureHeight = 600;
constexpr int minPictureWidth = 400, maxPictureWidth = 8000;
constexpr int minPictureHeight = 200, maxPictureHeight = 4000;

constexpr double minLoudnessTarget = -36.0, maxLoudnessTarget = -5.0; // LUFS
constexpr double minTruePeakCeiling = -9.0, maxTruePeakCeiling = 0.0; // dBTP
constexpr double defaultTruePeakCeiling = -1.0;
constexpr int maxJobs = 32;

struct Options
{
    juce::StringArray inputs; // one, or many with --out-dir
    juce::String output, outDir, format, sidechain, state, preset, saveState, log, picture, editorShot, json;
    std::vector<std::pair<juce::String, juce::String>> settings; // ID, VALUE in command-line order
    int blockSize = defaultBlockSize;
    std::optional<double> loudness; // the integrated loudness to deliver, LUFS
    double truePeak = defaultTruePeakCeiling; // its ceiling, dBTP
    bool truePeakGiven = false;
    int jobs = 0; // files rendered at once in a batch; 0 for one per core
    int pictureWidth = defaultPictureWidth, pictureHeight = defaultPictureHeight;
    double scale = 1.0;
    bool dark = false;
    bool even = false; // learn the voice's level from the whole file first, then ride to it
    bool quiet = false;
    bool help = false;
    bool version = false;

    bool batch() const { return outDir.isNotEmpty(); }
};

/** Parses the arguments that follow the program name. Returns an error text
    (without the "tolvo-render: " prefix), empty on success. */
juce::String parseArguments (const juce::StringArray& args, Options& options);

/** The --help text, printed from the table of options. */
juce::String usage();
juce::String versionText();
} // namespace tolvo::render
