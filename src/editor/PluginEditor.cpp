/*
 * Builds and lays out the plug-in's main panel, and links its knobs and switches to the
 * processor's parameters. The constructor wires every control once; after that, what the Level
 * card shows depends on two live readings, whether music steers the ride and whether Level is on
 * Auto, plus one local flag for the opened Ignore below card. resized() computes the card
 * rectangles, and hoverIndexAt() tests the pointer against those same rectangles, so picture and
 * cards agree on which setting is touched. Settings go by small numbers shared between the knob
 * table, the drag callbacks and the hover test, with 0 for none.
 */
#include "editor/PluginEditor.h"

#include "family/ui/NoKeysOnButtons.h"
#include "family/ui/NumberText.h"
#include "plugin/ParameterChoices.h"

#include <cmath>
#include <utility>

namespace
{
// The pop-up help of the window's own controls, by their parameters' help keys.
const std::pair<const char*, const char*> helpTexts[] = {
    { "level", "The level the voice should sit at, set by hand: its average loudness, as the picture shows it (the thin line). Quieter words are brought up to it and louder ones down to it. Switch Level to Auto and Tolvo finds this level for you. The In knob at the bottom left sets how hard the voice is pushed into the plug-in, and the Out knob at the bottom right is the level you leave with." },
    { "amount", "How much it rides: the most it will ever turn the voice up or down. A small amount is a gentle, natural ride (a few dB); a large one evens out a very uneven voice. At 0 it does nothing." },
    { "ignoreBelow", "Anything quieter than this is left alone: the gain stays where it was, so breaths, room noise and the gaps between phrases are not pulled up. Raise it if the noise comes up between words." },
    { "overMusic", "A track is on the Side Chain input, so the voice is kept this many dB above that track: a vocal that stays just on top of the music however the music swells. While the music is silent, the Level is used." },
    { "speed", "How quickly the gain follows the voice. Slow rides whole phrases and cannot be heard working. Medium follows words. Fast follows single words and syllables, for a very uneven voice. Turning down is always quicker than turning up, so a loud word is caught but a quiet breath is not pulled up." },
    { "levelMode", "Auto: Tolvo listens and learns how loud this voice usually is, and rides around that, so you do not have to know a number. It settles in the first few seconds of the voice. Manual: you set the level yourself with the knob. With a track on the Side Chain input, the voice is kept above that track instead (Over music)." },
    { "lookAhead", "How far ahead Tolvo listens. It hears a loud word, a laugh or a clap this long before it plays it, so the voice is already turned down when it is heard, instead of just after it starts. The track is delayed by this much (latency), which your DAW makes up for, so it stays in time. At 0 ms nothing is delayed and Tolvo rides as it does without look-ahead. Around 5 to 10 ms catches the starts of loud words. Changing it while audio plays takes effect at once, with a moment of silence (a few milliseconds plus one audio block) while the delay changes." },
};

// Goes from parameter id to the parameter's help key to the text, because the table above is keyed
// by help key and not by id: a control passes "floor", while the table knows "ignoreBelow". Keys
// are compared as strings, since comparing the two char pointers would test addresses.
const char* helpFor (const char* parameterId)
{
    // An unknown id and a key absent from the table both fall through to the assertion below; a
    // release build then shows an empty tip.
    if (const auto* parameter = tolvo::findParameter (parameterId))
        for (const auto& [key, text] : helpTexts)
            if (juce::String (key) == parameter->helpKey)
                return text;
    jassertfalse; // a control of the window with no help
    return "";
}

const char* const viewTip = "What it is doing, over the last few seconds. The top strip is the gain: up above the line when it is turning the voice up, down below it when it is turning it down. Below it, the voice going in (grey), the voice coming out (the line), and the level it is steering to (a thin line). The thin lines and the shaded zone are your settings: Level, Amount and Ignore below. They move as you turn the knobs, and the one you are touching lights up. \"Loud to quiet\" says how far apart the loud and the quiet words are going in and coming out: the second number should be smaller, and it is the quickest way to see the ride working. Use Delta in the header to hear only the ride.";

// A knob's place in its card (or half card), `side` pixels in from either edge.
juce::Rectangle<int> knobIn (juce::Rectangle<int> card, int side = 24)
{
    // Keeps 48 pixels free above the knob and 44 below it, so a 172 pixel card gives an 80 pixel
    // high knob. The clamps keep a very small window from producing negative sizes.
    return { card.getX() + side, card.getY() + 48, std::max (0, card.getWidth() - 2 * side), std::max (0, card.getHeight() - 92) };
}
} // namespace

