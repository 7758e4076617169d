/*
 * Turns a light or dark palette into the look of buttons, toggles, sliders and their value boxes.
 * setDark picks the palette and copies parts of it into JUCE's colour ids; the draw methods read
 * the palette directly, while labels and text editors go through the ids. Both routes have to
 * change together, so a theme switch goes through setDark rather than an assignment to `palette`.
 * Pills share one set of geometry helpers, both slider styles share fillCircle for the thumb, and
 * familyPalette hands the same colours to widgets that paint themselves.
 */
#include "family/ui/FamilyLookAndFeel.h"

#include "family/ui/DeviceGrid.h"
#include "family/ui/FamilyFont.h"

namespace
{
// A property that was never set reads as false, so a component gets the variant only by asking for
// it.
bool flag (const juce::Component& c, const juce::Identifier& name)
{
    return (bool) c.getProperties().getWithDefault (name, false);
}

// The button's float bounds inset by one pixel; never negative.
juce::Rectangle<float> insetPill (const juce::Component& c)
{
    return { 1.0f, 1.0f, (float) std::max (c.getWidth() - 2, 0), (float) std::max (c.getHeight() - 2, 0) };
}

// A pill's outline along `r`, on whole device pixels so a thin line shows its
// colour at any scale.
void strokePill (const juce::Component& c, juce::Graphics& g, juce::Rectangle<float> r, float thickness)
{
    const family::DeviceGrid grid (c, g);
    const auto o = grid.outline (r, thickness);
    g.drawRoundedRectangle (o, o.getHeight() / 2.0f, grid.thickness (thickness));
}

// The outline drawn half a pixel inside `r`, so a stroke stays within the fill.
void outlinePill (const juce::Component& c, juce::Graphics& g, juce::Rectangle<float> r, float thickness)
{
    strokePill (c, g, { r.getX() + 0.5f, r.getY() + 0.5f, std::max (r.getWidth() - 1.0f, 0.0f), std::max (r.getHeight() - 1.0f, 0.0f) }, thickness);
}

// The shadow goes down first, so the fill covers the part of it that lies under the circle.
void fillCircle (juce::Graphics& g, juce::Rectangle<float> circle, juce::Colour fill, juce::DropShadow shadow)
{
    juce::Path path;
    path.addEllipse (circle);
    shadow.drawForPath (g, path);
    g.setColour (fill);
    g.fillPath (path);
}

/** A slider's value box. Typing replaces the value where it stands: the field
    opens centred like the number it replaces, in the look and feel's editing
    colours, rather than JUCE's left-aligned box. */
class ValueBox : public juce::Label
{
public:
    // The wheel belongs to the knob, as with JUCE's own value box.
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}

    // The box is not announced as a control of its own beside the slider it belongs to.
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        return createIgnoredAccessibilityHandler (*this);
    }

protected:
    juce::TextEditor* createEditorComponent() override
    {
        // The base class builds the field and hands it the label's editing colours and font; only
        // the layout is changed afterwards.
        auto* field = juce::Label::createEditorComponent();
        field->setJustification (juce::Justification::centred);
        field->setIndents (0, 0);
        return field;
    }
};
} // namespace

FamilyLookAndFeel::FamilyLookAndFeel()
{
    // Through setDark rather than the `dark` default alone, so that the palette and JUCE's colour
    // ids are filled before anything draws.
    setDark (false);
}

FamilyLookAndFeel::~FamilyLookAndFeel() = default;

// The palette must be replaced before the setColour calls, since each palette colour below is read
// from it. Nothing is repainted here.
void FamilyLookAndFeel::setDark (bool shouldBeDark)
{
    dark = shouldBeDark;
    palette = dark ? FamilyPalette::dark() : FamilyPalette::light();

    setColour (juce::Slider::textBoxTextColourId, palette.textDimSmall);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxHighlightColourId, palette.accent.withAlpha (0.25f));
    setColour (juce::Label::textColourId, palette.textDimSmall);
    setColour (juce::TextEditor::textColourId, palette.text);
    setColour (juce::TextEditor::backgroundColourId, palette.line);
    setColour (juce::TextEditor::highlightColourId, palette.accent.withAlpha (0.3f));
    setColour (juce::CaretComponent::caretColourId, palette.accent);

    // A value box edits through its label, which hands the text field these.
    setColour (juce::Label::textWhenEditingColourId, palette.text);
    setColour (juce::Label::backgroundWhenEditingColourId, palette.line.withAlpha (0.45f));
    setColour (juce::Label::outlineWhenEditingColourId, palette.accent.withAlpha (0.7f));
    // The field opens with its text selected: selected text keeps the text colour.
    setColour (juce::TextEditor::highlightedTextColourId, palette.text);
}

