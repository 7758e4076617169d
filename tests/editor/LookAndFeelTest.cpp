/*
 * Pins down the colours and pixels that the shared look and feel and the device grid produce.
 * Palette checks read colour values directly and compare them with one table of expected light and
 * dark numbers. Drawing checks render a component into an image over a known backdrop and sample
 * single pixels, so each probe position depends on the component size set just before it. The look
 * and feel under test is declared ahead of the components that use it, and so outlives them. The
 * last test does the same for thin lines, scanning a whole pixel column at several scales.
 */
#include "family/ui/DeviceGrid.h"
#include "family/ui/FamilyLookAndFeel.h"
#include "WidgetHelpers.h"

using namespace testing_support;

namespace
{
// Ties one palette field, through a pointer to member, to its expected ARGB value in each theme,
// so a single loop can check both columns.
struct PaletteRow
{
    const char* name;
    juce::Colour FamilyPalette::*field;
    juce::uint32 light, dark;
};

// Values are 0xAARRGGBB, so overlay is fully transparent in light and faint white in dark. A
// palette field without a row here is not compared by expectColumn.
const PaletteRow paletteTable[] = {
    { "backgroundTop", &FamilyPalette::backgroundTop, 0xfff8f4ec, 0xff1f1d1a },
    { "backgroundBottom", &FamilyPalette::backgroundBottom, 0xffeee9df, 0xff151412 },
    { "panel", &FamilyPalette::panel, 0xfffdfbf6, 0xff2a2724 },
    { "overlay", &FamilyPalette::overlay, 0x00000000, 0x0fffffff },
    { "text", &FamilyPalette::text, 0xff26231e, 0xffefece6 },
    { "textDim", &FamilyPalette::textDim, 0xff6c675f, 0xff958e83 },
    { "line", &FamilyPalette::line, 0xff827e77, 0xff746f65 },
    { "accent", &FamilyPalette::accent, 0xffef7d2d, 0xffff9447 },
    { "alert", &FamilyPalette::alert, 0xffd8444f, 0xffff6b7a },
    { "onAccent", &FamilyPalette::onAccent, 0xffffffff, 0xff1f1005 },
    { "knob", &FamilyPalette::knob, 0xffffffff, 0xfff2f3f5 },
    { "well", &FamilyPalette::well, 0xffede8de, 0xff1b1a17 },
    { "raised", &FamilyPalette::raised, 0xffffffff, 0xff403c36 },
    { "positive", &FamilyPalette::positive, 0xff5f9a48, 0xff86c065 },
    { "textDimSmall", &FamilyPalette::textDimSmall, 0xff403c37, 0xffbab3a7 },
};

// Compares exact ARGB values with no tolerance. EXPECT rather than ASSERT lets one run report each
// wrong field, labelled with its name and theme.
void expectColumn (const FamilyPalette& p, bool dark)
{
    for (const auto& row : paletteTable)
        EXPECT_EQ ((p.*row.field).getARGB(), dark ? row.dark : row.light) << row.name << (dark ? " dark" : " light");
    // A float, so it cannot sit in the table, whose pointers only reach Colour members.
    EXPECT_FLOAT_EQ (p.shadowStrength, dark ? 3.2f : 1.0f);
}
} // namespace

