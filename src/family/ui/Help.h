#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace family
{
/** Whether pop-up help is on: the shared "help" preference (default on),
    looked for in the file at most every 500 ms so painting and hovering never
    wait on the disk. Every instance in the process shares the answer. */
bool helpOn();

/** Stores the "help" preference and makes helpOn() report it at once. */
void setHelpOn (bool on);
} // namespace family
