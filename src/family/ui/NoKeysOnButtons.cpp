/*
 * Walks the children recursively once, at the time of the call, so buttons added later need
 * another call.
 */
#include "family/ui/NoKeysOnButtons.h"

namespace family
{
void noKeysOnButtons (juce::Component& component)
{
    for (auto* child : component.getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*> (child))
        {
            button->setWantsKeyboardFocus (false);
            button->setMouseClickGrabsKeyboardFocus (false);
        }

        noKeysOnButtons (*child);
    }
}
} // namespace family