// Goes light, dark, light on one object, so a dark value left behind by the second switch fails
// the final column check. The first check also requires a new object to start light without any
// setDark call.
TEST (LookAndFeel, DarkThenLightRestoresTheExactLightColumn)
{
    FamilyLookAndFeel lf;
    expectColumn (lf.palette, false);

    lf.setDark (true);
    EXPECT_TRUE (lf.dark);
    expectColumn (lf.palette, true);
    // Same value as the dark textDimSmall entry; the editor background below matches the dark line
    // entry. Both show that setDark also updates the colour IDs that stock widgets look up.
    EXPECT_EQ (lf.findColour (juce::Label::textColourId).getARGB(), 0xffbab3a7u); // small secondary text
    EXPECT_EQ (lf.findColour (juce::TextEditor::backgroundColourId).getARGB(), 0xff746f65u);

    lf.setDark (false);
    EXPECT_FALSE (lf.dark);
    expectColumn (lf.palette, false);
    EXPECT_EQ (lf.palette.overlay.getAlpha(), 0);

    // The stock widgets' colours follow the light column again.
    EXPECT_EQ (lf.findColour (juce::Slider::textBoxTextColourId).getARGB(), 0xff403c37u);
    // Only alpha is compared, because the RGB part of a fully transparent colour is never seen.
    EXPECT_EQ (lf.findColour (juce::Slider::textBoxOutlineColourId).getAlpha(), 0);
    EXPECT_EQ (lf.findColour (juce::Slider::textBoxBackgroundColourId).getAlpha(), 0);
    // The light accent at alpha 0x40, 64 of 255 or about 25%. The text editor highlight below uses
    // 0x4c, about 30%.
    EXPECT_EQ (lf.findColour (juce::Slider::textBoxHighlightColourId).getARGB(), 0x40ef7d2du);
    EXPECT_EQ (lf.findColour (juce::TextEditor::textColourId).getARGB(), 0xff26231eu);
    EXPECT_EQ (lf.findColour (juce::TextEditor::highlightColourId).getARGB(), 0x4cef7d2du);
    EXPECT_EQ (lf.findColour (juce::CaretComponent::caretColourId).getARGB(), 0xffef7d2du);
}

// A component whose look and feel is not a FamilyLookAndFeel must still get a usable palette, and
// that is the light one.
TEST (LookAndFeel, PlainJuceLookAndFeelFallsBackToTheLightPalette)
{
    juce::LookAndFeel_V4 plain;
    juce::Component c;
    c.setLookAndFeel (&plain);
    expectColumn (familyPalette (c), false);
    c.setLookAndFeel (nullptr);
}

TEST (LookAndFeel, ButtonFillsForEachStyleAndState)
{
    // Probes the middle of an empty button: only its fill is there.
    const auto background = juce::Colour (0xfff8f4ec);
    const auto accent = juce::Colour (0xffef7d2d);

    struct Row
    {
        const char* name;
        bool quiet, enabled;
        juce::Button::ButtonState state;
        juce::Colour expected;
    };

    // Quiet buttons show the backdrop when idle and tint it with accent: 0x26 is about 15% on
    // hover, 0x40 about 25% when pressed. Filled ones go slightly lighter on hover (green 0x7d to
    // 0x88) and to about five sixths when pressed (red 239 to 199). Disabled looks the same for
    // both styles, the light line colour.
    const Row rows[] = {
        { "quiet idle", true, true, juce::Button::buttonNormal, background },
        { "quiet hover", true, true, juce::Button::buttonOver, over (background, accent.withAlpha ((juce::uint8) 0x26)) },
        { "quiet pressed", true, true, juce::Button::buttonDown, over (background, accent.withAlpha ((juce::uint8) 0x40)) },
        { "quiet disabled", true, false, juce::Button::buttonNormal, juce::Colour (0xff827e77) },
        { "filled idle", false, true, juce::Button::buttonNormal, accent },
        { "filled hover", false, true, juce::Button::buttonOver, juce::Colour (0xfff08840) },
        { "filled pressed", false, true, juce::Button::buttonDown, juce::Colour (0xffc76825) },
        { "filled disabled", false, false, juce::Button::buttonNormal, juce::Colour (0xff827e77) },
    };

    FamilyLookAndFeel lf;
    for (const auto& row : rows)
    {
        // A new button for each row, so no state or property carries over from the row before.
        juce::TextButton button;
        button.setLookAndFeel (&lf);
        button.setSize (80, 26);
        button.getProperties().set ("quiet", row.quiet);
        button.setEnabled (row.enabled);
        button.setVisible (true); // showing resets a button's state
        button.setState (row.state);

        const auto image = snapshot (button, background);
        EXPECT_TRUE (near (image.getPixelAt (40, 13), row.expected)) << row.name;
        button.setLookAndFeel (nullptr);
    }
}

