// The main panel's drawing and its 33 ms refresh from the engine.
#include "editor/PluginEditor.h"

#include "engine/LoudToQuiet.h"
#include "family/ui/Caption.h"
#include "family/ui/FamilyFont.h"

#include <cmath>

// What changes only with the theme or the size is drawn once, at the screen's
// own resolution, and copied on every paint; a refresh then costs little more
// than the picture and the texts on the cards.
void TolvoAudioProcessorEditor::paint (juce::Graphics& g)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto size = (getLocalBounds().toFloat() * scale).getSmallestIntegerContainer();

    if (! backdrop.isValid() || backdropScale != scale || backdropDark != lnf.dark || backdrop.getBounds() != size)
    {
        backdrop = juce::Image (juce::Image::ARGB, std::max (1, size.getWidth()), std::max (1, size.getHeight()), true);
        backdropScale = scale;
        backdropDark = lnf.dark;
        juce::Graphics painter (backdrop);
        painter.addTransform (juce::AffineTransform::scale (scale));
        paintBackdrop (painter);
    }

    g.drawImageTransformed (backdrop, juce::AffineTransform::scale (1.0f / scale));
    paintCardTexts (g);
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

    g.setColour (palette.textDim);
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
    g.setColour (palette.line);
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
        g.setColour (palette.textDim.withAlpha ((juce::uint8) 0xe6));
        g.setFont (familyFont (10.5f, true));
        g.drawText (texts.cards[i].second, juce::Rectangle<int> (card.getX() + 2, cardArea.getY() + 29, card.getWidth() - 4, 14), juce::Justification::centred, true);

        // Where the Level knob would be, Auto shows what it has learned.
        if (i == 1 && texts.readout.isNotEmpty())
        {
            g.setColour (texts.readout == "--" ? palette.textDim : palette.text);
            g.setFont (familyFont (32.0f, true));
            g.drawText (texts.readout, juce::Rectangle<int> (levelCard.getX(), cardArea.getY() + 62, levelCard.getWidth(), 40), juce::Justification::centred, true);

            g.setColour (palette.textDim);
            g.setFont (familyFont (11.0f, true));
            g.drawText (texts.readoutLine, juce::Rectangle<int> (levelCard.getX(), cardArea.getY() + 102, levelCard.getWidth(), 16), juce::Justification::centred, true);
        }
    }
}

TolvoAudioProcessorEditor::CardTexts TolvoAudioProcessorEditor::cardTexts() const
{
    const bool sidechain = sidechainInUse();
    const bool automatic = autoLevel();

    CardTexts t;
    t.cards[0] = { "Speed", "how fast it reacts" };
    if (sidechain)
        t.cards[1] = { "Over music", "stay above the music" };
    else
        t.cards[1] = { "Level", automatic ? "learns the voice" : "where the voice sits" };
    t.cards[2] = { "Amount", "how far it may move" };
    t.cards[3] = showIgnoreBelow ? std::pair<juce::String, juce::String> { "Ignore below", "skips quiet parts" }
                                 : std::pair<juce::String, juce::String> { "More", "extra settings" };

    if (! sidechain && automatic)
    {
        // NaN fails the test too and reads as nothing learned.
        const float learned = processor.engine.learnedLevel.load (std::memory_order_relaxed);
        const bool known = learned > -100.0f;
        t.readout = known ? juce::String (learned, 1) : juce::String ("--");
        t.readoutLine = known ? "dB, learned from the voice" : "waiting for the voice";
    }

    return t;
}

void TolvoAudioProcessorEditor::timerCallback()
{
    const bool dark = processor.theme.isDark();
    if (lnf.dark != dark)
    {
        lnf.setDark (dark);
        sendLookAndFeelChange();
    }

    const auto count = processor.updateCount.load();
    staleTicks = count == lastFeedCount ? staleTicks + 1 : 0;
    lastFeedCount = count;

    updateVisibility();

    view.highlight = isMouseOver (true) ? hoverIndexAtScreen (juce::Desktop::getInstance().getMainMouseSource().getScreenPosition()) : 0;

    view.rangeDb = (float) amountKnob.getValue();
    view.targetDb = (float) levelKnob.getValue();
    view.floorDb = (float) floorKnob.getValue();
    view.overDb = (float) overKnob.getValue();

    view.autoMode = autoLevel();
    view.learnedDb = processor.engine.learnedLevel.load (std::memory_order_relaxed);
    view.sidechainActive = sidechainInUse();
    view.live = live();

    copyFeed();

    const float gainNow = live() ? processor.engine.gainNow.load (std::memory_order_relaxed) : 0.0f;
    view.gainNowDb += (gainNow - view.gainNowDb) * 0.4f;

    view.repaint();
    const auto cards = cardArea.getIntersection (getLocalBounds());
    if (! cards.isEmpty())
        repaint (cards);
}

void TolvoAudioProcessorEditor::copyFeed()
{
    const auto& engine = processor.engine;
    const int p = engine.historyWrite.load (std::memory_order_acquire);
    for (int i = 0; i < TolvoView::historyLength; ++i)
    {
        const auto k = (size_t) ((p + i) % TolvoView::historyLength);
        const auto slot = (size_t) i;
        view.inputHistory[slot] = engine.historyIn[k].load (std::memory_order_relaxed);
        view.outputHistory[slot] = engine.historyOut[k].load (std::memory_order_relaxed);
        view.gainHistory[slot] = engine.historyGain[k].load (std::memory_order_relaxed);
        view.targetHistory[slot] = engine.historyTarget[k].load (std::memory_order_relaxed);
    }

    const auto spread = tolvo::measureLoudToQuiet (view.inputHistory.data(), view.outputHistory.data(), (size_t) TolvoView::historyLength);
    if (! spread.hasVoice())
    {
        view.spreadIn = view.spreadOut = -1.0f;
        return;
    }

    // A fresh readout takes the first value at once, then moves a tenth a tick.
    const auto smooth = [] (float previous, float next) { return previous < 0.0f ? next : previous + (next - previous) * 0.1f; };
    view.spreadIn = smooth (view.spreadIn, spread.in);
    view.spreadOut = smooth (view.spreadOut, spread.out);
}
