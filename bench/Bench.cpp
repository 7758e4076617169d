// make bench: what the audio path costs, per stereo sample frame, at 48 kHz in
// 512-sample blocks over a minute of speech-like material.
#include "EditorBench.h"
#include "RenderBench.h"
#include "VoiceSignal.h"

#include "engine/Engine.h"
#include "family/audio/TruePeak.h"
#include "plugin/PluginProcessor.h"

#if TOLVO_BENCH_RENDER
#include "family/audio/TruePeakLimiter.h"
#include "render/Loudness.h"
#include "render/RidePicture.h"

#include <ebur128.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
// At 48,000 frames a second one stereo frame may take at most 1e9 / 48000 = 20,833 ns before a
// core falls behind. The "x realtime" column is that budget divided by the measured time.
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr double seconds = 60.0;
// An odd count leaves one true middle value. With 7 runs, measure() takes index 7 / 2 = 3 of the
// sorted times, with three faster and three slower runs around it.
constexpr int repetitions = 7;

// The signal is built on the first call and shared by reference from then on, so every case reads
// identical input. Callers must not hold up a clock with that first call, which is why main()
// makes one before any row.
const tolvo_bench::VoiceSignal& material()
{
    static const auto signal = tolvo_bench::VoiceSignal::make (rate, seconds);
    return signal;
}

// The name is more than a label: the ratio checks at the end of main() find their rows by
// comparing this text, so a renamed row must be renamed there too.
struct Row
{
    std::string name;
    double nsPerFrame = 0.0;
};

// A case runs over the whole signal once per call; the median of the runs counts.
double measure (const std::function<void()>& setUp, const std::function<void()>& run)
{
    std::vector<double> times;
    for (int r = 0; r < repetitions; ++r)
    {
        // Setting up comes before the clock starts, so preparing an engine or allocating a meter
        // is not charged to the case. It happens before every repetition, which lets a stateful
        // case start each run afresh.
        setUp();
        const auto start = std::chrono::steady_clock::now();
        run();
        const auto end = std::chrono::steady_clock::now();
        times.push_back (std::chrono::duration<double, std::nano> (end - start).count());
    }
    std::sort (times.begin(), times.end());
    // The divisor is the number of frames, not of samples, so mono and four-channel cases stay
    // comparable with stereo ones. For example, a median of 28.8 ms over 2,880,000 frames gives 10
    // ns per frame.
    return times[times.size() / 2] / (double) material().left.size();
}

// Copies each block of the material into the buffer, as a host hands it over.
template <typename Process>
void overBlocks (juce::AudioBuffer<float>& buffer, bool withMusic, Process&& process)
{
    const auto& s = material();
    const int total = (int) s.left.size();
    const float* sources[] = { s.left.data(), s.right.data(), s.musicLeft.data(), s.musicRight.data() };
    // With music the last two channels of the buffer are the sidechain and the rest carry the
    // voice. Without music all channels are voice, so such a buffer should have no more than two,
    // as the third source is already music.
    const int mainChannels = withMusic ? buffer.getNumChannels() - 2 : buffer.getNumChannels();

    for (int start = 0; start < total; start += blockSize)
    {
        const int n = std::min (blockSize, total - start);
        // The last block can be shorter than 512, and the callbacks take their length from the
        // buffer. The final argument tells JUCE to keep the existing memory, so neither shrinking
        // here nor growing back on the next run allocates while the clock is running.
        buffer.setSize (buffer.getNumChannels(), n, false, false, true);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            // Music starts at source 2 however wide the main bus is. With four channels, 0 and 1
            // take the voice and 2 and 3 the music; with one main channel plus music, channel 1
            // would map to 2 + (1 - 1) = 2, the left music.
            const int source = c < mainChannels ? c : 2 + (c - mainChannels);
            // Every block is filled again from the source, so a callback that works in place never
            // feeds on its own earlier output. This copy is part of each measured time, and the
            // first row shows how much it is.
            buffer.copyFrom (c, 0, sources[source] + start, n);
        }
        process (buffer);
    }
}

