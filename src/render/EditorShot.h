#pragma once

#include "editor/PluginEditor.h"
#include "plugin/PluginProcessor.h"

#include <memory>
#include <vector>

namespace family
{
class IoStrip;
class LevelMeter;
} // namespace family

namespace tolvo::render
{
/** The plug-in's own window, built from its real components with no display:
    the scaling shell around the main panel, with the meters and the I/O strip.
    The renderer opens it near the end of a file and drives its timers in
    audio time, so the picture is what a host shows when playback stops. */
class EditorShot
{
public:
    /** The editor's refresh rhythm. */
    static constexpr double tickSeconds = 0.033;

    /** How long before the end the window is open: the panel's picture spans
        the last eight seconds. */
    static constexpr double watchSeconds = 8.5;

    /** `scale` is the window's scale, 0.7 to 2.5. Leaves the user's remembered
        window scale as it found it. */
    EditorShot (TolvoAudioProcessor& processor, bool dark, double scale);
    ~EditorShot();

    /** One refresh of the panel, the meters and the strip, as their timers do it. */
    void tick();

    juce::Image snapshot();

    TolvoAudioProcessorEditor& panel() const noexcept { return *mainPanel; }
    juce::Component& window() const noexcept { return *editor; }

private:
    double rememberedScale = 1.0;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    TolvoAudioProcessorEditor* mainPanel = nullptr;
    std::vector<family::LevelMeter*> meters;
    std::vector<family::IoStrip*> strips;
    int baseWidth = 1, baseHeight = 1;

    JUCE_DECLARE_NON_COPYABLE (EditorShot)
};
} // namespace tolvo::render
