#include "family/ui/ScalingEditor.h"

#include "family/audio/IoHost.h"
#include "family/Preferences.h"

#include <cmath>

namespace family
{
ScalingEditor::ScalingEditor (juce::AudioProcessor& owner, std::unique_ptr<juce::Component> panel)
    : juce::AudioProcessorEditor (owner), content (std::move (panel))
{
    jassert (content != nullptr);

    addAndMakeVisible (canvas);
    canvas.addAndMakeVisible (*content);

    // A panel that reports no size must not divide by zero below.
    const auto contentWidth = std::max (1, content->getWidth());
    contentHeight = std::max (1, content->getHeight());

    if (auto* host = dynamic_cast<IoHost*> (&owner))
    {
        strip = std::make_unique<IoStrip> (*host);
        canvas.addAndMakeVisible (*strip);
        inMeter = std::make_unique<LevelMeter> (*host, false, 58, 14);
        outMeter = std::make_unique<LevelMeter> (*host, true, 58, 14);
        canvas.addAndMakeVisible (*inMeter);
        canvas.addAndMakeVisible (*outMeter);
    }

    const auto margin = inMeter != nullptr ? meterWidth : 0;
    baseWidth = contentWidth + 2 * margin;
    baseHeight = contentHeight + (strip != nullptr ? stripHeight : 0);
    canvas.setSize (baseWidth, baseHeight);

    content->setBounds (margin, 0, contentWidth, contentHeight);
    if (inMeter != nullptr)
    {
        inMeter->setBounds (0, 0, meterWidth, contentHeight);
        outMeter->setBounds (contentWidth + meterWidth, 0, meterWidth, contentHeight);
    }
    if (strip != nullptr)
        strip->setBounds (0, contentHeight, baseWidth, stripHeight);

    // The host may resize the window and a corner grip shows; both keep the aspect.
    // The grip is the house's own rather than JUCE's, which is drawn over the
    // end of the Out value.
    setResizable (true, false);
    setResizeLimits (std::max (1, baseWidth * 7 / 10), std::max (1, baseHeight * 7 / 10), baseWidth * 5 / 2, baseHeight * 5 / 2);
    getConstrainer()->setFixedAspectRatio ((double) baseWidth / (double) baseHeight);
    corner = std::make_unique<ResizeCorner> (*this, getConstrainer(), strip != nullptr ? static_cast<juce::Component&> (*strip) : *content);
    corner->setAlwaysOnTop (true);
    addAndMakeVisible (*corner);

    // Ties go to the even size: 598 × 1.25 = 747.5 opens 748 high.
    const auto scale = readScale();
    setSize ((int) std::nearbyint (baseWidth * scale), (int) std::nearbyint (baseHeight * scale));
    resized(); // places the grip even when the size was already this one
}

ScalingEditor::~ScalingEditor()
{
    writeScale ((double) getWidth() / (double) baseWidth);
}

void ScalingEditor::resized()
{
    // Only the width: the fixed aspect ratio keeps the height in step.
    const auto s = (float) getWidth() / (float) baseWidth;
    canvas.setTransform (juce::AffineTransform::scale (s));
    canvas.setBounds (0, 0, baseWidth, baseHeight);
    if (corner != nullptr)
        corner->place (getLocalBounds(), s);
}
} // namespace family