// The attachments are made here, before the body runs setUpKnob(), and that order matters: an
// attachment installs its own text functions and double-click value on the slider, and setUpKnob()
// then replaces or wraps them.
TolvoAudioProcessorEditor::TolvoAudioProcessorEditor (TolvoAudioProcessor& processorToEdit)
    : processor (processorToEdit),
      deltaControl (processorToEdit.parameters),
      sidechainControl (processorToEdit.parameters, [&p = processorToEdit] { return p.sidechainInUse(); }),
      helpTips (*this),
      speedSwitch (processorToEdit.parameters, "speed", tolvo::choiceNames (tolvo::parameterInfo ("speed"))),
      levelModeSwitch (processorToEdit.parameters, "levelMode", tolvo::choiceNames (tolvo::parameterInfo ("levelMode"))),
      levelKnob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow),
      amountKnob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow),
      floorKnob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow),
      overKnob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow),
      lookAheadKnob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow),
      levelAttachment (processorToEdit.parameters, "target", levelKnob),
      amountAttachment (processorToEdit.parameters, "range", amountKnob),
      floorAttachment (processorToEdit.parameters, "floor", floorKnob),
      overAttachment (processorToEdit.parameters, "over", overKnob),
      lookAheadAttachment (processorToEdit.parameters, "lookAhead", lookAheadKnob)
{
    setLookAndFeel (&lnf);

    // The last column is the setting's number. It must match what hoverIndexAt() returns for the
    // card holding that knob, or dragging and hovering would light different settings.
    const struct
    {
        juce::Slider& knob;
        const char* id;
        juce::String (*text) (double);
        int setting;
    } knobs[] = {
        { levelKnob, "target", levelText, 1 },
        { amountKnob, "range", amountText, 2 },
        { floorKnob, "floor", floorText, 3 },
        { overKnob, "over", overText, 4 },
        { lookAheadKnob, "lookAhead", lookAheadText, 5 },
    };

    for (const auto& k : knobs)
        setUpKnob (k.knob, k.id, k.text, k.setting);

    for (auto* s : { &speedSwitch, &levelModeSwitch })
    {
        s->separateSegments = true;
        s->repaint();
        s->setTooltip (helpFor (s == &speedSwitch ? "speed" : "levelMode"));
        addAndMakeVisible (*s);
    }
    // Mode 1 is Manual. The learned level is taken over only while the parameter still reads Auto,
    // so picking Manual when it is already chosen leaves Target alone.
    levelModeSwitch.onPick = [this] (int mode) { if (mode == 1) continueAtLearnedLevel(); };

    moreButton.setTooltip ("Show the Ignore below and Look-ahead settings.");
    moreButton.getProperties().set ("quiet", true);
    lessButton.setTooltip ("Hide the Ignore below and Look-ahead settings.");
    moreButton.onClick = [this] { setIgnoreBelowOpen (true); };
    lessButton.onClick = [this] { setIgnoreBelowOpen (false); };
    addAndMakeVisible (moreButton);
    addAndMakeVisible (lessButton);

    view.lookAndFeel = &lnf;
    view.setTooltip (viewTip);
    addAndMakeVisible (view);

    // The panel restyles on its next tick, when it sees the new theme.
    themeButton.onClick = [this] { processor.themeState().toggle(); };
    addAndMakeVisible (themeButton);
    addAndMakeVisible (helpButton);
    addAndMakeVisible (deltaControl);
    addAndMakeVisible (sidechainControl);

    // The first theme is applied directly, so the window opens in the right colours without
    // waiting for a tick.
    lnf.setDark (processor.themeState().isDark());
    sendLookAndFeelChange();

    updateVisibility();
    family::noKeysOnButtons (*this);
    // Changing the size from zero calls resized() at once, which fills in the card rectangles
    // before anything below runs.
    setSize (700, 520);
    paintedCards = cardState();
    // Gives the loud-to-quiet figures a starting value from the whole history; both arrays must
    // hold RideFeed::length readings.
    spread = tolvo::measureLoudToQuiet (view.history.in.data(), view.history.out.data(), (size_t) tolvo::RideFeed::length);
    startTimer (family::RefreshPace::activeMs);
}

