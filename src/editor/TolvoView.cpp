#include "editor/TolvoView.h"

#include "editor/RidePainter.h"
#include "family/ui/FamilyFont.h"
#include "family/ui/NumberText.h"

#include <cmath>
#include <vector>

namespace
{
// One pill of text waiting to be drawn. y is the pill's vertical centre; x is its left edge, or
// its right edge when rightAnchored is set.
struct Label
{
    juce::String text;
    float x, y;
    bool rightAnchored;
    juce::Colour colour;
    bool strong;
};

void drawLabel (juce::Graphics& g, const FamilyPalette& palette, const Label& label)
{
    const auto font = familyFont (10.5f, ! label.strong).withExtraKerningFactor (0.05f);
    // The extra 12 leaves 6 units on either side of the text, clear of the rounded ends.
    const float w = font.getStringWidthFloat (label.text) + 12.0f;
    const float left = label.rightAnchored ? label.x - w : label.x;
    const juce::Rectangle<float> pill (left, label.y - 7.5f, w, 15.0f);

    g.setColour (palette.panel.withAlpha (0.92f));
    g.fillRoundedRectangle (pill, 7.5f);
    g.setColour (label.colour);
    g.setFont (font);
    g.drawText (label.text, pill, juce::Justification::centred, true);
}

void drawCaptionText (juce::Graphics& g, const juce::String& text, juce::Colour colour, float kerning, juce::Rectangle<float> area, juce::Justification justification)
{
    g.setColour (colour);
    g.setFont (familyFont (10.5f, false).withExtraKerningFactor (kerning));
    g.drawText (text, area, justification, true);
}

// The whole number nearest to v, ties to the even one.
int nearestEven (float v)
{
    return (int) std::nearbyint (v);
}

namespace rp = tolvo::ridepainter;

/** The view's layout: the GAIN NOW column on the right; left of it the gain
    strip over the level plot, a history entry a column. */
struct Layout
{
    Layout (float width, float height)
        : W (width), H (height)
    {
        scales.width = P;
        scales.columnWidth = P / (float) tolvo::RideFeed::length;
        scales.barWidth = std::max (1.0f, scales.columnWidth + 0.4f); // neighbours overlap: no seams between bars
        scales.gainCentre = 18.0f + b / 2.0f;
        scales.gainHalf = b / 2.0f;
        scales.levelBottom = H;
        scales.levelHeight = std::max (0.0f, H - S);
    }

