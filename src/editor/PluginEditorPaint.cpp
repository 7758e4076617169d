// The main panel's drawing and its 33 ms refresh from the engine.
#include "editor/PluginEditor.h"

#include "engine/LoudToQuiet.h"
#include "family/ui/Caption.h"
#include "family/ui/FamilyFont.h"
#include "family/ui/NumberText.h"

#include <cmath>
#include <tuple>
#include <type_traits>
#include <utility>

// What changes only with the theme or the size is drawn once, at the screen's
// own resolution, and copied on every paint; a refresh then costs little more
// than the picture and the texts on the cards.
void TolvoAudioProcessorEditor::paint (juce::Graphics& g)
{
    if (! cacheBackdrop)
    {
        paintBackdrop (g);
        paintCardTexts (g);
        return;
    }

    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto phase = devicePhase (scale);
    const auto size = (getLocalBounds().toFloat() * scale).translated (phase.x, phase.y).getSmallestIntegerContainer();

    if (! backdrop.isValid() || backdropScale != scale || backdropPhase != phase || backdropDark != lnf.dark
        || backdrop.getBounds() != size.withZeroOrigin())
    {
        backdrop = juce::Image (juce::Image::ARGB, std::max (1, size.getWidth()), std::max (1, size.getHeight()), true);
        backdropScale = scale;
        backdropPhase = phase;
        backdropDark = lnf.dark;
        juce::Graphics painter (backdrop);
        painter.addTransform (juce::AffineTransform::scale (scale).translated (phase));
        paintBackdrop (painter);
    }

    // Drawn so each cached pixel lands on one device pixel: a plain copy, as
    // sharp as drawing it afresh. The copy is rounded to the nearest device
    // pixel rather than resampled.
    {
        const juce::Graphics::ScopedSaveState state (g);
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.drawImageTransformed (backdrop, juce::AffineTransform::translation (-phase).scaled (1.0f / scale));
    }
    paintCardTexts (g);
}

// How far the panel's origin lies past a whole device pixel. The window's
// top-level component starts on a whole pixel; everything between it and the
// panel (the shell's scale, the meters beside the panel) can move the panel
// between pixels.
juce::Point<float> TolvoAudioProcessorEditor::devicePhase (float physicalScale) const
{
    const auto* top = getTopLevelComponent();
    const auto origin = top->getLocalPoint (this, juce::Point<float>());
    const float panelToTop = top->getLocalPoint (this, juce::Point<float> (1.0f, 0.0f)).getDistanceFrom (origin);
    if (top == this || panelToTop <= 0.0f)
        return {};

    const auto device = origin * (physicalScale / panelToTop);
    const auto fraction = [] (float v) { return v - std::floor (v); };
    return { fraction (device.x), fraction (device.y) };
}

