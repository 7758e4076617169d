// What an open window costs on the message thread: the whole window painted by
// JUCE's software renderer, and one 33 ms refresh (the feed copy, the spreads,
// both meters, and the repaint of the picture, the card row and the meters),
// and one refresh of an idle window (transport stopped, nothing to redraw);
// and how often two idle windows open the shared preference file in a second;
// and the share of a core an idle open window costs, timers and all.
#include "EditorBench.h"
#include "RepaintLog.h"

#include "editor/PluginEditor.h"
#include "family/Preferences.h"
#include "family/ui/LevelMeter.h"
#include "family/ui/ScalingEditor.h"

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#if JUCE_LINUX
 #include "OpenCounter.h"

 #include <sys/resource.h>

namespace juce
{
// JUCE's own message pump: runs one message, or returns false when none waits.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce
#endif

namespace
{
double medianMs (int runs, const std::function<void()>& run)
{
    std::vector<double> times;
    for (int r = 0; r < runs; ++r)
    {
        const auto start = std::chrono::steady_clock::now();
        run();
        times.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
    }
    std::sort (times.begin(), times.end());
    return times[times.size() / 2];
}

void findMeters (juce::Component& c, std::vector<family::LevelMeter*>& meters)
{
    if (auto* meter = dynamic_cast<family::LevelMeter*> (&c))
        meters.push_back (meter);
    for (auto* child : c.getChildren())
        findMeters (*child, meters);
}
} // namespace

static void benchWindow();
static void benchIdlePreferences();
static void benchIdleCpu();

void benchEditor()
{
    // The window remembers its scale when it closes: keep that away from the
    // user's own preference file.
    const auto home = juce::File::createTempFile ("tolvo-bench-home");
    home.createDirectory();
    const juce::String realHome = std::getenv ("HOME") != nullptr ? std::getenv ("HOME") : "";
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    benchWindow();
    benchIdlePreferences();
    benchIdleCpu();
    setenv ("HOME", realHome.toRawUTF8(), 1);
    home.deleteRecursively();
}

static void benchWindow()
{
    TolvoAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);

    // Eight seconds of a voice, so the picture has everything to draw.
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> noise (-0.2f, 0.2f);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    for (int b = 0; b < 800; ++b)
    {
        const float level = (b / 40) % 2 == 0 ? 1.0f : 0.3f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                block.setSample (c, i, level * noise (rng));
        processor.processBlock (block, midi);
    }

    auto panelOwner = std::make_unique<TolvoAudioProcessorEditor> (processor);
    auto* panel = panelOwner.get();
    family::ScalingEditor shell (processor, std::move (panelOwner));
    std::vector<family::LevelMeter*> meters;
    findMeters (shell, meters);
    auto& repaints = tolvo_bench::RepaintLog::attach (shell);

    const auto tickAll = [&]
    {
        panel->timerCallback();
        for (auto* meter : meters)
            meter->timerCallback();
    };

    std::printf ("\nTW Tolvo editor, JUCE software renderer, median of 30 runs\n\n");
    std::printf ("%-46s %12s %12s\n", "case", "ms", "target ms");

