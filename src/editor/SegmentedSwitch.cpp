/*
 * Draws a row of labelled slices and turns a mouse release into a pick. Hover and release share
 * segmentAt to map x to an index; the release passes it to the virtual userPicked, which here
 * moves the selection and then calls onPick. SegmentedControl overrides that step, so there the
 * selection waits for its parameter to change. Both looks paint from choices, selected and hover,
 * so a change to either index must be followed by a repaint.
 */
#include "editor/SegmentedSwitch.h"

#include "family/ui/DeviceGrid.h"
#include "family/ui/FamilyFont.h"
#include "family/ui/FamilyLookAndFeel.h"

SegmentedSwitch::SegmentedSwitch (juce::StringArray labels)
    : choices (std::move (labels))
{
}

SegmentedSwitch::~SegmentedSwitch() = default;

int SegmentedSwitch::segmentAt (int x) const
{
    const int n = choices.size();
    if (n <= 0)
        return -1;

    // Multiplying before dividing keeps the slices even in integers: with 3 labels over 120 units,
    // x = 50 gives 150 / 120 = 1. The clamp turns x = 120 into 2 rather than 3, and a width of 0
    // divides by 1.
    return juce::jlimit (0, n - 1, x * n / std::max (getWidth(), 1));
}

void SegmentedSwitch::setSelected (int index)
{
    // With no labels the upper limit is held at 0, since jlimit needs its limits in order.
    selected = juce::jlimit (0, std::max (choices.size() - 1, 0), index);
    repaint();
}

void SegmentedSwitch::userPicked (int index)
{
    // Selecting first lets onPick read the new choice from getSelected.
    setSelected (index);

    if (onPick)
        onPick (index);
}

void SegmentedSwitch::mouseMove (const juce::MouseEvent& e)
{
    const auto index = segmentAt (e.x);
    if (index != hover)
    {
        hover = index;
        repaint();
    }

    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void SegmentedSwitch::mouseExit (const juce::MouseEvent&)
{
    if (hover != -1)
    {
        // -1 matches no index in the paint loops, so no segment is drawn as hovered.
        hover = -1;
        repaint();
    }
}

void SegmentedSwitch::mouseUp (const juce::MouseEvent& e)
{
    // Only a release over the switch picks; dragging off it cancels.
    if (! getLocalBounds().contains (e.getPosition()))
        return;

    if (const auto index = segmentAt (e.x); index >= 0)
        userPicked (index);
}

void SegmentedSwitch::paint (juce::Graphics& g)
{
    if (separateSegments)
        paintSeparate (g);
    else
        paintJoined (g);
}

void SegmentedSwitch::paintSeparate (juce::Graphics& g)
{
    const auto& p = familyPalette (*this);
    const int n = choices.size();
    if (n <= 0)
        return;

    const auto width = (float) std::max (getWidth() - 2, 0);
    const auto height = (float) std::max (getHeight() - 2, 0);
    // The 6-unit gaps come off before dividing: 200 wide with 3 labels leaves 198 - 12 = 186, so
    // pills of 62 start at 1, 69 and 137. segmentAt ignores the gaps, so a release in one still
    // picks a neighbour.
    const auto segment = std::max ((width - 6.0f * (float) (n - 1)) / (float) n, 0.0f);
    const auto pitch = segment + 6.0f;

    g.setFont (familyFont (12.0f, false));
    // Outlines on whole device pixels, so they show their colour at any scale.
    const family::DeviceGrid grid (*this, g);

    for (int i = 0; i < n; ++i)
    {
        const juce::Rectangle<float> r (1.0f + (float) i * pitch, 1.0f, segment, height);
        const juce::Rectangle<float> centreLine (r.getX() + 0.5f, 1.5f, std::max (segment - 1.0f, 0.0f), std::max (height - 1.0f, 0.0f));
        const auto thickness = i == selected ? 1.3f : 1.0f;
        const auto outline = grid.outline (centreLine, thickness);

        if (i == selected)
        {
            g.setColour (p.accent.withAlpha (0.17f));
            g.fillRoundedRectangle (r, 9.0f);
            g.setColour (p.accent);
            g.drawRoundedRectangle (outline, 9.0f, grid.thickness (thickness));
        }
        else
        {
            if (i == hover)
            {
                g.setColour (p.raised.withAlpha (0.6f));
                g.fillRoundedRectangle (r, 9.0f);
            }

            g.setColour (p.textDim.withAlpha (0.8f));
            g.drawRoundedRectangle (outline, 9.0f, grid.thickness (thickness));
        }

        g.setColour (p.text);
        g.drawText (choices[i], r, juce::Justification::centred, true);
    }
}

void SegmentedSwitch::paintJoined (juce::Graphics& g)
{
    const auto& p = familyPalette (*this);
    const juce::Rectangle<float> r (1.0f, 1.0f, (float) std::max (getWidth() - 2, 0), (float) std::max (getHeight() - 2, 0));

    g.setColour (p.well.withAlpha (0.45f));
    g.fillRoundedRectangle (r, r.getHeight() / 2.0f);
    g.setColour (p.textDim.withAlpha (0.35f));
    g.drawRoundedRectangle (r, r.getHeight() / 2.0f, 1.0f);

    const int n = choices.size();
    if (n <= 0)
        return;

    const auto slot = r.getWidth() / (float) n;
    const auto faceWidth = std::max (slot - 4.0f, 0.0f);
    const auto faceHeight = std::max (r.getHeight() - 4.0f, 0.0f);

    g.setFont (familyFont (12.0f, false));

    for (int i = 0; i < n; ++i)
    {
        // The face sits 2 units inside its slot: 200 wide with 3 labels gives slots of 66 and
        // faces of 62.
        const juce::Rectangle<float> face (1.0f + (float) i * slot + 2.0f, 3.0f, faceWidth, faceHeight);

        if (i == selected)
        {
            juce::Path path;
            path.addRoundedRectangle (face, faceHeight / 2.0f);
            // The shadow goes down before the face, which then covers its middle.
            juce::DropShadow (p.shadow (0.12f, 0.5f), 5, { 0, 1 }).drawForPath (g, path);
            g.setColour (p.raised);
            g.fillPath (path);
            g.setColour (p.text);
        }
        else
        {
            if (i == hover)
            {
                g.setColour (p.raised.withAlpha (0.55f));
                g.fillRoundedRectangle (face, faceHeight / 2.0f);
            }

            g.setColour (p.text.withAlpha (0.7f));
        }

        g.drawText (choices[i], face, juce::Justification::centred, true);
    }
}