void TolvoAudioProcessorEditor::paintBackdrop (juce::Graphics& g)
{
    const auto& palette = lnf.palette;
    const bool dark = lnf.dark;
    const auto W = (float) getWidth();
    const auto H = (float) getHeight();

    g.setGradientFill (juce::ColourGradient (palette.backgroundTop, 0.0f, 0.0f, palette.backgroundBottom, 0.0f, H, false));
    g.fillAll();

    // The mark: a berry, a leaf and its stem.
    g.setColour (palette.accent);
    g.fillEllipse (30.0f, 23.927275f, 15.709091f, 20.072727f);

    juce::Path leaf;
    leaf.startNewSubPath (37.854546f, 24.145454f);
    leaf.cubicTo (37.854546f, 21.309092f, 40.472729f, 20.0f, 43.309090f, 20.436363f);
    leaf.cubicTo (42.872726f, 23.272728f, 40.472729f, 24.8f, 37.854546f, 24.145454f);
    leaf.closeSubPath();
    g.setColour (juce::Colour (dark ? 0xff8fbd73 : 0xff6e9f57));
    g.fillPath (leaf);
    g.setColour (juce::Colour (dark ? 0xff6a9a52 : 0xff4f7a3c));
    g.drawLine (37.854546f, 24.145454f, 37.418182f, 21.745455f, 1.0f);

    g.setColour (palette.text);
    g.setFont (familyFont (21.0f, true).withExtraKerningFactor (0.1f));
    g.drawText ("tw tolvo", juce::Rectangle<float> (58.0f, 18.0f, 200.0f, 28.0f), juce::Justification::centredLeft, true);

    g.setColour (palette.textDimSmall);
    g.setFont (familyFont (11.0f, true));
    g.drawText ("tarrowin audio", juce::Rectangle<float> (W - 298.0f, 22.0f, 200.0f, 20.0f), juce::Justification::centredRight, true);

    // The large panel behind the picture and the cards.
    const juce::Rectangle<float> large ((float) panelArea.getX(), (float) panelArea.getY(), (float) panelArea.getWidth(),
                                        (float) (cardArea.getBottom() + 10 - panelArea.getY()));
    g.setColour (palette.panel.withAlpha ((juce::uint8) 0x8c));
    g.fillRoundedRectangle (large, 10.0f);
    g.setColour (palette.textDim.withAlpha ((juce::uint8) (dark ? 0x38 : 0x33)));
    g.drawRoundedRectangle (large.getX() + 0.5f, large.getY() + 0.5f, std::max (0.0f, large.getWidth() - 1.0f), std::max (0.0f, large.getHeight() - 1.0f), 10.0f, 1.0f);

    // The card row.
    juce::Path row;
    row.addRoundedRectangle (cardArea.toFloat(), 12.0f);

    const float opacity = std::min (0.05f * palette.shadowStrength, 0.6f);
    const auto alpha = (juce::uint8) (opacity <= 0.0f ? 0 : (opacity >= 1.0f ? 255 : (int) std::nearbyint (opacity * 255.0f)));
    juce::DropShadow (juce::Colours::black.withAlpha (alpha), 10, { 0, 2 }).drawForPath (g, row);

    g.setColour (palette.panel.withAlpha ((juce::uint8) 0x99));
    g.fillPath (row);
    g.setColour (palette.textDim.withAlpha ((juce::uint8) 0x4c));
    g.strokePath (row, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    // The separator stops short of the Auto/Manual switch, whose left edge sits on it.
    const auto separatorBottom = std::min (cardArea.getBottom() - 18, levelModeSwitch.getY() - 8);
    // A separator only divides: it stays faint, under the contrast a control's track needs.
    g.setColour (palette.line.withAlpha (0.22f));
    g.drawLine ((float) speedCard.getRight(), (float) cardArea.getY() + 18.0f, (float) speedCard.getRight(), (float) separatorBottom, 1.0f);
}

void TolvoAudioProcessorEditor::paintCardTexts (juce::Graphics& g)
{
    const auto& palette = lnf.palette;

    const auto texts = cardTexts();
    const juce::Rectangle<int> cards[] = { speedCard, levelCard, amountCard, floorCard };

    for (size_t i = 0; i < texts.cards.size(); ++i)
    {
        const auto card = cards[i];
        family::drawCaption (g, lnf, texts.cards[i].first, { card.getX(), cardArea.getY() + 12, card.getWidth(), 14 });
        g.setColour (palette.textDimSmall);
        g.setFont (familyFont (10.5f, true));
        g.drawText (texts.cards[i].second, juce::Rectangle<int> (card.getX() + 2, cardArea.getY() + 29, card.getWidth() - 4, 14), juce::Justification::centred, true);

        // Open, the More card names each of its two knobs where the card's
        // sub-caption stands: both names side by side would not fit as captions.
        if (i == 3)
        {
            const juce::Rectangle<int> columns[] = { floorColumn, lookAheadColumn };
            for (size_t k = 0; k < texts.moreKnobs.size(); ++k)
                g.drawText (texts.moreKnobs[k], juce::Rectangle<int> (columns[k].getX() + 2, cardArea.getY() + 29, columns[k].getWidth() - 4, 14), juce::Justification::centred, true);
        }

        // Where the Level knob would be, Auto shows what it has learned.
        if (i == 1 && texts.readout.isNotEmpty())
        {
            g.setColour (texts.readout == "--" ? palette.textDim : palette.text);
            g.setFont (familyFont (32.0f, true));
            g.drawText (texts.readout, juce::Rectangle<int> (levelCard.getX(), cardArea.getY() + 62, levelCard.getWidth(), 40), juce::Justification::centred, true);

            g.setColour (palette.textDimSmall);
            g.setFont (familyFont (11.0f, true));
            g.drawText (texts.readoutLine, juce::Rectangle<int> (levelCard.getX(), cardArea.getY() + 102, levelCard.getWidth(), 16), juce::Justification::centred, true);
        }
    }
}

TolvoAudioProcessorEditor::CardTexts TolvoAudioProcessorEditor::cardTexts() const
{
    const bool sidechain = musicSteers();
    const bool automatic = autoLevel();

    CardTexts t;
    t.cards[0] = { "Speed", "how fast it reacts" };
    if (sidechain)
        t.cards[1] = { "Over music", "stay above the music" };
    else
        t.cards[1] = { "Level", automatic ? "learns the voice" : "where the voice sits" };
    t.cards[2] = { "Amount", "how far it may move" };
    t.cards[3] = { "More", showIgnoreBelow ? juce::String() : juce::String ("extra settings") };
    if (showIgnoreBelow)
        t.moreKnobs = { "Ignore below", "Look-ahead" };

    if (! sidechain && automatic)
    {
        // NaN fails the test too and reads as nothing learned.
        const float learned = processor.rideFeed().learnedLevel();
        const bool known = tolvo::RideFeed::hasLevel (learned);
        t.readout = known ? family::oneDecimal (learned) : juce::String ("--");
        t.readoutLine = known ? "dB, learned from the voice" : "waiting for the voice";
    }

    return t;
}

bool TolvoAudioProcessorEditor::CardState::operator!= (const CardState& o) const
{
    return std::tie (sidechain, automatic, open) != std::tie (o.sidechain, o.automatic, o.open)
        || learned != o.learned;
}

TolvoAudioProcessorEditor::CardState TolvoAudioProcessorEditor::cardState() const
{
    const bool sidechain = musicSteers();
    const bool automatic = autoLevel();
    const float learned = processor.rideFeed().learnedLevel();

    // The learned level shows only in Auto without a sidechain; nothing learned
    // (or no number) reads "--" whatever the value.
    const bool shown = automatic && ! sidechain && tolvo::RideFeed::hasLevel (learned);
    return { sidechain, automatic, showIgnoreBelow, shown ? learned : tolvo::RideFeed::noLevel };
}

namespace
{
// Sets a field the picture draws and says whether it changed (a NaN equals a NaN).
template <typename T>
bool update (T& field, T value)
{
    if constexpr (std::is_floating_point_v<T>)
        if (std::isnan (field) && std::isnan (value))
            return false;

    if (field == value)
        return false;

    field = value;
    return true;
}
} // namespace

// A tick repaints only what has changed: with the transport stopped, the gain
// settled and the pointer still, it repaints nothing.
void TolvoAudioProcessorEditor::timerCallback()
{
    const bool dark = processor.themeState().isDark();
    const bool restyled = lnf.dark != dark;
    if (restyled)
    {
        lnf.setDark (dark);
        sendLookAndFeelChange();
    }

    const auto count = processor.updates();
    staleTicks = count == lastFeedCount ? staleTicks + 1 : 0;
    lastFeedCount = count;

    updateVisibility();
    sidechainControl.refresh();
    helpButton.refresh();

    // During a drag JUCE reports the pointer as outside once it leaves the knob:
    // the dragged knob's card stays lit.
    const bool pointerOver = isMouseOver (true);
    const int hover = draggedSetting != 0 ? draggedSetting
                    : pointerOver ? hoverIndexAtScreen (juce::Desktop::getInstance().getMainMouseSource().getScreenPosition())
                                  : 0;

    bool changed = update (view.highlight, hover);
    changed |= update (view.rangeDb, (float) amountKnob.getValue());
    changed |= update (view.targetDb, (float) levelKnob.getValue());
    changed |= update (view.floorDb, (float) floorKnob.getValue());
    changed |= update (view.overDb, (float) overKnob.getValue());

    changed |= update (view.autoMode, autoLevel());
    changed |= update (view.learnedDb, processor.rideFeed().learnedLevel());
    changed |= update (view.sidechainActive, musicSteers());
    changed |= update (view.live, live());

    changed |= updateSpreads (copyFeed());

    // The glide ends on its target: a readout that never arrives would read
    // "-0.0" and repaint for good.
    const float gainNow = live() ? processor.rideFeed().gainNow() : 0.0f;
    const float glided = view.gainNowDb + (gainNow - view.gainNowDb) * 0.4f;
    changed |= update (view.gainNowDb, std::abs (gainNow - glided) < 0.005f ? gainNow : glided);

    if (changed)
        view.repaint();

    const auto cards = cardState();
    const bool cardsChanged = cards != paintedCards;
    if (cardsChanged)
    {
        paintedCards = cards;
        const auto area = cardArea.getIntersection (getLocalBounds());
        if (! area.isEmpty())
            repaint (area);
    }

    // Nothing plays, nothing moved and the pointer is elsewhere: look less often.
    const bool still = ! restyled && ! changed && ! cardsChanged && ! live() && ! pointerOver && draggedSetting == 0;
    const int interval = pace.after (still);
    if (getTimerInterval() != interval)
        startTimer (interval);
}

bool TolvoAudioProcessorEditor::copyFeed()
{
    tolvo::RideFeed::Rings fresh;
    processor.rideFeed().copy (fresh);
    bool changed = false;
    for (size_t i = 0; i < fresh.in.size(); ++i)
    {
        changed |= update (view.history.in[i], fresh.in[i]);
        changed |= update (view.history.out[i], fresh.out[i]);
        changed |= update (view.history.gain[i], fresh.gain[i]);
        changed |= update (view.history.target[i], fresh.target[i]);
    }
    return changed;
}

// Says whether the readout the picture draws from the spreads changed.
bool TolvoAudioProcessorEditor::updateSpreads (bool historyChanged)
{
    const auto shown = [this]
    {
        const bool drawn = view.live && view.spreadIn >= 0.0f;
        return std::make_pair (drawn ? std::nearbyint (view.spreadIn) : -1.0f, drawn ? std::nearbyint (view.spreadOut) : -1.0f);
    };
    const auto before = shown();

    // The same history measures the same: only a new one is sorted again.
    if (historyChanged)
        spread = tolvo::measureLoudToQuiet (view.history.in.data(), view.history.out.data(), (size_t) tolvo::RideFeed::length);

    if (! spread.hasVoice())
    {
        view.spreadIn = view.spreadOut = -1.0f;
    }
    else
    {
        // A fresh readout takes the first value at once, then moves a tenth a tick.
        const auto smooth = [] (float previous, float next) { return previous < 0.0f ? next : previous + (next - previous) * 0.1f; };
        view.spreadIn = smooth (view.spreadIn, spread.in);
        view.spreadOut = smooth (view.spreadOut, spread.out);
    }

    return shown() != before;
}