    for (const double scale : { 1.0, 2.5 })
    {
        const int w = juce::roundToInt (828 * scale), h = juce::roundToInt (598 * scale);
        shell.setSize (w, h);
        juce::Image image (juce::Image::ARGB, w, h, true);

        // The first paint at a new size (fonts not yet rasterised at this scale).
        const double first = medianMs (1, [&] {
            juce::Graphics g (image);
            shell.paintEntireComponent (g, true);
        });

        const double whole = medianMs (30, [&] {
            juce::Graphics g (image);
            shell.paintEntireComponent (g, true);
        });

        // A tick repaints only the picture, the card row and the meters.
        juce::RectangleList<int> dirty;
        dirty.add (shell.getLocalArea (panel, panel->view.getBounds()));
        dirty.add (shell.getLocalArea (panel, panel->cardArea));
        for (auto* meter : meters)
            dirty.add (shell.getLocalArea (meter, meter->getLocalBounds()));

        const double tick = medianMs (30, [&] {
            tickAll();

            juce::Graphics g (image);
            g.reduceClipRegion (dirty);
            shell.paintEntireComponent (g, true);
        });

        // The transport stopped long ago: the gain has settled, the bars and hold
        // lines have fallen off the scale. A tick paints only what it asked for.
        double idle = -1.0;
        if (scale < 2.0)
        {
            for (int t = 0; t < 300; ++t)
                tickAll();
            repaints.dirty.clear();

            idle = medianMs (30, [&] {
                tickAll();
                if (! repaints.dirty.isEmpty())
                {
                    juce::Graphics g (image);
                    g.reduceClipRegion (repaints.dirty);
                    shell.paintEntireComponent (g, true);
                    repaints.dirty.clear();
                }
            });
        }

        // A theme switch: everything is drawn again, the cached background too.
        const double themeSwitch = medianMs (6, [&] {
            processor.parameters.state.setProperty ("darkMode", ! processor.themeState().isDark(), nullptr);
            panel->timerCallback();
            juce::Graphics g (image);
            shell.paintEntireComponent (g, true);
        });

        std::printf ("%-46s %12.2f %12s\n", juce::String ("first paint at " + juce::String (scale, 1) + "x").toRawUTF8(), first, "");
        std::printf ("%-46s %12.2f %12s\n", juce::String ("theme switch at " + juce::String (scale, 1) + "x").toRawUTF8(), themeSwitch, "");
        std::printf ("%-46s %12.2f %12.0f\n", juce::String ("whole window at " + juce::String (scale, 1) + "x").toRawUTF8(), whole, scale < 2.0 ? 5.0 : 25.0);
        std::printf ("%-46s %12.2f %12.0f\n", juce::String ("one refresh tick at " + juce::String (scale, 1) + "x").toRawUTF8(), tick, scale < 2.0 ? 2.0 : 8.0);
        if (idle >= 0.0)
            std::printf ("%-46s %12.3f %12.2f\n", juce::String ("one idle tick at " + juce::String (scale, 1) + "x").toRawUTF8(), idle, 0.05);
    }
}

// Two windows left open with the transport stopped, their timers running in
// real time: how many times the preference file is opened in one second, as
// the kernel counts it.
static void benchIdlePreferences()
{
#if JUCE_LINUX
    family::writeSharedPreference ("help", true);
    const auto file = family::helpSettingsOptions().getDefaultFile();

    TolvoAudioProcessor first, second;
    std::unique_ptr<juce::AudioProcessorEditor> a (first.createEditor()), b (second.createEditor());

    const auto run = [] (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
        while (juce::Time::getMillisecondCounter() < end)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (2);
    };
    run (1200); // past the first checks and the meters' first preference tick

    tolvo_bench::OpenCounter counter (file);
    run (1000);

    std::printf ("%-46s %12d %12d\n", "preference-file reads, idle second, 2 windows", counter.opens(), 1);
#endif
}

// A window left open with the transport stopped and the pointer elsewhere, its
// timers running in real time: the share of one core the whole process spends
// (message thread and timer thread), as the kernel counts it. With a display
// the window is on screen, as in a host.
static void benchIdleCpu()
{
#if JUCE_LINUX
    const auto cpuMs = []
    {
        rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        const auto ms = [] (const timeval& t) { return (double) t.tv_sec * 1000.0 + (double) t.tv_usec / 1000.0; };
        return ms (usage.ru_utime) + ms (usage.ru_stime);
    };
    // Waits for each message as a host's event loop does, so the loop itself
    // costs nothing; the timers' messages keep it turning.
    const auto run = [] (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
        while (juce::Time::getMillisecondCounter() < end)
            juce::dispatchNextMessageOnSystemQueue (false);
    };
    const bool onScreen = std::getenv ("DISPLAY") != nullptr;

    TolvoAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);

    // What any JUCE window costs by itself (on Linux its peer wakes at the
    // display's rate): the floor under the plug-in's own figure.
    for (const bool bare : { true, false })
    for (const double scale : { 1.0, 2.5 })
    {
        if (bare && scale > 1.0)
            continue;
        std::unique_ptr<juce::Component> window (bare ? new juce::Component() : processor.createEditor());
        window->setSize (juce::roundToInt (828 * scale), juce::roundToInt (598 * scale));
        if (onScreen)
        {
            window->addToDesktop (juce::ComponentPeer::windowIsTemporary);
            window->setVisible (true);
            juce::Desktop::setMousePosition ({ 2, 2 });
        }
        run (1500); // drawn, settled, the first checks made

        const double seconds = 6.0;
        const auto before = cpuMs();
        run ((int) (seconds * 1000.0));
        const auto percent = (cpuMs() - before) / (seconds * 10.0);

        const auto name = juce::String (bare ? "bare JUCE window" : "idle open window") + " at " + juce::String (scale, 1) + "x, % of a core"
                        + (onScreen ? "" : " (no display)");
        std::printf ("%-46s %12.2f %12s\n", name.toRawUTF8(), percent, bare ? "" : "2.00");
        window.reset();
        run (100);
    }
#endif
}