// Takes the value in the parameter's own units, such as 120 for a filter in Hz, and converts it to
// the 0 to 1 range that setValueNotifyingHost expects. The id must belong to an existing
// parameter, because the pointer is used directly.
void setParam (TolvoAudioProcessor& p, const char* id, float value)
{
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// One set-up of the whole plug-in. configure is called once on a new processor, before the first
// prepareToPlay, and not again between repetitions.
struct ProcessorCase
{
    const char* name;
    int mainChannels = 2;
    bool music = false;
    std::function<void (TolvoAudioProcessor&)> configure;
};
} // namespace

int main (int argc, char** argv)
{
    // Must be created before any processor or window and outlive them all, since JUCE's message
    // manager and its other GUI singletons live as long as this object.
    const juce::ScopedJuceInitialiser_GUI juce;

    // "tolvo_bench editor" measures only the window.
    if (argc > 1 && std::string (argv[1]) == "editor")
    {
        // Returning here skips building the minute of audio, which the window figures do not use.
        benchEditor();
        return 0;
    }

    // overBlocks() asks for the material inside the timed part. Without this call the first run of
    // the first row would also pay for generating the signal.
    material();

    std::vector<Row> rows;
    juce::AudioBuffer<float> stereo (2, blockSize);

    // This row has to stay first, because rows.front() is the divisor of the "x floor" column. Its
    // callback does nothing, so only the block copy remains.
    rows.push_back ({ "floor: copy into the buffer", measure ([] {}, [&]
                                                              { overBlocks (stereo, false, [] (auto&) {}); }) });

    // The gain is slightly off 1 on purpose: JUCE's applyGain skips the work for a gain of exactly
    // 1, and the row would then measure the bare copy again.
    rows.push_back ({ "floor: copy + unity gain", measure ([] {}, [&]
                                                           { overBlocks (stereo, false, [] (auto& b)
                                                                         { b.applyGain (1.0001f); }); }) });

    tolvo::Engine engine;
    // The engine is prepared again before each run, so no run inherits the state of the one
    // before. The next row uses the same engine with the same settings, so the two differ only in
    // process() against processReference().
    rows.push_back ({ "ride (tolvo::Engine) alone", measure ([&]
                                                             { engine.prepare (rate); engine.setParams ({ -20.0f, 6.0f, 1, -55.0f, 6.0f, true }); },
                                                             [&]
                                                             {
                                                                 overBlocks (stereo, false, [&] (auto& b)
                                                                             { engine.process (b.getArrayOfWritePointers(), 2, b.getNumSamples(), nullptr); });
                                                             }) });

    rows.push_back ({ "ride, plain per-sample reference", measure ([&]
                                                                   { engine.prepare (rate); engine.setParams ({ -20.0f, 6.0f, 1, -55.0f, 6.0f, true }); },
                                                                   [&]
                                                                   {
                                                                       overBlocks (stereo, false, [&] (auto& b)
                                                                                   { engine.processReference (b.getArrayOfWritePointers(), 2, b.getNumSamples(), nullptr); });
                                                                   }) });

    // Channel c feeds detectors c and 2 + c, so the left goes to 0 and 2 and the right to 1 and 3.
    // All three detector rows share these objects, and they are not reset between runs.
    family::TruePeak detectors[4];
    // Collects results that nothing else needs. As the return statement of main() reads it, the
    // compiler cannot drop the detector work as dead code.
    float sink = 0.0f;

    // Four detectors (two taps, two channels), as the meters run them: a block at a time.
    rows.push_back ({ "4 true-peak detectors, blocks (meters)", measure ([] {}, [&]
                                                                         { overBlocks (stereo, false, [&] (auto& b)
                                                                                       {
                              for (int c = 0; c < 2; ++c)
                                  sink += detectors[c].pushBlock (b.getReadPointer (c), b.getNumSamples())
                                          + detectors[2 + c].pushBlock (b.getReadPointer (c), b.getNumSamples()); }); }) });

    // Builds the run function for both per-sample rows, so that they share one loop and differ
    // only in the push they are given. push is captured by copy because it is a parameter that
    // ends when this lambda returns; the references lead to locals of main(), which outlive the
    // measurement.
    const auto perSample = [&] (auto push)
    {
        return [&, push]
        {
            overBlocks (stereo, false, [&] (auto& b)
                        {
                for (int c = 0; c < 2; ++c)
                {
                    const float* x = b.getReadPointer (c);
                    float peak = 0.0f;
                    for (int i = 0; i < b.getNumSamples(); ++i)
                        peak = std::max ({ peak, push (detectors[c], x[i]), push (detectors[2 + c], x[i]) });
                    sink += peak;
                } });
        };
    };

    rows.push_back ({ "4 true-peak detectors, per sample (SIMD)", measure ([] {}, perSample ([] (family::TruePeak& d, float x)
                                                                                             { return d.push (x); })) });
    rows.push_back ({ "4 true-peak detectors, scalar reference", measure ([] {}, perSample ([] (family::TruePeak& d, float x)
                                                                                            { return d.pushScalar (x); })) });

    const ProcessorCase cases[] = {
        { "processBlock: defaults", 2, false, [] (auto&) {} },
        { "processBlock: true-peak meters", 2, false, [] (auto& p)
          { p.ioStage().truePeakOn = true; } },
        { "processBlock: sidechain, HP 120 Hz, true peak", 2, true, [] (auto& p)
          {
              setParam (p, "scFilter", 120.0f);
              p.ioStage().truePeakOn = true;
          } },
        { "processBlock: delta", 2, false, [] (auto& p)
          { setParam (p, "delta", 1.0f); } },
        { "processBlock: bypass settled", 2, false, [] (auto& p)
          { setParam (p, "bypass", 1.0f); } },
        { "processBlock: mono voice", 1, false, [] (auto&) {} },
        { "processBlock: look-ahead 10 ms", 2, false, [] (auto& p)
          { setParam (p, "lookAhead", 10.0f); } },
    };

    for (const auto& c : cases)
    {
        // A new processor for each case keeps one case's parameters, such as bypass or delta, out
        // of the next.
        TolvoAudioProcessor p;
        juce::AudioProcessor::BusesLayout layout;
        const auto main = juce::AudioChannelSet::canonicalChannelSet (c.mainChannels);
        layout.inputBuses.add (main);
        // The sidechain bus is listed even when unused, as a disabled set with no channels, so the
        // layout has two input buses in every case.
        layout.inputBuses.add (c.music ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled());
        layout.outputBuses.add (main);
        p.setBusesLayout (layout);
        c.configure (p);

        // The width must match the layout above: 2 + 2 = 4 channels with the sidechain, 2 without
        // it and 1 for mono. The music comes after the main channels, where overBlocks() puts it.
        juce::AudioBuffer<float> buffer (c.mainChannels + (c.music ? 2 : 0), blockSize);
        juce::MidiBuffer midi;
        // Remembers what configure chose, so that the set-up can apply it again after each
        // prepareToPlay and the measured runs do not depend on whether preparing touches the flag.
        const bool truePeak = p.ioStage().truePeakOn;
        rows.push_back ({ c.name, measure ([&]
                                           { p.prepareToPlay (rate, blockSize); p.ioStage().truePeakOn = truePeak; },
                                           [&]
                                           {
                                               overBlocks (buffer, c.music, [&] (auto& b)
                                                           { p.processBlock (b, midi); });
                                           }) });
    }

#if TOLVO_BENCH_RENDER
    // What tolvo-render adds per frame: loudness in and out. libebur128 keeps
    // the integrated loudness and the range; the true peak is the family's.
    std::unique_ptr<tolvo::render::LoudnessMeter> loudness, loudnessOut;
    // Loudness gathers over everything a meter has been fed, so each run gets a new one. It is
    // created in the set-up, off the clock.
    rows.push_back ({ "tolvo-render loudness, one signal", measure ([&]
                                                                    { loudness = std::make_unique<tolvo::render::LoudnessMeter> (2, rate); },
                                                                    [&]
                                                                    {
                                                                        overBlocks (stereo, false, [&] (auto& b)
                                                                                    { loudness->add (b, b.getNumSamples()); });
                                                                    }) });
    rows.push_back ({ "tolvo-render measuring in and out", measure ([&]
                                                                    {
                                                                        loudness = std::make_unique<tolvo::render::LoudnessMeter> (2, rate);
                                                                        loudnessOut = std::make_unique<tolvo::render::LoudnessMeter> (2, rate);
                                                                    },
                                                                    [&]
                                                                    {
                                                                        overBlocks (stereo, false, [&] (auto& b)
                                                                                    {
                                                                                        // Both meters get the same block and nothing is
                                                                                        // rendered in between: the row is the price of
                                                                                        // measuring twice, not of a render.
                                                                                        loudness->add (b, b.getNumSamples());
                                                                                        loudnessOut->add (b, b.getNumSamples());
                                                                                    });
                                                                    }) });

    // For comparison: libebur128 measuring the true peak itself, as it used to.
    std::vector<float> interleaved (2 * blockSize);
    ebur128_state* withTruePeak = nullptr;
    rows.push_back ({ "  libebur128 with its true peak, one signal", measure ([&]
                                                                              {
                                                                                  // Frees the state of the previous run before a new
                                                                                  // one replaces it. The state of the last run is
                                                                                  // still alive after measure() returns and is
                                                                                  // destroyed below.
                                                                                  if (withTruePeak != nullptr)
                                                                                      ebur128_destroy (&withTruePeak);
                                                                                  withTruePeak = ebur128_init (2, (unsigned long) rate, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM);
                                                                              },
                                                                              [&]
                                                                              {
                                                                                  overBlocks (stereo, false, [&] (auto& b)
                                                                                              {
                                                                                                  // libebur128 takes interleaved samples: frame i of
                                                                                                  // channel c goes to 2 * i + c, so the right sample
                                                                                                  // of frame 3 lands at index 7. A full block fills
                                                                                                  // all 1024 places, and the reordering counts towards
                                                                                                  // this row's time.
                                                                                                  for (int i = 0; i < b.getNumSamples(); ++i)
                                                                                                      for (int c = 0; c < 2; ++c)
                                                                                                          interleaved[(size_t) (2 * i + c)] = b.getSample (c, i);
                                                                                                  ebur128_add_frames_float (withTruePeak, interleaved.data(), (size_t) b.getNumSamples());
                                                                                              });
                                                                              }) });
    ebur128_destroy (&withTruePeak);

    // The limiter --loudness runs after the gain, on a signal it must hold.
    family::TruePeakLimiter limiter;
    rows.push_back ({ "tolvo-render --loudness limiter (working)", measure ([&]
                                                                            { limiter.prepare (rate, 2, -20.0f); },
                                                                            [&]
                                                                            {
                                                                                overBlocks (stereo, false, [&] (auto& b)
                                                                                            { limiter.process (b.getArrayOfWritePointers(), 2, b.getNumSamples()); });
                                                                            }) });
#endif

    // Used only for the last column, where the first row therefore shows 1.0.
    const double floorNs = rows.front().nsPerFrame;
    std::printf ("\nTW Tolvo audio path, 48 kHz, %d-sample blocks, %.0f s of speech-like material, median of %d runs\n\n",
                 blockSize,
                 seconds,
                 repetitions);
    std::printf ("%-46s %12s %14s %10s\n", "case", "ns/frame", "x realtime", "x floor");
    // For example, a case at 100 ns per frame shows 20,833 / 100 = 208 times realtime.
    for (const auto& r : rows)
        std::printf ("%-46s %12.2f %14.0f %10.1f\n", r.name.c_str(), r.nsPerFrame, 1.0e9 / rate / r.nsPerFrame, r.nsPerFrame / floorNs);
    std::printf ("\n(ns per stereo sample frame; x realtime = how many such streams one core keeps up with)\n");

#if TOLVO_BENCH_RENDER
    {
        // The renderer measures the voice going in and coming out of every
        // render; that should cost no more than twice the audio path itself.
        const auto ns = [&rows] (const char* name)
        {
            // The text must match a row's name exactly, leading spaces included. A name that is
            // not found yields 0.
            for (const auto& r : rows)
                if (r.name == name)
                    return r.nsPerFrame;
            return 0.0;
        };
        const double ratio = ns ("tolvo-render measuring in and out") / ns ("processBlock: defaults");
        // The verdict is only printed and does not change the exit code. A row of 90 ns against
        // defaults of 60 ns gives 1.50 and reads "within".
        std::printf ("\ntolvo-render measuring in and out / processBlock: defaults = %.2f (%s 2)\n", ratio, ratio <= 2.0 ? "within" : "OVER");
    }
#endif

    {
        // The look-ahead may cost a quarter more than the ride without it.
        double withAhead = 0.0, without = 0.0;
        // One pass picks out both rows; a row with another name leaves the value found so far
        // unchanged.
        for (const auto& r : rows)
        {
            withAhead = r.name == "processBlock: look-ahead 10 ms" ? r.nsPerFrame : withAhead;
            without = r.name == "processBlock: defaults" ? r.nsPerFrame : without;
        }
        const double ratio = withAhead / without;
        std::printf ("processBlock: look-ahead 10 ms / processBlock: defaults = %.2f (%s 1.25)\n", ratio, ratio <= 1.25 ? "within" : "OVER");
    }

#if TOLVO_BENCH_RENDER
    {
        // A 2-hour podcast as tolvo-render records it: 360,000 points of 20 ms,
        // tone and silence by turns, drawn at the default picture size.
        std::vector<tolvo::render::Point> points (360000);
        // Each stretch is 500 points of 20 ms, or 10 seconds: points 0 to 499 are tone, 500 to 999
        // are default points, and so on through 7,200 seconds.
        for (size_t i = 0; i < points.size(); ++i)
            points[i] = (i / 500) % 2 == 0 ? tolvo::render::Point { -18.0f, -20.0f, -2.0f, -20.0f } : tolvo::render::Point {};
        std::vector<double> ms;
        for (int r = 0; r < 3; ++r)
        {
            const auto start = std::chrono::steady_clock::now();
            const auto image = tolvo::render::paintRidePicture (points, {});
            ms.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
            // Using the image's width makes the painted result count as needed, as with the
            // detectors.
            sink += (float) image.getWidth();
        }
        std::sort (ms.begin(), ms.end());
        // Index 1 is the median only because there are exactly three runs, so the two must change
        // together. Megabytes here are millions of bytes.
        std::printf ("\n%-46s %9.1f ms  (%zu points, %.1f MB of points)\n", "tolvo-render --picture, 2 h file, 1600x600", ms[1], points.size(), (double) (points.size() * sizeof (tolvo::render::Point)) / 1.0e6);
    }
#endif

#if TOLVO_BENCH_RENDER
    benchRender (rate);
#endif

    // Runs last and prints its own table. It points HOME at a temporary folder while it works and
    // then restores it, so the rows above are measured with the user's real environment.
    benchEditor();

    // The comparison exists to read sink. The exit code is 0 unless the sum happens to be exactly
    // 12345, and the limits printed above have no part in it.
    return sink == 12345.0f ? 1 : 0;
}
