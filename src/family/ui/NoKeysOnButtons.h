#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace family
{
/** Keeps every button below `component` out of keyboard focus, by tabbing
    and by clicking, so keys always go to the host. */
void noKeysOnButtons (juce::Component& component);
} // namespace family
