#pragma once

#include "family/ui/FamilyLookAndFeel.h"
#include "family/ui/RefreshPace.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <tuple>

namespace family
{
class IoHost;

/** One of the two narrow columns beside the main panel: peak bars with a
    fall-back, two-second hold lines, a clip mark, a dB scale facing the panel,
    and above them the title, the measure in use (click: sample peak or true
    peak, for both meters of the instance and remembered for new ones) and the
    loudest peak since the last reset (click: start again). It drains its
    meter tap every 33 ms. */
class LevelMeter : public juce::Component,
                   public juce::SettableTooltipClient,
                   public juce::Timer
{
public:
    LevelMeter (IoHost& host, bool isOutput, int topInset, int bottomInset);
    ~LevelMeter() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;

    /** TW_PICTURE is set (to anything): meters hide clipping and keep loud
        signals looking moderate, for screenshots. Read once per process. */
    static bool pictureMode();

    // What the meter shows, in dB: the bar and the hold line of a channel.
    float barDb (int channel) const { return peakDb[channel]; }
    float holdLineDb (int channel) const { return holdDb[channel]; }
    bool clipLit() const { return clipHold > 0; }
    int bars() const { return barCount; }

    /** The number above the bars: the loudest peak in dB, or "-inf". */
    juce::String maximumText() const;

private:
    IoHost& host;
    FamilyLookAndFeel look;
    const bool isOutput;
    const int topInset;
    const int bottomInset;
    int barCount = 2;
    int tickCount = 0;
    float maxPeak = 0.0f;
    int clipHold = 0;
    float peakDb[2] { -120.0f, -120.0f };
    float holdDb[2] { -120.0f, -120.0f };
    int holdTicks[2] {};
    RefreshPace pace;

    // What paint() shows; a tick repaints only when it changes.
    struct Appearance
    {
        bool dark, truePeak, clipLit;
        int bars;
        float maxPeak;
        std::array<float, 2> bar, hold;

        auto tied() const { return std::tie (dark, truePeak, clipLit, bars, maxPeak, bar, hold); }
        bool operator!= (const Appearance& other) const { return tied() != other.tied(); }
    };
    Appearance appearance() const;

    void resetReadings();
    void paintScale (juce::Graphics&, float x0, float bottom, float barH);
    void paintBars (juce::Graphics&, float x0, float barTop, float bottom, float barH);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};
} // namespace family
