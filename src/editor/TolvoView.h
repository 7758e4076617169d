#pragma once

#include "engine/ParameterTable.h"
#include "engine/RideFeed.h"
#include "family/ui/FamilyLookAndFeel.h"

/** The picture in the main panel: the last 400 history entries (8 seconds) of
    the ride, oldest on the left. A strip of gain bars on top, the level plot
    below (voice in as a grey area, voice out as a line, the level steered to,
    Amount and Ignore below), drawn by the ride painter as the renderer's
    picture of a file is, and a column reading out the gain now.
    It holds copies of everything it draws; the editor's timer writes the
    members and repaints. */
class TolvoView : public juce::Component,
                  public juce::SettableTooltipClient
{
public:
    TolvoView();
    ~TolvoView() override;

    void paint (juce::Graphics& g) override;

    /** The GAIN NOW number: "+2.4", "-3.1", and "0.0" for anything that rounds to zero. */
    static juce::String gainNowText (float gainDb);

    FamilyLookAndFeel* lookAndFeel = nullptr;
    float rangeDb = tolvo::defaultOf ("range");
    float targetDb = tolvo::defaultOf ("target");
    float floorDb = tolvo::defaultOf ("floor");
    float overDb = tolvo::defaultOf ("over");
    float learnedDb = tolvo::RideFeed::noLevel;
    bool sidechainActive = false;
    bool autoMode = false;
    float spreadIn = -1.0f;
    float spreadOut = -1.0f;
    int highlight = 0; // 0 none, 1 Level, 2 Amount, 3 Ignore below, 4 Over music, 5 Look-ahead (no line: lights nothing)
    tolvo::RideFeed::Rings history; // oldest first
    float gainNowDb = 0.0f;
    bool live = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TolvoView)
};