// The slider takes ownership of the returned box. Colours set on the box itself win over the look
// and feel's general Label colours, so a slider with its own text box colours keeps them. They are
// copied once, when the box is made.
juce::Label* FamilyLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* box = new ValueBox();
    box->setJustificationType (juce::Justification::centred);
    box->setKeyboardType (juce::TextInputTarget::decimalKeyboard);
    box->setColour (juce::Label::textColourId, slider.findColour (juce::Slider::textBoxTextColourId));
    box->setColour (juce::Label::backgroundColourId, slider.findColour (juce::Slider::textBoxBackgroundColourId));
    box->setColour (juce::Label::outlineColourId, slider.findColour (juce::Slider::textBoxOutlineColourId));
    box->setColour (juce::TextEditor::highlightColourId, slider.findColour (juce::Slider::textBoxHighlightColourId));
    return box;
}

void FamilyLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool highlighted, bool down)
{
    const auto r = insetPill (button);

    // Only an enabled button takes the outlined form; a disabled "quiet" button falls through to
    // the plain grey fill. At rest the fill's alpha is 0, so just the outline shows, and `down`
    // wins over `highlighted`.
    if (button.isEnabled() && flag (button, "quiet"))
    {
        g.setColour (palette.accent.withAlpha (down ? 0.25f : highlighted ? 0.15f : 0.0f));
        g.fillRoundedRectangle (r, r.getHeight() / 2.0f);
        g.setColour (palette.accent.withAlpha (0.7f));
        outlinePill (button, g, r, 1.2f);
        return;
    }

    if (! button.isEnabled())
        g.setColour (palette.line);
    else if (down)
        g.setColour (palette.accent.darker (0.2f));
    else if (highlighted)
        g.setColour (palette.accent.brighter (0.1f));
    else
        g.setColour (palette.accent);

    g.fillRoundedRectangle (r, r.getHeight() / 2.0f);
}

void FamilyLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // Tests in the same order as drawButtonBackground, disabled before "quiet", so the text colour
    // always matches the background drawn under it.
    g.setColour (! button.isEnabled() ? palette.textDimSmall
                                      : flag (button, "quiet") ? palette.accentText
                                                               : palette.onAccent);
    g.setFont (familyFont (13.0f, false));
    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, true);
}

void FamilyLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& toggle, bool highlighted, bool)
{
    const auto r = insetPill (toggle);

    // Each branch leaves the text colour set in `g` as its last step, and the shared drawText
    // below relies on that.
    if (toggle.getToggleState())
    {
        g.setColour (palette.accent.withAlpha (highlighted ? 0.24f : 0.17f));
        g.fillRoundedRectangle (r, r.getHeight() / 2.0f);
        g.setColour (palette.accent);
        outlinePill (toggle, g, r, 1.3f);
        g.setColour (palette.text);
    }
    else
    {
        g.setColour (highlighted ? palette.textDim : palette.line);
        strokePill (toggle, g, r, 1.3f);
        g.setColour (palette.text.withAlpha (0.9f));
    }

    g.setFont (familyFont (13.0f, false));
    g.drawText (toggle.getButtonText(), r, juce::Justification::centred, true);
}

juce::Font FamilyLookAndFeel::getLabelFont (juce::Label&)
{
    // At 12 pixels familyFont picks Medium whatever the flag says; `true` would give Light only
    // from 14 pixels up. Value boxes are labels, so they use this font too.
    return familyFont (12.0f, true);
}

void FamilyLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float, float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    // Always horizontal; a range that spans zero grows its bar from the middle.
    const auto cy = (float) y + (float) height / 2.0f;
    const auto left = (float) x + 14.0f;
    const auto right = (float) (x + width) - 14.0f;
    // Both ends must lie strictly on either side of zero: -12 to 12 is bipolar, 0 to 10 is not and
    // fills from the left.
    const bool bipolar = slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0;
    const auto anchor = bipolar ? (left + right) / 2.0f : left;

    g.setColour (palette.line);
    // The track runs 6 pixels past `left` and `right`. With x = 0 and width 200 these are 14 and
    // 186, so it spans 8 to 192. The max keeps the width from going negative on sliders narrower
    // than 16 pixels.
    g.fillRoundedRectangle (left - 6.0f, cy - 3.0f, std::max (right - left + 12.0f, 0.0f), 6.0f, 3.0f);

    g.setColour (palette.accent.withAlpha (dark ? 0.7f : 0.55f));
    // The min and abs let the bar grow either way. With the anchor at 100, a sliderPos of 140
    // fills 100 to 140 and one of 60 fills 60 to 100.
    g.fillRoundedRectangle (std::min (sliderPos, anchor), cy - 3.0f, std::abs (sliderPos - anchor), 6.0f, 3.0f);

    if (bipolar)
    {
        g.setColour (palette.textDim.withAlpha (0.5f));
        g.fillRoundedRectangle (anchor - 0.75f, cy - 9.0f, 1.5f, 18.0f, 0.75f);
    }

    // Drawn after the bar and the centre mark, so the knob covers both where they meet.
    fillCircle (g, { sliderPos - 13.0f, cy - 13.0f, 26.0f, 26.0f }, palette.knob, { palette.shadow (0.18f, 0.6f), 8, { 0, 2 } });
    g.setColour (palette.accent);
    g.fillEllipse (sliderPos - 4.5f, cy - 4.5f, 9.0f, 9.0f);
}

