/*
 * Paints the whole picture from the view's fields, which the editor's timer fills before asking
 * for a repaint. On the left, a strip of gain bars stands above a level plot, both using the same
 * horizontal slots; a column on the right shows the present gain as a number and a meter. The
 * numbered steps run from back to front, so their order decides what covers what. Labels are
 * gathered along the way and drawn once the plot's lines are down.
 */
#include "editor/TolvoView.h"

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
    // updateSpreads rounds with the same function when it decides whether the readout changed, so
    // the two must stay alike. In the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    return (int) std::nearbyint (v);
}
} // namespace

TolvoView::TolvoView() = default;
TolvoView::~TolvoView() = default;

juce::String TolvoView::formatDb (float v, bool showPlus)
{
    return family::oneDecimal (v, showPlus, (juce::juce_wchar) 0x2212) + " dB";
}

juce::String TolvoView::gainNowText (float gainDb)
{
    return family::oneDecimal (gainDb, true);
}

void TolvoView::paint (juce::Graphics& g)
{
    const auto& palette = lookAndFeel != nullptr ? lookAndFeel->palette : familyPalette (*this);

    const auto W = (float) getWidth();
    const auto H = (float) getHeight();
    // The column takes up to 104 units and a gap of 14; the plots get the rest. At 518 by 300, P
    // is 400, the level plot starts at S = 114 and is L = 186 high, and the strip is b = 88 high
    // with its zero line at y0 = 62.
    const float c = std::min (W, 104.0f);
    const float P = std::max (0.0f, W - c - 14.0f);
    const float s = P / (float) historyLength;
    const float S = 0.38f * H;
    const float b = std::max (0.0f, 0.38f * H - 26.0f);
    const float h = b / 2.0f;
    const float y0 = 18.0f + h;
    const float L = std::max (0.0f, H - S);
    // Maps -60..0 dB onto the plot from bottom to top and clamps anything outside. With H = 300
    // and L = 186, -30 dB lands at 207.
    const auto yOf = [H, L] (float v) { return H - juce::jlimit (0.0f, 1.0f, (v + 60.0f) / 60.0f) * L; };
    const auto xOf = [s] (int i) { return ((float) i + 0.5f) * s; };

    // Labels go on top of every line, so they are drawn last.
    std::vector<Label> labels;
    // At most five labels are added: two for the amount, one each for the floor, the level and the
    // readout.
    labels.reserve (5);

    // 1. Gain bars; the strip's full scale is ±12 dB.
    for (int i = 0; i < historyLength; ++i)
    {
        // Gains within 0.12 dB of zero fall under the 0.01 test below and draw no bar.
        const float gain = juce::jlimit (-1.0f, 1.0f, gainHistory[(size_t) i] / 12.0f);
        if (std::abs (gain) < 0.01f)
            continue;

        g.setColour (gain > 0.0f ? palette.accent.withAlpha (0.7f) : palette.text.withAlpha (0.4f));
        const float height = std::abs (gain) * h;
        // A rectangle needs its top edge, so a boost starts above the zero line and a cut starts
        // on it: 6 dB with h = 44 and y0 = 62 fills 40 to 62. The extra 0.4 of width overlaps the
        // next slot and hides seams.
        g.fillRect (juce::Rectangle<float> ((float) i * s, gain > 0.0f ? y0 - gain * h : y0, std::max (1.0f, s + 0.4f), height));
    }

    // 2. Strip lines.
    g.setColour (palette.textDim.withAlpha (0.7f));
    g.drawLine (0.0f, y0, P, y0, 1.0f);
    g.setColour (palette.line.withAlpha (0.22f)); // dividers, fainter than a control's track
    g.drawLine (0.0f, 16.0f, P, 16.0f, 1.0f);
    g.drawLine (0.0f, b + 22.0f, P, b + 22.0f, 1.0f);

    // 3. Strip caption.
    drawCaptionText (g, "GAIN RIDE", palette.textDimSmall, 0.1f, { 2.0f, 1.0f, 140.0f, 12.0f }, juce::Justification::centredLeft);

    // 4. Amount lines around the centre.
    {
        const bool on = highlight == 2;
        const float a = h * juce::jlimit (0.0f, 1.0f, rangeDb / 12.0f);
        g.setColour (on ? palette.accent : palette.textDim.withAlpha (0.5f));
        g.drawLine (0.0f, y0 - a, P, y0 - a, on ? 1.8f : 1.0f);
        g.drawLine (0.0f, y0 + a, P, y0 + a, on ? 1.8f : 1.0f);

        // Close to the centre the two labels would collide, so they move 9 units further out. At a
        // = 0 their centres are 18 apart, which clears pills 15 high.
        const float d = a < 9.0f ? 9.0f : 0.0f;
        const auto colour = on ? palette.accentText : palette.textDimSmall;
        labels.push_back ({ "UP  " + juce::String::charToString ((juce::juce_wchar) 0x00b1) + family::oneDecimal (rangeDb) + " dB max", P - 2.0f, y0 - a - d, true, colour, on });
        labels.push_back ({ "DOWN", P - 2.0f, y0 + a + d, true, colour, on });
    }

    // 5. Ignore-below zone.
    {
        const bool on = highlight == 3;
        const float f = yOf (floorDb);
        g.setColour (on ? palette.accent.withAlpha (0.2f) : palette.textDim.withAlpha (0.12f));
        g.fillRect (juce::Rectangle<float> (0.0f, f, P, std::max (0.0f, H - f)));
        g.setColour (on ? palette.accent : palette.textDim.withAlpha (0.55f));
        g.drawLine (0.0f, f, P, f, on ? 1.8f : 1.0f);
        // The label sits 10 above its line but stops at S + 24, so a high floor can't push it into
        // the caption and readout at the top of the plot.
        labels.push_back ({ "LEFT ALONE BELOW " + formatDb (floorDb, false), 4.0f, std::max (f - 10.0f, S + 24.0f), false, on ? palette.accentText : palette.textDimSmall, on });
    }

    // 6. The voice going in.
    {
        juce::Path area;
        // Starting and ending on the bottom edge closes the curve into an area that can be filled.
        area.startNewSubPath (0.0f, H);
        for (int i = 0; i < historyLength; ++i)
            area.lineTo (xOf (i), yOf (inputHistory[(size_t) i]));
        area.lineTo (P, H);
        area.closeSubPath();
        g.setColour (palette.line.withAlpha (0.15f));
        g.fillPath (area);
    }

    // 7. The level steered to: its history when it moves, else the Level knob.
    const bool levelOn = highlight == 1 || (highlight == 4 && sidechainActive);
    const bool targetFromHistory = sidechainActive || autoMode;
    {
        juce::Path target;
        if (targetFromHistory)
        {
            // Values under -100 mean there was no target. The next real value starts a new piece,
            // so no line bridges the gap: -20, -21, -120, -18, -19 draws two pieces.
            bool previousIsGap = true;
            for (int i = 0; i < historyLength; ++i)
            {
                const float v = targetHistory[(size_t) i];
                if (v < -100.0f)
                {
                    previousIsGap = true;
                    continue;
                }

                if (previousIsGap)
                    target.startNewSubPath (xOf (i), yOf (v));
                else
                    target.lineTo (xOf (i), yOf (v));
                previousIsGap = false;
            }
        }
        else
        {
            target.startNewSubPath (0.0f, yOf (targetDb));
            target.lineTo (P, yOf (targetDb));
        }

        g.setColour (levelOn ? palette.accent : palette.textDim.withAlpha (0.7f));
        g.strokePath (target, juce::PathStrokeType (levelOn ? 2.0f : 1.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    // 8. Level label; absent in Auto until something is learned.
    if (! (autoMode && ! sidechainActive && learnedDb < -100.0f))
    {
        // This value only places the label; the text below takes its number from other fields. If
        // the last slot is a gap, the Level knob's value gives the height.
        float v = targetFromHistory ? targetHistory[(size_t) historyLength - 1] : targetDb;
        if (v < -100.0f)
            v = targetDb;

        juce::String text;
        if (sidechainActive)
            text = "KEPT " + formatDb (overDb, true) + " OVER THE MUSIC";
        else if (autoMode)
            text = "LEVEL " + formatDb (learnedDb, false) + "  (LEARNED)";
        else
            text = "LEVEL " + formatDb (targetDb, false);

        labels.push_back ({ text, P - 2.0f, std::max (yOf (v) - 11.0f, S + 22.0f), true, levelOn ? palette.accentText : palette.textDimSmall, levelOn });
    }

    // 9. The voice coming out.
    {
        juce::Path out;
        for (int i = 0; i < historyLength; ++i)
        {
            const juce::Point<float> point (xOf (i), yOf (outputHistory[(size_t) i]));
            if (i == 0)
                out.startNewSubPath (point);
            else
                out.lineTo (point);
        }
        g.setColour (palette.text.withAlpha (0.85f));
        g.strokePath (out, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // 10. Level plot caption, on a patch of the panel so the lines pass behind it.
    {
        const auto font = familyFont (10.5f, false).withExtraKerningFactor (0.1f);
        g.setColour (palette.panel.withAlpha (0.85f));
        // The patch is measured from the same font and kerning as the caption, so it fits the
        // word; a change to one needs the other.
        g.fillRoundedRectangle (0.0f, std::trunc (S) + 1.0f, font.getStringWidthFloat ("VOICE") + 6.0f, 14.0f, 3.0f);
    }
    drawCaptionText (g, "VOICE", palette.textDimSmall, 0.1f, { 2.0f, std::trunc (S) + 2.0f, 120.0f, 12.0f }, juce::Justification::centredLeft);

    // 11. Loud-to-quiet readout, then every label.
    if (live && spreadIn >= 0.0f)
        labels.push_back ({ "LOUD TO QUIET  " + juce::String (nearestEven (spreadIn)) + " " + juce::String::charToString ((juce::juce_wchar) 0x2192) + " "
                                + juce::String (nearestEven (spreadOut)) + " dB",
                            52.0f, S + 9.0f, false, palette.textDimSmall, false });

    for (const auto& label : labels)
        drawLabel (g, palette, label);

    // 12. The gain now.
    const float colX = std::trunc (W - c);
    const float colW = std::trunc (c);
    drawCaptionText (g, "GAIN NOW", palette.textDimSmall, 0.12f, { colX, 2.0f, colW, 14.0f }, juce::Justification::centred);

    // A gain within 0.05 dB of zero stays dim, as does the number while the view isn't live.
    g.setColour (live && std::abs (gainNowDb) > 0.05f ? palette.text : palette.textDim);
    g.setFont (familyFont (36.0f, true));
    g.drawText (gainNowText (gainNowDb), juce::Rectangle<float> (colX, 22.0f, colW, 42.0f), juce::Justification::centred, true);

    g.setColour (palette.textDimSmall);
    g.setFont (familyFont (13.0f, true));
    g.drawText ("dB", juce::Rectangle<float> (colX, 62.0f, colW, 16.0f), juce::Justification::centred, true);

    const float bx = (W - c) + c / 2.0f - 6.0f;
    // Leaves 88 units above the track for the number and its unit, and 8 below.
    const float trackHeight = H - 96.0f;
    g.setColour (palette.line);
    if (trackHeight > 0.0f)
        g.fillRoundedRectangle (bx, 88.0f, 12.0f, trackHeight, 6.0f);

    const float yc = 88.0f + trackHeight / 2.0f;
    const float hc = trackHeight / 2.0f;
    // The meter shares the strip's ±12 dB scale. At H = 300 the track is 204 high with its centre
    // at 190, so -6 dB fills 190 to 241.
    const float gainNow = juce::jlimit (-1.0f, 1.0f, gainNowDb / 12.0f);
    if (std::abs (gainNow) > 0.01f)
    {
        g.setColour (gainNow > 0.0f ? palette.accent : palette.text.withAlpha (0.55f));
        g.fillRect (juce::Rectangle<float> (bx, gainNow > 0.0f ? yc - gainNow * hc : yc, 12.0f, std::abs (gainNow) * hc));
    }

    const bool amountOn = highlight == 2;
    // Scaled like the bar, so a gain equal to the range ends at its mark; the 0.75 offset centres
    // a mark 1.5 thick on that level.
    const float a = hc * juce::jlimit (0.0f, 1.0f, rangeDb / 12.0f);
    const float t = amountOn ? 2.0f : 1.5f;
    g.setColour (amountOn ? palette.accent : palette.textDim.withAlpha (0.8f));
    g.fillRect (juce::Rectangle<float> (bx - 4.0f, yc - a - 0.75f, 20.0f, t));
    g.fillRect (juce::Rectangle<float> (bx - 4.0f, yc + a - 0.75f, 20.0f, t));

    // The zero mark comes last so the gain bar can't cover it.
    g.setColour (palette.text);
    g.fillRect (juce::Rectangle<float> (bx - 5.0f, yc - 1.0f, 22.0f, 2.0f));
}