TEST (LookAndFeel, QuietButtonIsOutlinedAndTwoPixelButtonDrawsNothingNegative)
{
    FamilyLookAndFeel lf;
    const auto background = juce::Colour (0xfff8f4ec);

    juce::TextButton quiet;
    quiet.setLookAndFeel (&lf);
    quiet.setSize (80, 26);
    quiet.getProperties().set ("quiet", true);
    const auto image = snapshot (quiet, background);
    // The outline's 1.2-pixel stroke is centred on y = 1.5.
    const auto edge = image.getPixelAt (40, 1);
    // The stroke covers y from 0.9 to 2.1, so pixel row 1 lies wholly inside it. The background's
    // blue is 236, so the edge has to read below 196 to pass.
    EXPECT_GT (std::abs ((int) edge.getBlue() - (int) background.getBlue()), 40) << edge.toDisplayString (true);

    juce::TextButton tiny;
    tiny.setLookAndFeel (&lf);
    // Taking 1.5 pixels off both sides of a 2-pixel button would leave a size of -1. The sampled
    // pixel must stay background.
    tiny.setSize (2, 2);
    const auto tinyImage = snapshot (tiny, background);
    EXPECT_TRUE (near (tinyImage.getPixelAt (1, 1), background));
    quiet.setLookAndFeel (nullptr);
    tiny.setLookAndFeel (nullptr);
}

TEST (LookAndFeel, BipolarRotaryArcGrowsFromZeroTowardsTheValue)
{
    // An 80 x 80 knob: centre (40, 40), arc radius 32, JUCE's default angles.
    const auto background = juce::Colour (0xfff8f4ec);
    const auto line = juce::Colour (0xff827e77);
    const auto accent = juce::Colour (0xffef7d2d);
    const auto positive = juce::Colour (0xff5f9a48);
    const auto pi = juce::MathConstants<float>::pi;
    // JUCE measures rotary angles clockwise from twelve o'clock, hence sine for x and minus cosine
    // for y. At 2.5 pi this gives (72, 40), the three o'clock point.
    const auto arcPixel = [] (const juce::Image& image, float angle)
    {
        return image.getPixelAt (juce::roundToInt (40.0f + 32.0f * std::sin (angle)), juce::roundToInt (40.0f - 32.0f * std::cos (angle)));
    };

    struct Row
    {
        double value;
        bool leaf;
        juce::Colour rightOfZero, leftOfZero;
    };

    // At zero neither side is filled. The leaf row repeats +12 to show that the property changes
    // the arc's colour, not its direction.
    const Row rows[] = {
        { 0.0, false, line, line },
        { 12.0, false, accent, line },
        { -12.0, false, line, accent },
        { 12.0, true, positive, line },
    };

    FamilyLookAndFeel lf;
    for (const auto& row : rows)
    {
        // Without a text box the whole 80 x 80 area belongs to the knob, which keeps the arc
        // centred on (40, 40).
        juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        knob.setLookAndFeel (&lf);
        // The symmetric range puts zero halfway between the default end angles, 1.2 pi and 2.8 pi.
        // A value of 12 is three quarters along, 1.2 + 0.75 * 1.6 = 2.4 pi, so the probe at 2.2 pi
        // falls midway along the filled part.
        knob.setRange (-24.0, 24.0);
        knob.setValue (row.value, juce::dontSendNotification);
        knob.getProperties().set ("leaf", row.leaf);
        knob.setSize (80, 80);

        const auto image = snapshot (knob, background);
        // Zero is at twelve o'clock (2 pi); ±12 dB sits 0.4 pi either side.
        EXPECT_TRUE (near (arcPixel (image, 2.2f * pi), row.rightOfZero, 12)) << row.value;
        EXPECT_TRUE (near (arcPixel (image, 1.8f * pi), row.leftOfZero, 12)) << row.value;
        knob.setLookAndFeel (nullptr);
    }
}

TEST (LookAndFeel, UnipolarRotaryArcStartsAtTheStartAngle)
{
    FamilyLookAndFeel lf;
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    knob.setLookAndFeel (&lf);
    knob.setRange (0.0, 12.0);
    knob.setValue (6.0, juce::dontSendNotification);
    knob.setSize (80, 80);

    const auto image = snapshot (knob, juce::Colour (0xfff8f4ec));
    const auto pi = juce::MathConstants<float>::pi;
    const auto at = [&] (float angle) { return image.getPixelAt (juce::roundToInt (40.0f + 32.0f * std::sin (angle)), juce::roundToInt (40.0f - 32.0f * std::cos (angle))); };
    // 6 of 12 fills the arc from 1.2 pi up to 2 pi. The probe at 1.5 pi, pixel (8, 40), is
    // therefore filled, and the one at 2.5 pi, pixel (72, 40), is still plain track.
    EXPECT_TRUE (near (at (1.5f * pi), juce::Colour (0xffef7d2d), 12));
    EXPECT_TRUE (near (at (2.5f * pi), juce::Colour (0xff827e77), 12));
    knob.setLookAndFeel (nullptr);
}

