// make bench, tolvo-render's rows: what measuring loudness costs against the
// audio path, whole renders of a long voice, and a batch on one and two cores.
#include "RenderBench.h"
#include "VoiceSignal.h"

#include "render/Loudness.h"
#include "render/Render.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

/** `minutes` of the bench's speech-like voice, a minute at a time (each with
    phrases of its own), as a 24-bit stereo WAV. */
void writeVoice (const juce::File& file, double rate, int minutes, std::uint32_t seed)
{
    juce::WavAudioFormat wav;
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
    stream.release();
    for (int m = 0; m < minutes; ++m)
    {
        const auto v = tolvo_bench::VoiceSignal::make (rate, 60.0, seed + (std::uint32_t) m);
        const float* channels[] = { v.left.data(), v.right.data() };
        writer->writeFromFloatArrays (channels, 2, (int) v.left.size());
    }
}

/** Wall seconds of one tolvo-render command, run in-process; the best of `runs`. */
double timeRender (const juce::StringArray& args, int runs = 1)
{
    double best = 1.0e30;
    for (int r = 0; r < runs; ++r)
    {
        std::ostringstream out, err;
        const auto start = Clock::now();
        const int code = tolvo::render::run (args, out, err, false);
        best = std::min (best, secondsSince (start));
        if (code != 0)
            std::printf ("tolvo-render failed: %s\n", err.str().c_str());
    }
    return best;
}
} // namespace

void benchRender (double rate)
{
    const auto folder = juce::File::createTempFile ("tolvo-bench");
    folder.createDirectory();

    // A 10-minute voice, rendered plainly and brought to the podcast level.
    const auto voice = folder.getChildFile ("voice-10min.wav");
    writeVoice (voice, rate, 10, 100);
    const double audio = 600.0;
    const double plain = timeRender ({ "--quiet", voice.getFullPathName(), folder.getChildFile ("plain.wav").getFullPathName() });
    const double podcast = timeRender ({ "--quiet", "--loudness", "podcast", voice.getFullPathName(), folder.getChildFile ("podcast.wav").getFullPathName() });

    // Eight one-minute files, on one core and on two.
    juce::StringArray batch;
    for (int i = 0; i < 8; ++i)
    {
        const auto f = folder.getChildFile ("episode-" + juce::String (i) + ".wav");
        writeVoice (f, rate, 1, 200 + (std::uint32_t) (i * 7));
        batch.add (f.getFullPathName());
    }
    const auto batchArgs = [&] (const char* jobs)
    {
        auto args = juce::StringArray { "--quiet", "--jobs", jobs };
        args.addArray (batch);
        args.addArray ({ "--out-dir", folder.getChildFile ("out").getFullPathName() });
        return args;
    };
    const double one = timeRender (batchArgs ("1"));
    const double two = timeRender (batchArgs ("2"));

    std::printf ("\ntolvo-render, whole files (24-bit stereo WAV at %.0f Hz, wall time)\n\n", rate);
    std::printf ("%-46s %9.2f s %12.0fx realtime\n", "render, 10 min voice", plain, audio / plain);
    std::printf ("%-46s %9.2f s %12.0fx realtime\n", "render --loudness podcast, 10 min voice", podcast, audio / podcast);
    std::printf ("%-46s %9.2f s %12.0fx realtime\n", "batch of 8 x 1 min, --jobs 1", one, 480.0 / one);
    std::printf ("%-46s %9.2f s %12.0fx realtime\n", "batch of 8 x 1 min, --jobs 2", two, 480.0 / two);
    std::printf ("%-46s %9.2f   (%d cores here)\n", "  --jobs 2 speed-up over --jobs 1", one / two, juce::SystemStats::getNumCpus());

    folder.deleteRecursively();
}
