// Helpers for the renderer's tests: audio files, a scratch folder, and the
// renderer run in-process or through its binary.
#pragma once

#include "ProcessorHelpers.h"
#include "render/Render.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace render_testing
{
//==============================================================================
// Files

inline void writeAudio (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits = 32)
{
    file.deleteFile();
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());
    ASSERT_NE (format, nullptr);
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    ASSERT_TRUE (stream->openedOk());
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), rate, (unsigned int) audio.getNumChannels(), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

struct Audio
{
    juce::AudioBuffer<float> samples;
    double rate = 0.0;
    int bits = 0;
    juce::String format;
};

inline Audio readAudio (const juce::File& file)
{
    Audio a;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // By content, not by extension: an output may carry any name.
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file.createInputStream()));
    if (reader == nullptr)
        return a;
    a.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&a.samples, 0, a.samples.getNumSamples(), 0, true, true);
    a.rate = reader->sampleRate;
    a.bits = (int) reader->bitsPerSample;
    a.format = reader->getFormatName();
    return a;
}

inline bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (! std::equal (a.getReadPointer (c), a.getReadPointer (c) + a.getNumSamples(), b.getReadPointer (c)))
            return false;
    return true;
}

/** A voice that jumps between loud and quiet every quarter second. */
/** A voice that jumps between loud and quiet every quarter second. */
inline juce::AudioBuffer<float> unevenVoice (int channels, int length, double rate)
{
    juce::AudioBuffer<float> b (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
        {
            const float level = ((int) ((double) i / (0.25 * rate)) % 2) == 0 ? 0.5f : 0.03f;
            const double f = c == 0 ? 220.0 : 330.0;
            b.setSample (c, i, level * (float) std::sin (juce::MathConstants<double>::twoPi * f * (double) i / rate));
        }
    return b;
}

inline juce::AudioBuffer<float> sine (int channels, int length, double rate, float amplitude, double freq)
{
    juce::AudioBuffer<float> b (channels, length);
    long phase = 0;
    for (int c = 0; c < channels; ++c)
        testing_support::fillSine (b, c, amplitude, (float) freq, rate, phase);
    return b;
}

/** A mono voice-like recording in parts, one after the other, the active speech
    of part k at levelsDb[k] (RMS, dBFS): noise shaped like a voice (150 Hz to
    3 kHz, syllables at about 4 Hz) in phrases of about 2 s with short pauses of
    room noise at about -70 dB. Each part is made from its own seed, so the same
    part sounds the same wherever it stands. */
struct VoiceInParts
{
    juce::AudioBuffer<float> audio;
    std::vector<std::vector<std::pair<int, int>>> speech; // per part: start and length of each phrase

    /** The RMS in dBFS over part k's phrases, of `b` (the recording or its ride). */
    double speechDb (const juce::AudioBuffer<float>& b, size_t part) const
    {
        double sum = 0.0;
        long count = 0;
        for (const auto& [start, length] : speech[part])
            for (int i = start; i < start + length; ++i, ++count)
                sum += (double) b.getSample (0, i) * b.getSample (0, i);
        return 10.0 * std::log10 (sum / (double) count);
    }

    /** The loudest part's speech level minus the quietest's. */
    double spread (const juce::AudioBuffer<float>& b) const
    {
        double lo = 1.0e9, hi = -1.0e9;
        for (size_t k = 0; k < speech.size(); ++k)
        {
            lo = std::min (lo, speechDb (b, k));
            hi = std::max (hi, speechDb (b, k));
        }
        return hi - lo;
    }

    static VoiceInParts make (const std::vector<float>& levelsDb, double partSeconds, double rate, const std::vector<std::uint32_t>& seeds)
    {
        VoiceInParts v;
        const int partLength = (int) (partSeconds * rate);
        v.audio.setSize (1, partLength * (int) levelsDb.size());
        v.speech.resize (levelsDb.size());

        for (size_t k = 0; k < levelsDb.size(); ++k)
        {
            std::uint32_t state = seeds[k];
            const auto uniform = [&state]
            {
                state = state * 1664525u + 1013904223u;
                return (float) ((state >> 8) * (1.0 / 16777216.0)) * 2.0f - 1.0f;
            };

            const float twoPi = juce::MathConstants<float>::twoPi;
            const float lpCoeff = 1.0f - std::exp (-twoPi * 3000.0f / (float) rate);
            const float hpCoeff = std::exp (-twoPi * 150.0f / (float) rate);
            float lp1 = 0.0f, lp2 = 0.0f, hpPrev = 0.0f, hpOut = 0.0f;

            // Phrases first, unscaled; then the part is brought to its level.
            std::vector<float> voice ((size_t) partLength), room ((size_t) partLength);
            auto& phrases = v.speech[k];
            for (int i = 0; i < partLength;)
            {
                const int phrase = std::min ((int) (rate * (2.0 + 0.5 * uniform())), partLength - i);
                const float syllables = 3.5f + uniform();
                phrases.emplace_back (partLength * (int) k + i, phrase);
                for (int j = 0; j < phrase; ++j)
                {
                    lp1 += lpCoeff * (uniform() - lp1);
                    lp2 += lpCoeff * (lp1 - lp2);
                    hpOut = hpCoeff * (hpOut + lp2 - hpPrev);
                    hpPrev = lp2;
                    const float envelope = 0.55f + 0.45f * std::sin (twoPi * syllables * (float) j / (float) rate);
                    voice[(size_t) (i + j)] = envelope * hpOut;
                }
                i += phrase + std::min ((int) (rate * (0.4 + 0.1 * uniform())), partLength - i - phrase);
            }
            for (auto& r : room)
                r = 0.0005f * uniform();

            double sum = 0.0;
            long count = 0;
            for (const auto& [start, length] : phrases)
                for (int i = start - partLength * (int) k; i < start - partLength * (int) k + length; ++i, ++count)
                    sum += (double) voice[(size_t) i] * voice[(size_t) i];
            const auto gain = (float) (std::pow (10.0, levelsDb[k] / 20.0) / std::sqrt (sum / (double) count));

            for (int i = 0; i < partLength; ++i)
                v.audio.setSample (0, partLength * (int) k + i, gain * voice[(size_t) i] + room[(size_t) i]);
        }
        return v;
    }
};

/** A fresh folder under the test's HOME. */
class TestFolder
{
public:
    TestFolder()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                     .getChildFile ("render")
                     .getChildFile (juce::String (info->name()).replaceCharacters ("/", "_"));
        folder.deleteRecursively();
        folder.createDirectory();
    }

    ~TestFolder() { folder.deleteRecursively(); }

    juce::File operator[] (const char* name) const { return folder.getChildFile (name); }
    const juce::File& getFolder() const { return folder; }

    juce::StringArray listing() const
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }

