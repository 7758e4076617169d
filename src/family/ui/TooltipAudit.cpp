#include "family/ui/TooltipAudit.h"

#include <cstdio>
#include <cstdlib>
#include <typeinfo>

#if __has_include(<cxxabi.h>)
 #include <cxxabi.h>
#endif

namespace family
{
juce::String typeNameOf (const juce::Component& component)
{
    const char* name = typeid (component).name();
#if __has_include(<cxxabi.h>)
    int status = 0;
    std::unique_ptr<char, decltype (&std::free)> demangled (abi::__cxa_demangle (name, nullptr, nullptr, &status), &std::free);
    if (status == 0 && demangled != nullptr)
        return demangled.get();
#endif
    return name;
}

void auditTooltips (juce::Component& component, int depth)
{
    for (auto* child : component.getChildren())
    {
        // Hidden or hairline children (and everything inside them) are not seen by users.
        if (! child->isVisible() || child->getWidth() < 4 || child->getHeight() < 4)
            continue;

        auto* client = dynamic_cast<juce::TooltipClient*> (child);
        auto* button = dynamic_cast<juce::Button*> (child);
        const bool control = client != nullptr || button != nullptr
                             || dynamic_cast<juce::Slider*> (child) != nullptr
                             || dynamic_cast<juce::ComboBox*> (child) != nullptr;

        if (! control)
        {
            auditTooltips (*child, depth + 1);
            continue;
        }

        const auto tip = client != nullptr ? client->getTooltip() : juce::String();

        // A slider's own parts (its value box) without a tip of their own: JUCE
        // copies the slider's tip to its value box whenever the look and feel
        // changes, so the slider's tip does not count as the box's own.
        if (auto* slider = dynamic_cast<juce::Slider*> (child->getParentComponent()))
            if (tip.isEmpty() || tip == slider->getTooltip())
                continue;

        std::printf ("%s%-28s %4d,%4d  %dx%d  [%s]  %s\n",
                     juce::String::repeatedString ("  ", depth).toRawUTF8(),
                     typeNameOf (*child).toRawUTF8(),
                     child->getX(),
                     child->getY(),
                     child->getWidth(),
                     child->getHeight(),
                     button != nullptr ? button->getButtonText().toRawUTF8() : "",
                     tip.isNotEmpty() ? tip.toRawUTF8() : "NO HELP TEXT");

        auditTooltips (*child, depth + 1);
    }
}
} // namespace family