// The attachment keeps parsing typed text; its text form and double-click
// value (the parameter's default) are replaced here. A box narrower than
// 90 pixels takes its knob's width.
void TolvoAudioProcessorEditor::setUpKnob (juce::Slider& knob, const char* id, juce::String (*text) (double), int setting)
{
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 90, 18);
    knob.setDoubleClickReturnValue (true, (double) tolvo::defaultOf (id));
    knob.textFromValueFunction = text;

    // The box hands back the text it shows with the number edited: Amount's
    // "±" is decoration, not part of the number.
    knob.valueFromTextFunction = [parse = knob.valueFromTextFunction] (const juce::String& typed)
    {
        // Leading spaces go first, because the sign is stripped only at the very start: " ±6.0 dB"
        // becomes "6.0 dB" and then reaches the attachment's parser. The capture copied that
        // parser before this function took its place, so the call does not recurse.
        return parse (typed.trimStart().trimCharactersAtStart (juce::String::charToString ((juce::juce_wchar) 0x00b1)));
    };

    // A drag keeps its card lit wherever the pointer goes.
    knob.onDragStart = [this, setting] { draggedSetting = setting; };
    // One variable serves all the knobs; 0 means none is being dragged.
    knob.onDragEnd = [this] { draggedSetting = 0; };

    knob.setTooltip (helpFor (id));
    knob.setMouseCursor (juce::MouseCursor::UpDownResizeCursor); // turned by dragging up and down
    // Setting the text function does not redraw the box by itself; without this it would keep the
    // attachment's wording until the value next changed.
    knob.updateText();
    addAndMakeVisible (knob);
}

TolvoAudioProcessorEditor::~TolvoAudioProcessorEditor()
{
    // The look-and-feel is a member, so the panel must let go of it before members are destroyed.
    stopTimer();
    setLookAndFeel (nullptr);
}

juce::String TolvoAudioProcessorEditor::levelText (double v) { return family::oneDecimal (v) + " dB"; }
// setUpKnob() strips this sign again when the text is typed back.
juce::String TolvoAudioProcessorEditor::amountText (double v) { return juce::String::charToString ((juce::juce_wchar) 0x00b1) + family::oneDecimal (v) + " dB"; }
juce::String TolvoAudioProcessorEditor::floorText (double v) { return juce::String ((int) std::nearbyint (v)) + " dB"; }
juce::String TolvoAudioProcessorEditor::overText (double v) { return family::oneDecimal (v, true) + " dB"; }

// On its 0.1 ms steps; whole milliseconds read without a decimal: "0 ms", "10 ms", "2.5 ms".
juce::String TolvoAudioProcessorEditor::lookAheadText (double v)
{
    // Rounding to tenths comes before the whole-number test, so a value a hair off its step still
    // reads cleanly: 9.99999 becomes 100 tenths and shows "10 ms", while 2.5 becomes 25 and keeps
    // its decimal.
    const double tenths = std::nearbyint (v * 10.0);
    const bool whole = std::fmod (tenths, 10.0) == 0.0;
    return (whole ? juce::String ((int) (tenths / 10.0)) : family::oneDecimal (tenths / 10.0)) + " ms";
}

// The Level card and the picture follow who steers the ride now, not whether a
// sidechain is connected: when the music stops, the voice's own level is back.
bool TolvoAudioProcessorEditor::musicSteers() const
{
    return processor.rideFeed().musicSteers();
}

// Auto hands over to Manual at the level it was steering to, so the voice does
// not jump to whatever Target was left at. Runs inside the switch's gesture:
// the host records one edit of both.
void TolvoAudioProcessorEditor::continueAtLearnedLevel()
{
    // Read once, so the level that is checked is also the one that is set. If nothing has been
    // learned yet, Target stays as it was.
    const auto learned = processor.rideFeed().learnedLevel();
    if (! autoLevel() || ! tolvo::RideFeed::hasLevel (learned))
        return;

    // Target's own range puts it on a step and within its ends.
    auto& target = *processor.parameters.getParameter ("target");
    target.beginChangeGesture();
    // The learned level is in Target's own units and is snapped there first; the host call takes
    // the 0 to 1 form.
    target.setValueNotifyingHost (target.convertTo0to1 (target.getNormalisableRange().snapToLegalValue (learned)));
    target.endChangeGesture();
}

bool TolvoAudioProcessorEditor::autoLevel() const
{
    // The raw value is a float holding the choice's index: 0 is Auto, 1 is Manual.
    return juce::roundToInt (processor.parameters.getRawParameterValue ("levelMode")->load()) == 0;
}

