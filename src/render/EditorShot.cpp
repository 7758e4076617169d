#include "render/EditorShot.h"

#include "family/Preferences.h"
#include "family/ui/IoStrip.h"
#include "family/ui/LevelMeter.h"
#include "render/OutputFile.h"

#include <cmath>

namespace tolvo::render
{
namespace
{
    template <typename Fn>
    void forEachChild (juce::Component& parent, Fn&& fn)
    {
        for (auto* child : parent.getChildren())
        {
            fn (*child);
            forEachChild (*child, fn);
        }
    }
} // namespace

EditorShot::EditorShot (TolvoAudioProcessor& processor, bool dark, double scale)
    : rememberedScale (family::readScale())
{
    // The project's own theme, so the shot ignores the user's last choice.
    processor.parameters.state.setProperty ("darkMode", dark, nullptr);

    editor.reset (processor.createEditor());
    forEachChild (*editor, [this] (juce::Component& c)
                  {
                      if (auto* p = dynamic_cast<TolvoAudioProcessorEditor*> (&c))
                          mainPanel = p;
                      if (auto* m = dynamic_cast<family::LevelMeter*> (&c))
                          meters.push_back (m);
                      if (auto* s = dynamic_cast<family::IoStrip*> (&c))
                          strips.push_back (s); });
    if (mainPanel == nullptr)
        fail ("the plug-in's window has no main panel to draw");

    // The shell's canvas holds everything at unscaled size.
    if (auto* canvas = editor->getChildComponent (0))
    {
        baseWidth = canvas->getWidth();
        baseHeight = canvas->getHeight();
    }
    editor->setSize ((int) std::lround (baseWidth * scale), (int) std::lround (baseHeight * scale));
    tick();
}

EditorShot::~EditorShot()
{
    // The shell remembers its size for the next window when it closes: give
    // it back the size it opened with, so a screenshot changes nothing.
    editor->setSize ((int) std::lround (baseWidth * rememberedScale), (int) std::lround (baseHeight * rememberedScale));
}

void EditorShot::tick()
{
    mainPanel->timerCallback();
    for (auto* m : meters)
        m->timerCallback();
    for (auto* s : strips)
        s->timerCallback();
}

juce::Image EditorShot::snapshot()
{
    return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
}
} // namespace tolvo::render