// Here sliderPos is a proportion from 0 to 1, not a pixel position as in drawLinearSlider. angleAt
// maps it, and the zero point, onto the angle range in radians, so track, value arc and thumb
// share one scale.
void FamilyLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float startAngle, float endAngle, juce::Slider& slider)
{
    const auto valueColour = flag (slider, "leaf") ? palette.positive : palette.accent;
    const auto centre = juce::Rectangle<int> (x, y, width, height).toFloat().reduced (6.0f).getCentre();
    // The 6-pixel margin on each side leaves room for the thumb, which is centred on the arc. A 60
    // by 72 area gives min (48, 60) / 2 = 24 and an arc radius of 22; the thumb adds 6 and reaches
    // 28 of the 30 available.
    const auto radius = (float) std::min (std::max (width - 12, 0), std::max (height - 12, 0)) / 2.0f;
    const auto arcRadius = std::max (radius - 2.0f, 0.0f);

    // A range across zero fills from the zero point towards the value, either way.
    const bool bipolar = slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0;
    // Asks the slider instead of assuming the middle, so uneven and skewed ranges work: a linear
    // -24 to 12 puts zero at 24 / 36, about 0.67.
    const auto zero = bipolar ? (float) slider.valueToProportionOfLength (0.0) : 0.0f;
    const auto angleAt = [&] (float proportion) { return startAngle + proportion * (endAngle - startAngle); };

    const juce::PathStrokeType stroke (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    const auto strokeArc = [&] (float from, float to, juce::Colour colour)
    {
        juce::Path arc;
        arc.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, from, to, true);
        g.setColour (colour);
        g.strokePath (arc, stroke);
    };

    strokeArc (startAngle, endAngle, palette.line);

    // Ordered so that the arc runs from the smaller proportion to the larger. With zero at 0.5, a
    // position of 0.25 fills 0.25 to 0.5; at zero itself the two angles meet and no arc is drawn.
    const auto a = angleAt (std::min (sliderPos, zero));
    const auto b = angleAt (std::max (sliderPos, zero));
    if (b - a > 0.001f)
        strokeArc (a, b, valueColour);

    const auto t = angleAt (sliderPos);
    // Angles run clockwise from twelve o'clock, as in addCentredArc, hence sine for x and minus
    // cosine for y: angle 0 puts the thumb straight above the centre.
    const juce::Point<float> thumb (centre.x + arcRadius * std::sin (t), centre.y - arcRadius * std::cos (t));
    fillCircle (g, { thumb.x - 6.0f, thumb.y - 6.0f, 12.0f, 12.0f }, palette.knob, { palette.shadow (0.16f, 0.6f), 5, { 0, 1 } });
    g.setColour (valueColour);
    g.fillEllipse (thumb.x - 2.5f, thumb.y - 2.5f, 5.0f, 5.0f);
}

int FamilyLookAndFeel::getSliderThumbRadius (juce::Slider& slider)
{
    const auto style = slider.getSliderStyle();
    const bool horizontal = style == juce::Slider::LinearHorizontal || style == juce::Slider::LinearBar
                            || style == juce::Slider::TwoValueHorizontal || style == juce::Slider::ThreeValueHorizontal;
    // 14 is one more than the 13-pixel radius of the knob drawLinearSlider draws. Other styles use
    // half the width, at most 12: a 20-pixel slider gives 10, an 80-pixel one 12.
    return horizontal ? 14 : std::min (slider.getWidth() / 2, 12);
}

const FamilyPalette& familyPalette (const juce::Component& component)
{
    // The reference points into the look and feel itself, so it stays valid only as long as that
    // object lives, and its colours change in place when setDark runs.
    if (auto* lf = dynamic_cast<const FamilyLookAndFeel*> (&component.getLookAndFeel()))
        return lf->palette;

    // Static, so the returned reference outlives the call.
    static const FamilyPalette fallback = FamilyPalette::light();
    return fallback;
}