private:
    juce::File folder;
};

//==============================================================================
// Running the renderer

struct Outcome
{
    int code = -1;
    std::string out, err;
};

inline Outcome renderInProcess (const juce::StringArray& args)
{
    std::ostringstream out, err;
    Outcome o;
    o.code = tolvo::render::run (args, out, err, false);
    o.out = out.str();
    o.err = err.str();
    return o;
}

inline std::string shellQuote (const juce::String& s)
{
    return "'" + s.replace ("'", "'\\''").toStdString() + "'";
}

inline Outcome renderBinary (const juce::StringArray& args, const juce::File& errFile)
{
    std::string command = shellQuote (TOLVO_RENDER_BINARY);
    for (const auto& a : args)
        command += " " + shellQuote (a);
    command += " >/dev/null 2>" + shellQuote (errFile.getFullPathName());

    Outcome o;
    const int status = std::system (command.c_str());
    o.code = WIFEXITED (status) ? WEXITSTATUS (status) : -1;

    // A debug build of JUCE prints its version banner at start-up; that line is
    // the framework's, not the renderer's.
    juce::StringArray lines;
    lines.addLines (errFile.loadFileAsString());
    lines.removeString (juce::SystemStats::getJUCEVersion());
    lines.removeEmptyStrings();
    o.err = (lines.joinIntoString ("\n") + (lines.isEmpty() ? "" : "\n")).toStdString();
    errFile.deleteFile();
    return o;
}

/** Starts the renderer's binary with `args` (standard input from `input`
    when given), waits (bounded, so a broken binary cannot hang the suite)
    for a file starting with `tempPrefix` to appear in `folder`, and sends it
    `sig`. Returns whether the file appeared, the wait status and the pid. */
struct Signalled
{
    bool sawTemp = false;
    int status = 0;
    pid_t pid = 0;
};

/** The same, doing `then` (given the pid) instead of sending a signal. */
inline Signalled onceWriting (const juce::StringArray& args, const juce::File& folder, const juce::String& tempPrefix, const std::function<void (pid_t)>& then, const juce::File& input = {}, const juce::File& errors = {})
{
    std::vector<std::string> strings { TOLVO_RENDER_BINARY };
    for (const auto& a : args)
        strings.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& a : strings)
        argv.push_back (a.data());
    argv.push_back (nullptr);
    const auto inputPath = input.getFullPathName().toStdString();
    const auto errorsPath = errors.getFullPathName().toStdString();

    Signalled result;
    const pid_t pid = fork();
    if (pid < 0)
        return result;
    if (pid == 0)
    {
        const int devNull = open ("/dev/null", O_WRONLY);
        dup2 (devNull, STDOUT_FILENO);
        dup2 (errorsPath.empty() ? devNull : open (errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
        if (! inputPath.empty())
            dup2 (open (inputPath.c_str(), O_RDONLY), STDIN_FILENO);
        execv (argv[0], argv.data());
        _exit (127);
    }

    for (int i = 0; i < 30000 && ! result.sawTemp; ++i)
    {
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
            result.sawTemp = result.sawTemp || f.getFileName().startsWith (tempPrefix);
        if (! result.sawTemp)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    then (pid);
    waitpid (pid, &result.status, 0);
    result.pid = pid;
    return result;
}

inline Signalled signalOnceWriting (const juce::StringArray& args, const juce::File& folder, const juce::String& tempPrefix, int sig, const juce::File& input = {})
{
    const auto send = [sig] (pid_t pid)
    { kill (pid, sig); };
    return onceWriting (args, folder, tempPrefix, send, input);
}

inline std::pair<bool, int> interruptOnceWriting (const juce::StringArray& args, const juce::File& folder, const juce::String& tempPrefix)
{
    const auto r = signalOnceWriting (args, folder, tempPrefix, SIGINT);
    return { r.sawTemp, r.status };
}

} // namespace render_testing
