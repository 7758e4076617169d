/*
 * Turns presses on two drawn chips into host parameter changes, and paints from the parameters'
 * current values. The attachments send each edit out as a gesture and ask for a repaint when a
 * value changes, whoever changed it. Whether the group looks lit comes from a callback that
 * announces nothing, so refresh() has to poll it.
 */
#include "family/ui/SidechainControl.h"

#include "family/ui/DeviceGrid.h"
#include "family/ui/FamilyFont.h"
#include "family/ui/FamilyLookAndFeel.h"

namespace family
{
namespace
{
    // Hit areas match the rectangles paint() fills, so move both together. The right edge is
    // exclusive, and a press in the 4 px gap from 162 to 166 does nothing.
    bool inFilterChip (juce::Point<float> p) { return p.x >= 86.0f && p.x < 162.0f && p.y >= 3.0f && p.y < 25.0f; }
    bool inListenChip (juce::Point<float> p) { return p.x >= 166.0f && p.x < 228.0f && p.y >= 3.0f && p.y < 25.0f; }

    // Pixels of vertical travel that span the whole (skewed) range of the filter.
    constexpr float dragSpan = 120.0f;
    constexpr float filterOffHz = 20.0f;
} // namespace

// Both parameters must exist in the tree, as the attachments dereference them at once. The
// initialisers also rely on the header declaring the parameter pointers before the attachments.
SidechainControl::SidechainControl (juce::AudioProcessorValueTreeState& state, std::function<bool()> inUse)
    : sidechainInUse (std::move (inUse)),
      filterParam (state.getParameter ("scFilter")),
      listenParam (state.getParameter ("scListen")),
      filterAttachment (*filterParam, [this] (float) { repaint(); }, nullptr),
      listenAttachment (*listenParam, [this] (float) { repaint(); }, nullptr)
{
    filterAttachment.sendInitialUpdate();
    listenAttachment.sendInitialUpdate();
    shownActive = active();
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip ("Sidechain: send a music track to this plug-in's Side Chain input and, while the music plays, "
                "the voice is kept the Over music amount above it. HP takes the low end out of what is measured "
                "(drag it up and down, double-click for off) and Listen plays the filtered sidechain, to set HP by ear. "
                "Neither changes the track itself.");
}

SidechainControl::~SidechainControl() = default;

juce::String SidechainControl::filterLabel (float hz)
{
    return hz < 21.0f ? juce::String ("HP  off") : "HP  " + juce::String (juce::roundToInt (hz)) + " Hz";
}

bool SidechainControl::active() const
{
    // An empty callback counts as no sidechain.
    return sidechainInUse && sidechainInUse();
}

void SidechainControl::refresh()
{
    const bool now = active();
    if (now != shownActive)
    {
        shownActive = now;
        repaint();
    }
}

// HP is set by dragging, LISTEN by a click: the pointer says which.
void SidechainControl::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (inFilterChip (e.position) ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::PointingHandCursor);
}

void SidechainControl::mouseDown (const juce::MouseEvent& e)
{
    if (inListenChip (e.position))
    {
        // The attachment takes plain values, which for a switch are the same 0 and 1 as the
        // normalised ones.
        listenAttachment.setValueAsCompleteGesture (listenParam->getValue() > 0.5f ? 0.0f : 1.0f);
    }
    else if (inFilterChip (e.position))
    {
        dragging = true;
        dragStartY = e.y;
        // Keeping the normalised start value makes the drag relative, so the filter doesn't jump
        // when pressed.
        dragStartValue = filterParam->getValue();
        filterAttachment.beginGesture();
    }
}

void SidechainControl::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;

    // Upwards is positive because y grows downwards. From 0, a 60 px rise gives 60 / 120 = 0.5,
    // which the processor's skewed range turns into about 120 Hz.
    const auto v = juce::jlimit (0.0f, 1.0f, (float) (dragStartY - e.y) / dragSpan + dragStartValue);
    filterAttachment.setValueAsPartOfGesture (filterParam->convertFrom0to1 (v));
}

void SidechainControl::mouseUp (const juce::MouseEvent&)
{
    // Ends only a gesture that mouseDown began; a release after a LISTEN press has none to close.
    if (dragging)
        filterAttachment.endGesture();

    dragging = false;
}

void SidechainControl::mouseDoubleClick (const juce::MouseEvent& e)
{
    // JUCE calls this after the second mouseUp, so the press's own gesture is already closed. A
    // double-click on LISTEN simply toggles it twice through mouseDown.
    if (inFilterChip (e.position))
        filterAttachment.setValueAsCompleteGesture (filterOffHz);
}

void SidechainControl::paint (juce::Graphics& g)
{
    const auto& p = familyPalette (*this);
    const bool isActive = active();

    // Outlines on whole device pixels, so they show their colour at any scale.
    const DeviceGrid grid (*this, g);
    const auto outline = [&] (juce::Rectangle<float> r, float corner, float thickness)
    {
        g.drawRoundedRectangle (grid.outline (r, thickness), corner, grid.thickness (thickness));
    };

    g.setColour (p.textDim.withAlpha (isActive ? 0.55f : 0.3f));
    outline ({ 0.75f, 0.75f, 230.5f, 26.5f }, 13.25f, 1.0f);

    g.setColour (isActive ? p.text : p.textDimSmall);
    g.setFont (familyFont (9.5f, false).withExtraKerningFactor (0.14f));
    g.drawText ("SIDECHAIN", juce::Rectangle<float> (14.0f, 0.0f, 70.0f, 28.0f), juce::Justification::centredLeft, true);

    g.setFont (familyFont (11.5f, false));

    const auto hz = filterParam->convertFrom0to1 (filterParam->getValue());
    g.setColour (p.textDim);
    outline ({ 86.75f, 3.75f, 74.5f, 20.5f }, 11.0f, 1.2f);
    // The same 21 Hz limit as filterLabel(), so the text "off" is always dim.
    g.setColour (isActive && hz >= 21.0f ? p.text : p.textDimSmall);
    g.drawText (filterLabel (hz), juce::Rectangle<float> (86.0f, 3.0f, 76.0f, 22.0f), juce::Justification::centred, true);

    const juce::Rectangle<float> listen (166.0f, 3.0f, 62.0f, 22.0f);
    // LISTEN fills only while the sidechain is in use, as the processor plays it only then;
    // switched on without a signal, it looks the same as off.
    if (isActive && listenParam->getValue() > 0.5f)
    {
        g.setColour (p.accent);
        g.fillRoundedRectangle (listen, 11.0f);
        g.setColour (p.onAccent);
    }
    else
    {
        g.setColour (p.textDim);
        outline (listen.reduced (0.75f), 11.0f, 1.2f);
        g.setColour (isActive ? p.text : p.textDimSmall);
    }

    g.drawText ("LISTEN", listen, juce::Justification::centred, true);
}
} // namespace family
