#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace family
{
/** Development aid (TW_TIPS): prints every visible control below `component`
    with its help text to standard output, one line each, indented by depth;
    a control without one ends in "NO HELP TEXT". */
void auditTooltips (juce::Component& component, int depth);

/** The class name of `component` as the run-time type information gives it,
    demangled where the compiler allows. */
juce::String typeNameOf (const juce::Component& component);
} // namespace family