// The Level card has three faces: the Over music knob alone while music steers, the Level knob
// with the mode switch on Manual, and just the switch on Auto. Music wins over the mode.
void TolvoAudioProcessorEditor::updateVisibility()
{
    const bool sidechain = musicSteers();
    const bool manual = ! autoLevel();

    overKnob.setVisible (sidechain);
    levelKnob.setVisible (manual && ! sidechain);
    levelModeSwitch.setVisible (! sidechain);
    floorKnob.setVisible (showIgnoreBelow);
    lookAheadKnob.setVisible (showIgnoreBelow);
    moreButton.setVisible (! showIgnoreBelow);
    lessButton.setVisible (showIgnoreBelow);
}

void TolvoAudioProcessorEditor::setIgnoreBelowOpen (bool open)
{
    // Set before the calls below, since updateVisibility() reads it, as does hoverIndexAt().
    showIgnoreBelow = open;
    updateVisibility();
    resized();
    repaint();
}

// Places hidden controls too, so showing one needs no new geometry. At 700 by 520 the picture's
// panel ends at 310 and the cards run from 314 to 486.
void TolvoAudioProcessorEditor::resized()
{
    const int W = getWidth();
    const int H = getHeight();

    themeButton.setBounds (W - 52, 20, 28, 28);
    helpButton.setBounds (W - 86, 20, 28, 28);
    deltaControl.setBounds (206, 17, 62, 28);
    sidechainControl.setBounds (280, 17, 232, 28);

    panelArea = { 24, 58, W - 48, H - 268 };
    view.setBounds (46, 74, std::max (0, W - 92), std::max (0, H - 300));
    cardArea = { 34, panelArea.getBottom() + 4, W - 68, 172 };
    speedCard = { 34, cardArea.getY(), 214, 172 };
    speedSwitch.setBounds (56, panelArea.getBottom() + 80, 170, 38);

    // Integer division: at 700 wide, (632 - 214) / 3 gives 139, and the spare pixel stays empty at
    // the right.
    const int c = (cardArea.getWidth() - speedCard.getWidth()) / 3;
    levelCard = { speedCard.getRight(), cardArea.getY(), c, cardArea.getHeight() };
    amountCard = { levelCard.getX() + c, cardArea.getY(), c, cardArea.getHeight() };
    floorCard = { levelCard.getX() + 2 * c, cardArea.getY(), c, cardArea.getHeight() };

    // Both knobs get the same place; updateVisibility() shows at most one of them.
    levelKnob.setBounds (knobIn (levelCard));
    overKnob.setBounds (knobIn (levelCard));
    amountKnob.setBounds (knobIn (amountCard));
    // The open More card holds two knobs side by side, each under its own name.
    // Their rotaries are as large as the other knobs': the card's height, not
    // its width, sets a knob's size.
    floorColumn = floorCard.withWidth (floorCard.getWidth() / 2);
    // Starts where the first half ends and keeps the card's right edge, so an odd pixel lands
    // here: 139 splits into 69 and 70.
    lookAheadColumn = floorCard.withLeft (floorColumn.getRight());
    // With 3 pixel sides the 69 pixel half leaves 63 across, just over the 62 left in height once
    // the 18 pixel text box is taken off.
    floorKnob.setBounds (knobIn (floorColumn, 3));
    lookAheadKnob.setBounds (knobIn (lookAheadColumn, 3));

    levelModeSwitch.setBounds (levelCard.getX() + levelCard.getWidth() / 2 - 70, cardArea.getBottom() - 36, 140, 26);
    moreButton.setBounds (floorCard.getX() + floorCard.getWidth() / 2 - 42, cardArea.getY() + 84, 84, 30);
    lessButton.setBounds (floorCard.getX() + floorCard.getWidth() / 2 - 36, cardArea.getBottom() - 36, 72, 26);
}

int TolvoAudioProcessorEditor::hoverIndexAt (juce::Point<float> pointInPanel) const
{
    const juce::Point<int> p ((int) std::nearbyint (pointInPanel.x), (int) std::nearbyint (pointInPanel.y));

    // The card has one rectangle but two possible knobs, so who steers decides which number it
    // stands for.
    if (levelCard.contains (p))
        return musicSteers() ? 4 : 1;
    if (amountCard.contains (p))
        return 2;
    // While closed, the card shows no setting and falls through to 0. Open, whatever is not in the
    // right half counts as Ignore below.
    if (showIgnoreBelow && floorCard.contains (p))
        return lookAheadColumn.contains (p) ? 5 : 3;
    return 0;
}

int TolvoAudioProcessorEditor::hoverIndexAtScreen (juce::Point<float> screenPoint) const
{
    // A null source means screen coordinates; the conversion also accounts for the parents'
    // positions and transforms, such as the scaling shell's.
    return hoverIndexAt (getLocalPoint (nullptr, screenPoint));
}
