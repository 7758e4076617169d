#pragma once

#include "editor/HelpButton.h"
#include "editor/SegmentedControl.h"
#include "editor/ThemeButton.h"
#include "editor/TolvoView.h"
#include "engine/LoudToQuiet.h"
#include "family/ui/DeltaControl.h"
#include "family/ui/FamilyLookAndFeel.h"
#include "family/ui/HelpTooltipWindow.h"
#include "family/ui/RefreshPace.h"
#include "family/ui/SidechainControl.h"
#include "plugin/PluginProcessor.h"

#include <array>
#include <utility>

/** The main panel, 700 × 520: header, the history picture and the four cards
    (Speed, Level, Amount, Ignore below). Shown inside the scaling shell between
    the meters and above the I/O strip. A 33 ms timer follows the theme and the
    engine and hands the picture what to draw. */
class TolvoAudioProcessorEditor : public juce::Component,
                                  private juce::Timer
{
public:
    explicit TolvoAudioProcessorEditor (TolvoAudioProcessor& processorToEdit);
    ~TolvoAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The setting a point of the panel lies on: 0 none, 1 Level, 2 Amount,
        3 Ignore below, 4 Over music (the Level card while a sidechain plays),
        5 Look-ahead (which has no line in the picture). */
    int hoverIndexAt (juce::Point<float> pointInPanel) const;

    /** The same for a point on the screen, through every parent's transform. */
    int hoverIndexAtScreen (juce::Point<float> screenPoint) const;

    /** What the card row says now: caption and sub-caption of the Speed, Level,
        Amount and More cards, the names over the open More card's two knobs
        (Ignore below, Look-ahead; empty while it is closed), and the
        learned-level readout (empty unless Auto without a sidechain). */
    struct CardTexts
    {
        std::array<std::pair<juce::String, juce::String>, 4> cards;
        std::array<juce::String, 2> moreKnobs;
        juce::String readout, readoutLine;
    };
    CardTexts cardTexts() const;

    /** One refresh, as the timer does it every 33 ms (every 100 ms once the
        window has been idle for a second). */
    void timerCallback() override;

    /** The timer's interval now, in milliseconds. */
    int refreshIntervalMs() const { return getTimerInterval(); }

    static juce::String levelText (double v);
    static juce::String amountText (double v);
    static juce::String floorText (double v);
    static juce::String overText (double v);
    static juce::String lookAheadText (double v);

private:
    TolvoAudioProcessor& processor;
    family::DeltaControl deltaControl;
    family::SidechainControl sidechainControl;
    FamilyLookAndFeel lnf;
    family::HelpTips helpTips;

public:
    // The controls, open to tests that drive them as a user would.
    TolvoView view;
    SegmentedControl speedSwitch;
    SegmentedControl levelModeSwitch;
    juce::Slider levelKnob, amountKnob, floorKnob, overKnob, lookAheadKnob;
    juce::TextButton moreButton { "More" };
    juce::TextButton lessButton { "Less" };
    ThemeButton themeButton;
    HelpButton helpButton;

private:
    using Attachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    Attachment levelAttachment, amountAttachment, floorAttachment, overAttachment, lookAheadAttachment;

public:
    juce::Rectangle<int> panelArea, cardArea, speedCard, levelCard, amountCard, floorCard;

    // The open More card's two halves: Ignore below on the left, Look-ahead on the right.
    juce::Rectangle<int> floorColumn, lookAheadColumn;
    bool showIgnoreBelow = false;

    /** Off: paint() draws the backdrop afresh instead of copying its cache
        (tests compare the two). */
    bool cacheBackdrop = true;

private:
    std::uint32_t lastFeedCount = 0;
    int staleTicks = 0;
    family::RefreshPace pace;

    // The background, header, large panel and card row, at the screen's scale
    // and at the panel's offset from the device pixels, so copying it needs no
    // resampling.
    juce::Image backdrop;
    float backdropScale = 0.0f;
    juce::Point<float> backdropPhase;
    bool backdropDark = false;

    // The setting whose knob is being dragged (as hoverIndexAt numbers them), 0 for none.
    int draggedSetting = 0;

    // The spreads of the history the view holds now.
    tolvo::LoudToQuiet spread;

    // What the card row shows besides its fixed texts; a tick repaints the row
    // only when this changes.
    struct CardState
    {
        bool sidechain, automatic, open;
        float learned;
        bool operator!= (const CardState& o) const;
    };
    CardState cardState() const;
    CardState paintedCards {};

    bool musicSteers() const;
    bool autoLevel() const;
    void continueAtLearnedLevel();
    void setUpKnob (juce::Slider& knob, const char* id, juce::String (*text) (double), int setting);
    bool live() const { return staleTicks < 6; }
    void updateVisibility();
    void setIgnoreBelowOpen (bool open);
    void paintBackdrop (juce::Graphics& g);
    void paintCardTexts (juce::Graphics& g);
    bool copyFeed();
    bool updateSpreads (bool historyChanged);
    juce::Point<float> devicePhase (float physicalScale) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TolvoAudioProcessorEditor)
};