TEST (LookAndFeel, ThumbRadiusByStyle)
{
    FamilyLookAndFeel lf;
    juce::Slider slider;
    slider.setSize (30, 100);

    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    EXPECT_EQ (lf.getSliderThumbRadius (slider), 14);
    slider.setSliderStyle (juce::Slider::LinearBar);
    EXPECT_EQ (lf.getSliderThumbRadius (slider), 14);
    // The rotary results fit half the width, rounded down and capped at 12: 30 gives 15, held to
    // 12, and 21 gives 10.
    slider.setSliderStyle (juce::Slider::Rotary);
    EXPECT_EQ (lf.getSliderThumbRadius (slider), 12);
    slider.setSize (21, 100);
    EXPECT_EQ (lf.getSliderThumbRadius (slider), 10);
}

namespace
{
// Draws one thin horizontal line through the device grid, black on white.
struct GridLine : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::white);
        // Built inside paint because it takes the Graphics context being drawn to. Position and
        // thickness must both come from the same grid, since drawLine centres its stroke on y.
        const family::DeviceGrid grid (*this, g);
        g.setColour (juce::Colours::black);
        const auto y = grid.lineY (y0, thickness);
        g.drawLine (0.0f, y, (float) getWidth(), y, grid.thickness (thickness));
    }

    float y0 = 10.2f, thickness = 1.0f;
};
} // namespace

// A line thinner than a device pixel, anywhere and at any scale, covers whole
// device pixels once on the grid: it shows its own colour, not a blend.
TEST (DeviceGrid, ThinLinesCoverWholeDevicePixels)
{
    for (const float scale : { 0.7f, 1.0f, 1.3f, 2.5f })
        for (const float y0 : { 10.0f, 10.2f, 10.5f, 10.75f })
            for (const float thickness : { 0.8f, 1.0f, 1.3f })
            {
                // Parents are declared before their children, so the children are destroyed first.
                // The scale sits on the middle component, leaving the snapshot at one image pixel
                // per device pixel.
                Backdrop top { juce::Colours::white };
                juce::Component scaled;
                GridLine line;
                line.y0 = y0;
                line.thickness = thickness;
                top.setBounds (0, 0, 120, 120);
                top.addAndMakeVisible (scaled);
                scaled.setBounds (0, 0, 100, 100);
                scaled.setTransform (juce::AffineTransform::scale (scale));
                scaled.addAndMakeVisible (line);
                line.setBounds (3, 7, 40, 30); // starts between device pixels at most scales

                const auto image = top.createComponentSnapshot (top.getLocalBounds(), true, 1.0f);
                // The middle of the 40-wide line in device pixels, well clear of its ends.
                const int x = juce::roundToInt ((3.0f + 20.0f) * scale);
                int darkest = 255, inked = 0;
                for (int y = 0; y < image.getHeight(); ++y)
                {
                    const int v = image.getPixelAt (x, y).getRed();
                    darkest = std::min (darkest, v);
                    // The threshold of 250 counts even faintly touched pixels, so a line that
                    // spills into a neighbouring row raises the count.
                    inked += v < 250 ? 1 : 0;
                }
                const auto trace = juce::String (scale) + " " + juce::String (y0) + " " + juce::String (thickness);
                // A black line covering only half a pixel would read about 128 here.
                EXPECT_LE (darkest, 2) << trace;
                // Thickness is rounded to whole device pixels, with a minimum of one: 1.3 at scale
                // 2.5 is 3.25, so 3 rows, and 0.8 at 0.7 is 0.56, so 1 row.
                EXPECT_EQ (inked, (int) std::max (1.0f, std::round (thickness * scale))) << trace;
            }
}