    const float W, H;
    const float c = std::min (W, 104.0f); // the GAIN NOW column's width
    const float P = std::max (0.0f, W - c - 14.0f); // the plot's width
    const float S = 0.38f * H; // where the level plot starts
    const float b = std::max (0.0f, 0.38f * H - 26.0f); // the gain bars' height
    rp::Scales scales;
};

/** The strip: gain bars, their lines, the caption, Amount around the centre. */
void paintStrip (juce::Graphics& g, const FamilyPalette& palette, const rp::Painter& painter, const Layout& l, const TolvoView& view, const std::vector<rp::Column>& columns, std::vector<Label>& labels)
{
    const float P = l.P;
    painter.gainBars (columns);
    painter.centreLine();
    g.setColour (palette.line.withAlpha (0.22f)); // dividers, fainter than a control's track
    g.drawLine (0.0f, 16.0f, P, 16.0f, 1.0f);
    g.drawLine (0.0f, l.b + 22.0f, P, l.b + 22.0f, 1.0f);

    drawCaptionText (g, "GAIN RIDE", palette.textDimSmall, 0.1f, { 2.0f, 1.0f, 140.0f, 12.0f }, juce::Justification::centredLeft);

    const bool on = view.highlight == 2;
    painter.amountLines (view.rangeDb, on);
    const float y0 = l.scales.gainCentre;
    const float a = l.scales.amountOffset (view.rangeDb);
    const float d = a < 9.0f ? 9.0f : 0.0f;
    const auto colour = on ? palette.accentText : palette.textDimSmall;
    labels.push_back ({ "UP  " + juce::String::charToString ((juce::juce_wchar) 0x00b1) + family::oneDecimal (view.rangeDb) + " dB max", P - 2.0f, y0 - a - d, true, colour, on });
    labels.push_back ({ "DOWN", P - 2.0f, y0 + a + d, true, colour, on });
}

/** The level steered to: its history when it moves, else the Level knob; and
    its label, absent in Auto until something is learned. */
void paintTarget (const FamilyPalette& palette, const rp::Painter& painter, const Layout& l, const TolvoView& view, const std::vector<rp::Column>& columns, std::vector<Label>& labels)
{
    const bool levelOn = view.highlight == 1 || (view.highlight == 4 && view.sidechainActive);
    const bool targetFromHistory = view.sidechainActive || view.autoMode;
    const auto& scales = l.scales;
    juce::Path target;
    if (targetFromHistory)
    {
        target = painter.targetPath (columns);
    }
    else
    {
        target.startNewSubPath (scales.left, scales.levelY (view.targetDb));
        target.lineTo (scales.right(), scales.levelY (view.targetDb));
    }
    painter.target (target, levelOn);

    if (view.autoMode && ! view.sidechainActive && ! tolvo::RideFeed::hasLevel (view.learnedDb))
        return;

    float v = targetFromHistory ? view.history.target[(size_t) tolvo::RideFeed::length - 1] : view.targetDb;
    if (! tolvo::RideFeed::hasLevel (v))
        v = view.targetDb;

    juce::String text;
    if (view.sidechainActive)
        text = "KEPT " + rp::formatDb (view.overDb, true) + " OVER THE MUSIC";
    else if (view.autoMode)
        text = "LEVEL " + rp::formatDb (view.learnedDb, false) + "  (LEARNED)";
    else
        text = "LEVEL " + rp::formatDb (view.targetDb, false);

    labels.push_back ({ text, l.P - 2.0f, std::max (scales.levelY (v) - 11.0f, l.S + 22.0f), true, levelOn ? palette.accentText : palette.textDimSmall, levelOn });
}

/** The level plot: Ignore below's zone, the voice in, the level steered to, the voice out. */
void paintLevels (const FamilyPalette& palette, const rp::Painter& painter, const Layout& l, const TolvoView& view, const std::vector<rp::Column>& columns, std::vector<Label>& labels)
{
    const bool on = view.highlight == 3;
    painter.floorZone (view.floorDb, on);
    labels.push_back ({ rp::floorLabel (view.floorDb), 4.0f, std::max (l.scales.levelY (view.floorDb) - 10.0f, l.S + 24.0f), false, on ? palette.accentText : palette.textDimSmall, on });

    painter.voiceIn (columns);
    paintTarget (palette, painter, l, view, columns, labels);
    painter.voiceOut (columns);
}

/** The level plot's caption, on a patch of the panel so the lines pass behind
    it, the loud-to-quiet readout, then every label on top of the lines. */
void paintLabels (juce::Graphics& g, const FamilyPalette& palette, const Layout& l, const TolvoView& view, std::vector<Label>& labels)
{
    const float S = l.S;
    const auto font = familyFont (10.5f, false).withExtraKerningFactor (0.1f);
    g.setColour (palette.panel.withAlpha (0.85f));
    g.fillRoundedRectangle (0.0f, std::trunc (S) + 1.0f, font.getStringWidthFloat ("VOICE") + 6.0f, 14.0f, 3.0f);
    drawCaptionText (g, "VOICE", palette.textDimSmall, 0.1f, { 2.0f, std::trunc (S) + 2.0f, 120.0f, 12.0f }, juce::Justification::centredLeft);

    if (view.live && view.spreadIn >= 0.0f)
        labels.push_back ({ "LOUD TO QUIET  " + juce::String (nearestEven (view.spreadIn)) + " " + juce::String::charToString ((juce::juce_wchar) 0x2192) + " "
                                + juce::String (nearestEven (view.spreadOut)) + " dB",
                            52.0f, S + 9.0f, false, palette.textDimSmall, false });

    for (const auto& label : labels)
        drawLabel (g, palette, label);
}

/** The column on the right: the gain now as a number and as a bar on its track. */
void paintGainNow (juce::Graphics& g, const FamilyPalette& palette, const Layout& l, const TolvoView& view)
{
    const float W = l.W, H = l.H, c = l.c;
    const float colX = std::trunc (W - c);
    const float colW = std::trunc (c);
    drawCaptionText (g, "GAIN NOW", palette.textDimSmall, 0.12f, { colX, 2.0f, colW, 14.0f }, juce::Justification::centred);

    g.setColour (view.live && std::abs (view.gainNowDb) > 0.05f ? palette.text : palette.textDim);
    g.setFont (familyFont (36.0f, true));
    g.drawText (TolvoView::gainNowText (view.gainNowDb), juce::Rectangle<float> (colX, 22.0f, colW, 42.0f), juce::Justification::centred, true);

    g.setColour (palette.textDimSmall);
    g.setFont (familyFont (13.0f, true));
    g.drawText ("dB", juce::Rectangle<float> (colX, 62.0f, colW, 16.0f), juce::Justification::centred, true);

    const float bx = (W - c) + c / 2.0f - 6.0f;
    const float trackHeight = H - 96.0f;
    g.setColour (palette.line);
    if (trackHeight > 0.0f)
        g.fillRoundedRectangle (bx, 88.0f, 12.0f, trackHeight, 6.0f);

    const float yc = 88.0f + trackHeight / 2.0f;
    const float hc = trackHeight / 2.0f;
    const float gainNow = rp::gainFraction (view.gainNowDb);
    if (std::abs (gainNow) > 0.01f)
    {
        g.setColour (gainNow > 0.0f ? palette.accent : palette.text.withAlpha (0.55f));
        g.fillRect (juce::Rectangle<float> (bx, gainNow > 0.0f ? yc - gainNow * hc : yc, 12.0f, std::abs (gainNow) * hc));
    }

    const bool amountOn = view.highlight == 2;
    const float a = hc * rp::amountFraction (view.rangeDb);
    const float t = amountOn ? 2.0f : 1.5f;
    g.setColour (amountOn ? palette.accent : palette.textDim.withAlpha (0.8f));
    g.fillRect (juce::Rectangle<float> (bx - 4.0f, yc - a - 0.75f, 20.0f, t));
    g.fillRect (juce::Rectangle<float> (bx - 4.0f, yc + a - 0.75f, 20.0f, t));

    g.setColour (palette.text);
    g.fillRect (juce::Rectangle<float> (bx - 5.0f, yc - 1.0f, 22.0f, 2.0f));
}
} // namespace

TolvoView::TolvoView() = default;
TolvoView::~TolvoView() = default;

juce::String TolvoView::gainNowText (float gainDb)
{
    return family::oneDecimal (gainDb, true);
}

void TolvoView::paint (juce::Graphics& g)
{
    const auto& palette = lookAndFeel != nullptr ? lookAndFeel->palette : familyPalette (*this);
    const Layout layout ((float) getWidth(), (float) getHeight());
    const rp::Painter painter (g, palette, layout.scales, rp::Painter::Picture::window);

    // One history point a column: the binning keeps every point as it is.
    const auto columns = rp::binColumns (history.in.size(), tolvo::RideFeed::length, [this] (size_t i)
                                         { return tolvo::RideFeed::Point { history.in[i], history.out[i], history.gain[i], history.target[i] }; });

    // Labels go on top of every line, so they are drawn last.
    std::vector<Label> labels;
    labels.reserve (5);

    paintStrip (g, palette, painter, layout, *this, columns, labels);
    paintLevels (palette, painter, layout, *this, columns, labels);
    paintLabels (g, palette, layout, *this, labels);
    paintGainNow (g, palette, layout, *this);
}
